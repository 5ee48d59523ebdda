#include "countstore/count_store.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <new>

#include "platform/codepage.h"
#include "platform/directory.h"
#include "platform/profile_text.h"

namespace orv::countstore {
namespace {

using orv::platform::FileStamp;
using orv::platform::LockedFile;

// Blanked sections are compacted away once they are at least this many bytes and half the file.
constexpr uint64_t kMinCompactionBlank = 64 * 1024;
// How long a change waits for the file's lock while another process (or program) holds it.
constexpr uint32_t kLockWaitMs = 2000;
// How often a file replaced while its lock was waited for is opened again before the call gives up.
constexpr int kReopenAttempts = 100;

thread_local CountStore::Failure t_failure = CountStore::Failure::kNone;
// The operating system's code of the calling thread's last failed file operation in a call.
thread_local orv::platform::OsError t_error;

// Offsets are kept in 32 bits; the file never grows past what ReadAll can read back.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

// The blank lines an append leaves after its section for the sections after it: 64 lines of 128 bytes.
// Far below the compaction's minimum, so that they alone never make one.
constexpr uint64_t kAppendReserveLine = 128;
constexpr uint64_t kAppendReserve = 64 * kAppendReserveLine;

const std::string& ReserveText()
{
    static const std::string text = [] {
        std::string line(kAppendReserveLine - 2, ' ');
        line += "\r\n";
        std::string lines;
        for (uint64_t i = 0; i < kAppendReserve / kAppendReserveLine; ++i)
            lines += line;
        return lines;
    }();
    return text;
}

bool HasLineBreak(std::u16string_view text)
{
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// The name as the ANSI code page holds it, or nullopt when reading it back would give another name.
std::optional<std::string> AnsiName(std::u16string_view name, uint32_t codePage)
{
    using orv::platform::MultiByteToWide;
    using orv::platform::WideToMultiByte;
    const auto length = static_cast<int32_t>(name.size());
    const orv::platform::Conversion measured = WideToMultiByte(codePage, name.data(), length, nullptr, 0);
    if (measured.count <= 0) return std::nullopt;
    std::string bytes(static_cast<size_t>(measured.count), '\0');
    if (WideToMultiByte(codePage, name.data(), length, bytes.data(), measured.count).count != measured.count)
        return std::nullopt;
    std::u16string back(name.size() + 1, u'\0');
    const orv::platform::Conversion decoded = MultiByteToWide(codePage, bytes.data(), measured.count,
                                                              back.data(), static_cast<int32_t>(back.size()));
    if (decoded.count <= 0 || std::u16string_view(back.data(), static_cast<size_t>(decoded.count)) != name)
        return std::nullopt;
    return bytes;
}

// Upper bounds of the sections and of the units of their names: every header is a line whose first
// non-blank byte is "[", and a name has no more units than its line has bytes.
struct HeaderEstimate {
    size_t headers = 0;
    size_t nameUnits = 0;
};

HeaderEstimate EstimateHeaders(const std::string& bytes)
{
    HeaderEstimate estimate;
    bool lineStart = true;
    size_t headerStart = std::string::npos;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (headerStart != std::string::npos) estimate.nameUnits += i - headerStart;
            headerStart = std::string::npos;
            lineStart = true;
            continue;
        }
        if (c == '[' && lineStart) {
            ++estimate.headers;
            headerStart = i;
        }
        if (c != ' ' && c != '\t') lineStart = false;
    }
    if (headerStart != std::string::npos) estimate.nameUnits += bytes.size() - headerStart;
    return estimate;
}

// A file written in UTF-8 or UTF-16 (an editor's) as ANSI text, which is the only form the store writes.
bool ToAnsi(std::string& bytes, uint32_t codePage)
{
    namespace ini = orv::platform::ini;
    const std::optional<ini::DecodedText> decoded = ini::Decode(bytes, codePage);
    if (!decoded) return false;
    const std::optional<std::string> ansi = ini::Encode(decoded->text, ini::Encoding::kAnsi, codePage);
    if (!ansi) return false;
    bytes = *ansi;
    return true;
}

struct Registry {
    std::mutex mutex;
    std::map<std::u16string, std::weak_ptr<CountStore>> stores;
};

Registry& Stores()
{
    static Registry* registry = new Registry;  // never destroyed: stores may outlive static destruction
    return *registry;
}

// A change's name as the store writes it: trimmed, its ANSI bytes; nullopt for a name it refuses.
struct ChangeName {
    std::u16string_view name;
    std::string ansi;
};

std::optional<ChangeName> NameForChange(const std::u16string& section, uint32_t codePage)
{
    const std::u16string_view name = TrimmedName(section);
    if (name.empty() || HasLineBreak(section)) return std::nullopt;
    std::optional<std::string> ansi = AnsiName(name, codePage);
    if (!ansi) return std::nullopt;
    return ChangeName{name, std::move(*ansi)};
}

}  // namespace

CountStore::Call::Call(CountStore& store) : lock(store._mutex), _store(store)
{
    t_failure = Failure::kNone;
    t_error = orv::platform::OsError();
}

CountStore::Call::~Call()
{
    _store.EndCall(_keep);
}

std::shared_ptr<CountStore> CountStore::ForFile(const std::u16string& path)
{
    try {
        Registry& registry = Stores();
        std::lock_guard<std::mutex> guard(registry.mutex);
        for (auto it = registry.stores.begin(); it != registry.stores.end();)
            it = it->second.expired() ? registry.stores.erase(it) : std::next(it);
        std::weak_ptr<CountStore>& slot = registry.stores[path];
        if (std::shared_ptr<CountStore> store = slot.lock()) return store;
        std::shared_ptr<CountStore> store(new CountStore(path));
        slot = store;
        return store;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CountStore::CountStore(std::u16string path) : _path(std::move(path)), _codePage(orv::platform::AnsiCodePage())
{ }

CountStore::~CountStore() = default;

bool CountStore::Load()
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    _stale = true;
    return EnsureCurrent(lock, false);
}

std::optional<int32_t> CountStore::Count(const std::u16string& section, bool* pendingDeletion)
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    if (pendingDeletion != nullptr) *pendingDeletion = false;
    if (!EnsureCurrent(lock, false, kRead)) return std::nullopt;
    const int64_t index = Lookup(section);
    if (index < 0 || !_index[index].live || !_index[index].hasCount) return std::nullopt;
    if (pendingDeletion != nullptr) *pendingDeletion = _index[index].pending;
    return _index[index].count;
}

bool CountStore::Contains(const std::u16string& section)
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    if (!EnsureCurrent(lock, false, kRead)) return false;
    const int64_t index = Lookup(section);
    return index >= 0 && _index[index].live;
}

bool CountStore::Set(const std::u16string& section, int32_t count)
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    Ticket ticket = 0;
    const std::optional<ChangeName> name = NameForChange(section, _codePage);
    if (!name || !StoreCount(
                     lock, name->name, name->ansi,
                     [count](const Entry*) {
                         return CountValue{count, false};
                     },
                     ticket))
        return false;
    return CommitLocked(lock, ticket);
}

bool CountStore::SetDeferred(const std::u16string& section, int32_t count, Ticket& ticket)
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    const std::optional<ChangeName> name = NameForChange(section, _codePage);
    return name && StoreCount(
                       lock, name->name, name->ansi,
                       [count](const Entry*) {
                           return CountValue{count, false};
                       },
                       ticket);
}

bool CountStore::Commit(Ticket ticket)
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    return CommitLocked(lock, ticket);
}

CountStore::Decrement CountStore::CountDown(const std::u16string& section)
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    Decrement result;
    const std::optional<ChangeName> name = NameForChange(section, _codePage);
    if (!name) return result;
    Ticket ticket = 0;
    // Evaluated under the lock, on the entry as it is when the change is written.
    result.stored = StoreCount(
        lock, name->name, name->ansi,
        [&result](const Entry* current) {
            result.before = current != nullptr ? std::optional<int32_t>(current->count) : std::nullopt;
            const int32_t before = result.before.value_or(0);
            result.count = before > INT32_MIN ? before - 1 : before;
            return CountValue{result.count, result.count < 1};
        },
        ticket);
    // The mark needs no flush of its own: the removal after the deletion flushes it, under the same lock.
    if (result.stored && result.count >= 1) result.stored = CommitLocked(lock, ticket);
    if (result.stored && result.count < 1) call.KeepFileLock();
    return result;
}

bool CountStore::MarkPendingDeletion(const std::u16string& section, int32_t count)
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    Ticket ticket = 0;
    const std::optional<ChangeName> name = NameForChange(section, _codePage);
    const auto marked = [count](const Entry*) { return CountValue{count, true}; };
    const bool stored = count <= 0 && name && StoreCount(lock, name->name, name->ansi, marked, ticket);
    if (stored) call.KeepFileLock();
    return stored;
}

bool CountStore::FinishDeletion(const std::u16string& section)
{
    Call call(*this);
    return ChangeListed(
        call.lock, section, [](const Entry& entry) { return entry.pending; },
        [this](Entry& entry, Ticket& ticket) {
            return entry.count != 0 ? WriteField(entry, entry.count, false, ticket) : Blank(entry, ticket);
        });
}

bool CountStore::Remove(const std::u16string& section)
{
    Call call(*this);
    return ChangeListed(
        call.lock, section, [](const Entry&) { return true; },
        [this](Entry& entry, Ticket& ticket) { return Blank(entry, ticket); });
}

bool CountStore::RemoveFinished(const std::u16string& section)
{
    Call call(*this);
    return ChangeListed(
        call.lock, section, [](const Entry& entry) { return !entry.hasCount || entry.count <= 0; },
        [this](Entry& entry, Ticket& ticket) { return Blank(entry, ticket); });
}

// Releases the lock (EnsureCurrent, CommitLocked): after each wait it looks the section up again.
bool CountStore::ChangeListed(std::unique_lock<std::mutex>& lock, const std::u16string& section,
                              const std::function<bool(const Entry&)>& applies,
                              const std::function<bool(Entry&, Ticket&)>& write)
{
    Ticket ticket = 0;
    for (;;) {
        if (!EnsureCurrent(lock, false)) return false;
        const int64_t index = Lookup(section);
        if (index < 0 || !_index[index].live || !applies(_index[index])) return true;
        Entry& entry = _index[index];
        if (!_group.Settled(entry.unsettled)) {
            CommitLocked(lock, entry.unsettled);
            continue;
        }
        if (!write(entry, ticket)) return false;
        break;
    }
    if (!CommitLocked(lock, ticket)) return false;
    MaybeCompact(lock);
    return true;
}

std::vector<CountStore::Pending> CountStore::PendingDeletions()
{
    Call call(*this);
    std::unique_lock<std::mutex>& lock = call.lock;
    std::vector<Pending> pending;
    if (!EnsureCurrent(lock, false, kRead)) return pending;
    for (size_t i = 0; i < _index.size(); ++i) {
        const Entry& entry = _index[i];
        if (entry.live && entry.hasCount && entry.pending)
            pending.push_back(Pending{_index.NameOf(i), entry.count});
    }
    return pending;
}

CountStore::Figures CountStore::figures()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return Figures{_size, _blank, _live, _compactions};
}

// ---- The file ---------------------------------------------------------------------------------------

// Releases the lock (Settle) while changes are unsettled.
bool CountStore::EnsureCurrent(std::unique_lock<std::mutex>& lock, bool create, Need need)
{
    for (;;) {
        if (_file != nullptr && _file->held() && !_stale && _loadedAfterFailures == _group.failures()) {
            // Under a lock it has looked at the file with, the store's memory is the file.
            if (_file->locked() && _checkedUnderLock) return true;
            // A read answers from what the store saw last, unless the stamp says the file changed since;
            // a change works on the file only under its lock.
            if (need == kChange && !_file->locked() && !TakeFileLock()) return false;
            // Another store changes the file only under the lock and moves its modification time past what
            // it saw before it lets go; any other program's change shows in the stamp too.
            FileStamp now;
            if (_file->PathStamp(now) && now == _stamp) {
                _checkedUnderLock = _file->locked();
                return true;
            }
            _stale = true;
        }
        // A rebuilt index would forget which sections wait for a flush, and changes belong to the file
        // they were written to.
        if (!Quiet()) {
            Settle(lock);
            continue;
        }
        return Refresh(create);
    }
}

bool CountStore::TakeFileLock()
{
    _checkedUnderLock = false;
    _writtenUnderLock = false;
    if (_file->Lock(orv::platform::LockedFile::LockKind::kExclusive, kLockWaitMs, &t_error)) return true;
    t_failure = Failure::kLockHeld;
    return false;
}

void CountStore::EndCall(bool keepFileLock)
{
    if (keepFileLock || _file == nullptr || !_file->locked() || !Quiet()) return;
    if (_writtenUnderLock) {
        // Past the time this store saw when it took the lock, which is the newest any other store has
        // seen: its next look finds a change even where the writes kept the size within one tick of the
        // clock (or the file system's delayed update of the time).
        const int64_t modified = _stamp.modified + 1;
        if (_file->SetModified(modified)) {
            _stamp.modified = modified;
            _stamp.size = _size;
        } else {
            _stale = true;
        }
    }
    _file->Unlock();
    _checkedUnderLock = false;
    _writtenUnderLock = false;
}

CountStore::Failure CountStore::LastFailure()
{
    return t_failure;
}

orv::platform::OsError CountStore::LastError()
{
    return t_error;
}

// Releases the lock.
void CountStore::Settle(std::unique_lock<std::mutex>& lock)
{
    if (!_group.idle())
        _group.WaitIdle(lock);
    else if (_group.HasUnsettled())
        CommitLocked(lock, _group.last());
}

// Releases the lock.
bool CountStore::CommitLocked(std::unique_lock<std::mutex>& lock, Ticket ticket)
{
    return _group.Commit(lock, ticket, _file.get(), &t_error);
}

// Never releases the lock; only when Quiet.
bool CountStore::Refresh(bool create)
{
    _stale = true;
    bool opened = false;
    // Another store may replace the file while this one waits for the old file's lock: the lock counts only
    // on the file the path names.
    for (int attempt = 0;; ++attempt) {
        if (_file != nullptr && (!_file->held() || !_file->PathNamesHeldFile())) {
            _group.Abandon();
            _file.reset();
        }
        if (_file == nullptr) {
            orv::platform::LockedFileOpen result;
            _file = LockedFile::Open(_path, create, &result, &t_error);
            if (_file == nullptr) {
                if (result != orv::platform::LockedFileOpen::kMissing) return false;
                // No file reads as no counts; the first change creates it.
                Rescan(std::string());
                return true;
            }
            opened = true;
        }
        if (!_file->locked() && !TakeFileLock()) return false;
        if (_file->PathNamesHeldFile()) break;
        if (attempt >= kReopenAttempts) return false;
    }
    if (opened) orv::platform::RemoveLeftoverTemporaries(_path);
    return LoadHeld();
}

bool CountStore::LoadHeld()
{
    try {
        std::string bytes;
        if (!_file->ReadAll(bytes, &t_error)) return false;
        bool storeForm = true;
        if (orv::platform::ini::EncodingOfMark(bytes) != orv::platform::ini::Encoding::kAnsi) {
            if (!ToAnsi(bytes, _codePage)) return false;
            storeForm = false;
        }
        if (!Rescan(bytes)) storeForm = false;
        _stale = false;
        _loadedAfterFailures = _group.failures();
        RefreshStamp();
        _checkedUnderLock = _file->locked() && !_stale;
        // Not in the store's form, an in-place change could not keep the file current.
        return storeForm || Compact(&bytes);
    } catch (const std::bad_alloc&) {
        _stale = true;
        return false;
    }
}

// Rebuilds the index from `bytes`; false when the text is not in the store's form (a later copy of a
// section, a count field too narrow for every count).
bool CountStore::Rescan(const std::string& bytes)
{
    const HeaderEstimate estimate = EstimateHeaders(bytes);
    _index.Reset(estimate.headers, estimate.nameUnits);
    _holes.clear();
    _reserve = 0;
    _live = 0;
    bool storeForm = true;
    std::u16string folded;
    const ScanSummary summary = ScanCountFile(bytes, _codePage, [&](const ScannedSection& section) {
        folded = FoldedName(section.name);
        if (_index.Find(folded) >= 0) {
            storeForm = false;
            return;
        }
        Entry& entry = _index[_index.Insert(folded)];
        entry.header = section.header;
        entry.end = section.end;
        entry.live = true;
        ++_live;
        if (section.count) {
            entry.hasCount = true;
            entry.count = section.count->count;
            entry.pending = section.count->pendingDeletion;
            entry.field = section.field;
            entry.fieldWidth = section.fieldWidth;
            if (section.fieldWidth < kCountFieldWidth) storeForm = false;
        }
    });
    _size = bytes.size();
    _blank = summary.blankBytes;
    _endsWithLineBreak = summary.endsWithLineBreak;
    return storeForm;
}

void CountStore::RefreshStamp()
{
    if (_file == nullptr || !_file->OpenStamp(_stamp)) _stale = true;
}

// Never releases the lock; only when Quiet.
bool CountStore::Compact(std::string* loaded)
{
    try {
        std::string read;
        if (loaded == nullptr && !_file->ReadAll(read, &t_error)) {
            _stale = true;
            return false;
        }
        const std::string& bytes = loaded != nullptr ? *loaded : read;
        std::string composed =
            ComposeCountFile(bytes, _codePage, [&](std::u16string_view name, uint32_t header) {
                const int64_t index = _index.Find(FoldedName(name));
                SectionPlan plan;
                // Later copies of a name are dropped: the profile functions never read them.
                plan.keep = index >= 0 && _index[index].live && _index[index].header == header;
                // A count already in the file keeps its text; only a count that has no field yet is written.
                if (plan.keep && _index[index].hasCount && _index[index].field == 0)
                    plan.count = CountValue{_index[index].count, _index[index].pending};
                return plan;
            });
        // Not needed beside the new text and its index.
        if (loaded != nullptr) *loaded = std::string();
        read = std::string();
        // A store of another process holds the old file open (Windows: it goes on seeing that one); the
        // old file's stamp tells it to look at the path again.
        _file->SetModified(_stamp.modified + 1);
        if (!_file->Replace(composed, &t_error)) {
            _stale = true;
            return false;
        }
        ++_compactions;
        _group.AllOnDisk();
        // Windows takes the new file's lock after the rename: another store may have had it meanwhile, and
        // changed it from what was composed. What the file holds now is what the index is built from.
        if (!_file->locked()) _stale = true;
        std::string now;
        if (_file->locked() && !_file->ReadAll(now, &t_error)) _stale = true;
        if (_file->locked() && !_stale && now != composed) composed = std::move(now);
        Rescan(composed);
        RefreshStamp();
        _checkedUnderLock = _file->locked() && !_stale;
        _writtenUnderLock = false;
        return true;
    } catch (const std::bad_alloc&) {
        _stale = true;
        return false;
    }
}

// Releases the lock (EnsureCurrent, Settle); the compaction itself runs without letting it go.
void CountStore::MaybeCompact(std::unique_lock<std::mutex>& lock)
{
    // A failed compaction changes nothing: the file stays current, only larger than it needs to be.
    // The figures are checked before the file, which costs a look at the path.
    auto due = [this] { return _blank >= kMinCompactionBlank && _blank * 2 >= _size; };
    if (!due()) return;
    for (;;) {
        if (!EnsureCurrent(lock, false) || !due()) return;
        if (Quiet()) break;
        Settle(lock);
    }
    Compact();
}

// ---- Changes ----------------------------------------------------------------------------------------

// Releases the lock (EnsureCurrent, CommitLocked, Settle): after each wait it looks the section up
// again. The write itself, and a compaction, run without letting it go.
bool CountStore::StoreCount(std::unique_lock<std::mutex>& lock, std::u16string_view name,
                            const std::string& ansi, const NextCount& next, Ticket& ticket)
{
    try {
        const std::u16string folded = FoldedName(name);
        for (;;) {
            if (!EnsureCurrent(lock, true)) return false;
            int64_t index = _index.Find(folded);
            // Built on a change that may still be taken back, this one could be stored while that one is not.
            if (index >= 0 && !_group.Settled(_index[index].unsettled)) {
                CommitLocked(lock, _index[index].unsettled);
                continue;
            }
            const bool live = index >= 0 && _index[index].live;
            const CountValue value = next(live && _index[index].hasCount ? &_index[index] : nullptr);
            if (!live) {
                if (index < 0) index = _index.Insert(folded);
                return Append(static_cast<uint32_t>(index), ansi, value.count, value.pendingDeletion, ticket);
            }
            Entry& entry = _index[index];
            if (entry.field != 0 && entry.fieldWidth >= CountField(value.count, value.pendingDeletion).size())
                return WriteField(entry, value.count, value.pendingDeletion, ticket);
            // A count key without a value, or none: the section has no field to write over, and the
            // compaction that gives it one must hold every change written before it.
            if (!Quiet()) {
                Settle(lock);
                continue;
            }
            const Entry before = entry;
            entry.field = 0;  // the compaction writes what has no field
            entry.hasCount = true;
            entry.count = value.count;
            entry.pending = value.pendingDeletion;
            if (!Compact()) {
                _index[index] = before;
                return false;
            }
            ticket = _group.last();
            return true;
        }
    } catch (const std::bad_alloc&) {
        _stale = true;
        return false;
    }
}

CountStore::Ticket CountStore::Written(Entry& entry, FlushGroup::Change change)
{
    const bool kept = change.kept;
    const Ticket ticket = _group.Written(std::move(change));
    if (!kept) entry.unsettled = ticket;
    // The stamp is brought up to date when the lock is let go (EndCall).
    _writtenUnderLock = true;
    return ticket;
}

bool CountStore::WriteField(Entry& entry, int32_t count, bool pending, Ticket& ticket)
{
    std::string field = CountField(count, pending);
    field.resize(entry.fieldWidth, ' ');
    std::string old = CountField(entry.count, entry.pending);
    old.resize(entry.fieldWidth, ' ');
    if (!_file->WriteAt(entry.field, field, &t_error)) {
        // Part of it may have been written, which could read as another count.
        _file->WriteAt(entry.field, old);
        _stale = true;
        return false;
    }
    ticket = Written(entry, FlushGroup::Change{entry.field, std::move(old), std::string(), pending});
    entry.hasCount = true;
    entry.count = count;
    entry.pending = pending;
    return true;
}

// The entry of a section just written from `header` to `end` in the store's form (SectionText).
void CountStore::Placed(Entry& entry, uint32_t header, size_t nameBytes, uint32_t end, int32_t count,
                        bool pending)
{
    entry.header = header;
    entry.field = static_cast<uint32_t>(header + nameBytes + sizeof("[]\r\ncount=") - 1);
    entry.fieldWidth = kCountFieldWidth;
    entry.end = end;
    entry.live = true;
    entry.hasCount = true;
    entry.count = count;
    entry.pending = pending;
    ++_live;
}

bool CountStore::FillHole(uint32_t index, const std::string& ansiName, int32_t count, bool pending,
                          Ticket& ticket, bool& written)
{
    written = false;
    // After a failed flush the holes may lie under sections it took back; the index is built again first.
    if (_loadedAfterFailures != _group.failures()) return false;
    const std::string text = SectionText(ansiName, count, pending);
    const auto length = static_cast<uint32_t>(text.size());
    auto hole = _holes.lower_bound(length);
    while (hole != _holes.end() && !_group.Settled(hole->second.blanked))
        ++hole;
    if (hole == _holes.end()) return false;
    const uint32_t holeLength = hole->first;
    const Hole at = hole->second;
    _holes.erase(hole);
    // What the blank holds exactly (its line breaks where the old section had them): what a failed flush
    // puts back.
    std::string old;
    if (!_file->ReadAt(at.offset, length, old, &t_error) || old.size() != length ||
        old.find_first_not_of(" \r\n") != std::string::npos) {
        _stale = true;
        return true;
    }
    if (!_file->WriteAt(at.offset, text, &t_error)) {
        _file->WriteAt(at.offset, old);
        _stale = true;
        return true;
    }
    written = true;
    Entry& entry = _index[index];
    ticket = Written(entry, FlushGroup::Change{at.offset, std::move(old), std::string(), pending});
    // The rest of the blank stays blank lines, a hole of its own.
    if (holeLength > length)
        _holes.emplace(holeLength - length, Hole{at.offset + length, at.blanked, at.reserve});
    Placed(entry, at.offset, ansiName.size(), at.offset + length, count, pending);
    uint64_t& blank = at.reserve ? _reserve : _blank;
    blank -= std::min<uint64_t>(blank, length);
    return true;
}

bool CountStore::Append(uint32_t index, const std::string& ansiName, int32_t count, bool pending,
                        Ticket& ticket)
{
    bool filled = false;
    if (FillHole(index, ansiName, count, pending, ticket, filled)) return filled;
    std::string block = _endsWithLineBreak ? std::string() : std::string("\r\n");
    const uint64_t header = _size + block.size();
    block += SectionText(ansiName, count, pending);
    const uint64_t end = _size + block.size();
    // Blank lines after it, which the next sections fill in place: a file that grows is flushed with its
    // metadata, a journal commit of the file system's (about twice the time of an in-place flush on ext4).
    if (end + kAppendReserve <= kMaxFileSize) block += ReserveText();
    if (_size + block.size() > kMaxFileSize) return false;
    if (!_file->WriteAt(_size, block, &t_error)) {
        // Nothing of it may stay: a section cut short could read as another count.
        _file->Truncate(_size);
        _stale = true;
        return false;
    }
    const uint64_t size = block.size();
    Entry& entry = _index[index];
    ticket = Written(entry, FlushGroup::Change{_size, std::string(), std::move(block), pending});
    Placed(entry, static_cast<uint32_t>(header), ansiName.size(), static_cast<uint32_t>(end), count, pending);
    if (_size + size > end) {
        _holes.emplace(static_cast<uint32_t>(_size + size - end),
                       Hole{static_cast<uint32_t>(end), ticket, true});
        _reserve += _size + size - end;
    }
    _size += size;
    _endsWithLineBreak = true;
    return true;
}

bool CountStore::Blank(Entry& entry, Ticket& ticket)
{
    std::string old;
    const size_t length = entry.end - entry.header;
    if (!_file->ReadAt(entry.header, length, old, &t_error) || old.size() != length) {
        _stale = true;
        return false;
    }
    std::string blank = old;
    for (char& c : blank) {
        if (c != '\r' && c != '\n') c = ' ';
    }
    if (!_file->WriteAt(entry.header, blank, &t_error)) {
        _file->WriteAt(entry.header, old);
        _stale = true;
        return false;
    }
    ticket = Written(entry, FlushGroup::Change{entry.header, std::move(old), std::string(), false});
    entry.live = false;
    entry.hasCount = false;
    entry.pending = false;
    --_live;
    _blank += length;
    _holes.emplace(static_cast<uint32_t>(length), Hole{entry.header, ticket, false});
    return true;
}

int64_t CountStore::Lookup(std::u16string_view section)
{
    return _index.Find(FoldedName(TrimmedName(section)));
}

// ---- After a restart ----------------------------------------------------------------------------------

int FinishPendingDeletions(CountStore& store, const std::u16string& dataDir,
                           const std::function<void(const std::u16string& path)>& deleteFile)
{
    const std::vector<CountStore::Pending> pending = store.PendingDeletions();
    if (pending.empty()) return 0;
    std::vector<std::u16string> names;
    orv::platform::ListDirectory(dataDir, names);
    int finished = 0;
    for (const CountStore::Pending& item : pending) {
        std::u16string match;
        int matches = 0;
        for (const std::u16string& name : names) {
            const std::u16string path = dataDir + u"\\" + name;
            if (FoldedName(path) == item.section && !IsRefCountFile(dataDir, path)) {
                match = path;
                ++matches;
            }
        }
        if (matches == 1) deleteFile(match);
        if (store.FinishDeletion(item.section)) ++finished;
    }
    return finished;
}

}  // namespace orv::countstore
