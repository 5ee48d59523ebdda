#include "ability/count_store.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <condition_variable>
#include <deque>
#include <new>

#include "ability/data_file_rules.h"
#include "platform/codepage.h"
#include "platform/directory.h"
#include "platform/profile_text.h"

namespace orv::ability {
namespace {

using orv::platform::FileStamp;
using orv::platform::LockedFile;

// Blanked sections are compacted away once they are at least this many bytes and half the file.
constexpr uint64_t kMinCompactionBlank = 64 * 1024;
// Offsets are kept in 32 bits; the file never grows past what ReadAll can read back.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;
constexpr size_t kInitialSlots = 1024;

uint32_t HashOf(std::u16string_view folded)
{
    uint32_t hash = 2166136261u;
    for (const char16_t c : folded) {
        hash = (hash ^ (c & 0xFF)) * 16777619u;
        hash = (hash ^ (c >> 8)) * 16777619u;
    }
    return hash;
}

// 64 bits: a false match would let a file that was never announced pass for one that was.
uint64_t SpellingHash(std::u16string_view text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char16_t c : text) {
        hash = (hash ^ (c & 0xFF)) * 1099511628211ull;
        hash = (hash ^ (c >> 8)) * 1099511628211ull;
    }
    return hash | 1;  // never 0, which stands for none
}

// Names are kept packed: each UTF-16 unit as one to three bytes (UTF-8's scheme applied to single units,
// so that every unit, a lone surrogate too, has bytes of its own). Paths are mostly ASCII: this about
// halves the names' memory against UTF-16.
void PackName(std::u16string_view name, std::string& out)
{
    out.clear();
    for (const char16_t c : name) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

std::u16string UnpackName(std::string_view packed)
{
    std::u16string name;
    for (size_t i = 0; i < packed.size();) {
        const auto b = static_cast<unsigned char>(packed[i]);
        if (b < 0x80) {
            name += static_cast<char16_t>(b);
            i += 1;
        } else if (b < 0xE0) {
            name += static_cast<char16_t>(((b & 0x1F) << 6) | (packed[i + 1] & 0x3F));
            i += 2;
        } else {
            name += static_cast<char16_t>(((b & 0x0F) << 12) | ((packed[i + 1] & 0x3F) << 6) |
                                          (packed[i + 2] & 0x3F));
            i += 3;
        }
    }
    return name;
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

bool StartsWithByteOrderMark(const std::string& bytes)
{
    return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 || bytes.compare(0, 2, "\xFF\xFE") == 0 ||
           bytes.compare(0, 2, "\xFE\xFF") == 0;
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

}  // namespace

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
    std::unique_lock<std::mutex> lock(_mutex);
    _stale = true;
    return EnsureCurrent(lock, false);
}

std::optional<int32_t> CountStore::Count(const std::u16string& section, bool* pendingDeletion)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (pendingDeletion != nullptr) *pendingDeletion = false;
    if (!EnsureCurrent(lock, false)) return std::nullopt;
    const int64_t index = Lookup(section);
    if (index < 0 || !_entries[index].live || !_entries[index].hasCount) return std::nullopt;
    if (pendingDeletion != nullptr) *pendingDeletion = _entries[index].pending;
    return _entries[index].count;
}

bool CountStore::Contains(const std::u16string& section)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (!EnsureCurrent(lock, false)) return false;
    const int64_t index = Lookup(section);
    return index >= 0 && _entries[index].live;
}

bool CountStore::Set(const std::u16string& section, int32_t count, const std::u16string& announcedAs,
                     Ticket* deferred)
{
    std::unique_lock<std::mutex> lock(_mutex);
    Ticket ticket = 0;
    if (!StoreCount(lock, section, count, false, announcedAs, ticket)) return false;
    if (deferred != nullptr) {
        *deferred = ticket;
        return true;
    }
    return CommitLocked(lock, ticket);
}

bool CountStore::MarkPendingDeletion(const std::u16string& section, int32_t count)
{
    std::unique_lock<std::mutex> lock(_mutex);
    Ticket ticket = 0;
    return count <= 0 && StoreCount(lock, section, count, true, std::u16string(), ticket);
}

bool CountStore::FinishDeletion(const std::u16string& section)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (!EnsureCurrent(lock, false)) return false;
    const int64_t index = Lookup(section);
    if (index < 0 || !_entries[index].live || !_entries[index].pending) return true;
    Entry& entry = _entries[index];
    const bool written = entry.count != 0 ? WriteField(entry, entry.count, false) : Blank(entry);
    if (!written || !CommitLocked(lock, _written)) return false;
    MaybeCompact(lock);
    return true;
}

bool CountStore::Remove(const std::u16string& section)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (!EnsureCurrent(lock, false)) return false;
    const int64_t index = Lookup(section);
    if (index < 0 || !_entries[index].live) return true;
    if (!Blank(_entries[index]) || !CommitLocked(lock, _written)) return false;
    MaybeCompact(lock);
    return true;
}

bool CountStore::AnnouncedHere(const std::u16string& section, const std::u16string& spelling)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (!EnsureCurrent(lock, false)) return false;
    const int64_t index = Lookup(section);
    if (index < 0 || !_entries[index].live || !_entries[index].hasCount || !_entries[index].announced)
        return false;
    return spelling.empty() || _entries[index].spelling == SpellingHash(spelling);
}

std::vector<CountStore::Pending> CountStore::PendingDeletions()
{
    std::unique_lock<std::mutex> lock(_mutex);
    std::vector<Pending> pending;
    if (!EnsureCurrent(lock, false)) return pending;
    for (const Entry& entry : _entries) {
        if (entry.live && entry.hasCount && entry.pending)
            pending.push_back(Pending{std::u16string(NameOf(entry)), entry.count});
    }
    return pending;
}

CountStore::Figures CountStore::figures()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return Figures{_size, _blank, _live, _compactions};
}

// ---- The file ---------------------------------------------------------------------------------------

bool CountStore::EnsureCurrent(std::unique_lock<std::mutex>& lock, bool create)
{
    if (_file != nullptr && !_stale) {
        FileStamp now;
        const bool present = _file->PathStamp(now);
        if (present && now == _stamp) return true;
        // Replaced or deleted by another program: the file at the path is the one to go on with.
        FileStamp held;
        if (!present || !_file->OpenStamp(held) || now.id != held.id || now.volume != held.volume) {
            SettlePending(lock);
            _file.reset();
        }
        _stale = true;
    }
    if (_file == nullptr || !_file->held()) {
        SettlePending(lock);
        orv::platform::LockedFileOpen result;
        _file = LockedFile::Open(_path, create, &result);
        if (_file == nullptr) {
            if (result != orv::platform::LockedFileOpen::kMissing) return false;
            // No file reads as no counts; the first change creates it.
            Scan(std::string());
            _stale = true;
            return true;
        }
        orv::platform::RemoveLeftoverTemporaries(_path);
        _stale = true;
    }
    return !_stale || LoadLocked(lock);
}

bool CountStore::LoadLocked(std::unique_lock<std::mutex>& lock)
{
    _stale = true;
    try {
        std::string bytes;
        if (!_file->ReadAll(bytes)) return false;
        bool storeForm = true;
        if (StartsWithByteOrderMark(bytes)) {
            if (!ToAnsi(bytes, _codePage)) return false;
            storeForm = false;
        }
        if (!Rescan(bytes)) storeForm = false;
        _stale = false;
        RefreshStamp();
        // Not in the store's form, an in-place change could not keep the file current.
        return storeForm || CompactFrom(lock, std::move(bytes));
    } catch (const std::bad_alloc&) {
        _stale = true;
        return false;
    }
}

bool CountStore::Rescan(const std::string& bytes)
{
    std::vector<std::pair<std::u16string, uint64_t>> announced;
    for (const Entry& entry : _entries) {
        if (entry.live && entry.announced) announced.emplace_back(NameOf(entry), entry.spelling);
    }
    const bool storeForm = Scan(bytes);
    _unified.clear();
    for (const auto& [name, spelling] : announced) {
        const int64_t index = Find(name, HashOf(name));
        if (index >= 0 && _entries[index].live && _entries[index].hasCount)
            MarkAnnounced(_entries[index], true, spelling);
    }
    return storeForm;
}

// Rebuilds the index from `bytes`; false when the text is not in the store's form (a later copy of a
// section, a count field too narrow for every count).
bool CountStore::Scan(const std::string& bytes)
{
    // Sized once from the headers' brackets: growing by doubling would hold up to twice what is needed.
    const HeaderEstimate estimate = EstimateHeaders(bytes);
    _entries.clear();
    _entries.shrink_to_fit();
    _entries.reserve(estimate.headers);
    _names.clear();
    _names.shrink_to_fit();
    _names.reserve(estimate.nameUnits);
    size_t slots = kInitialSlots;
    while (slots < estimate.headers * 2)
        slots *= 2;
    _slots.assign(slots, 0);
    _slots.shrink_to_fit();
    _live = 0;
    bool storeForm = true;
    std::u16string folded;
    const ScanSummary summary = ScanCountFile(bytes, _codePage, [&](const ScannedSection& section) {
        folded = FoldedName(section.name);
        const uint32_t hash = HashOf(folded);
        if (Find(folded, hash) >= 0) {
            storeForm = false;
            return;
        }
        Entry& entry = _entries[Insert(folded, hash)];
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

bool CountStore::Compact(std::unique_lock<std::mutex>& lock)
{
    try {
        std::string bytes;
        if (!_file->ReadAll(bytes)) {
            _stale = true;
            return false;
        }
        return CompactFrom(lock, std::move(bytes));
    } catch (const std::bad_alloc&) {
        _stale = true;
        return false;
    }
}

// `bytes` are the file's text in the ANSI code page, which the index was built from (and then changed).
bool CountStore::CompactFrom(std::unique_lock<std::mutex>& lock, std::string bytes)
{
    // The new file holds every change written so far; a flush of the old one must not run meanwhile.
    WaitForFlush(lock);
    std::string composed = ComposeCountFile(bytes, _codePage, [&](std::u16string_view name, uint32_t header) {
        const std::u16string folded = FoldedName(name);
        const int64_t index = Find(folded, HashOf(folded));
        SectionPlan plan;
        // Later copies of a name are dropped: the profile functions never read them.
        plan.keep = index >= 0 && _entries[index].live && _entries[index].header == header;
        // A count already in the file keeps its text; only a count that has no field yet is written.
        if (plan.keep && _entries[index].hasCount && _entries[index].field == 0)
            plan.count = CountValue{_entries[index].count, _entries[index].pending};
        return plan;
    });
    bytes = std::string();  // not needed beside the new text and its index
    if (!_file->Replace(composed)) {
        if (!_file->held()) _file.reset();
        _stale = true;
        return false;
    }
    ++_compactions;
    _flushed = _written;
    _undo.clear();
    Rescan(composed);
    RefreshStamp();
    return true;
}

void CountStore::MaybeCompact(std::unique_lock<std::mutex>& lock)
{
    // A failed compaction changes nothing: the file stays current, only larger than it needs to be.
    if (_blank >= kMinCompactionBlank && _blank * 2 >= _size) Compact(lock);
}

// ---- Changes ----------------------------------------------------------------------------------------

bool CountStore::StoreCount(std::unique_lock<std::mutex>& lock, const std::u16string& section, int32_t count,
                            bool pending, const std::u16string& announcedAs, Ticket& ticket)
{
    try {
        const std::u16string_view name = TrimmedName(section);
        if (name.empty() || HasLineBreak(section)) return false;
        const std::optional<std::string> ansi = AnsiName(name, _codePage);
        if (!ansi || !EnsureCurrent(lock, true)) return false;
        const std::u16string folded = FoldedName(name);
        const uint32_t hash = HashOf(folded);
        int64_t index = Find(folded, hash);
        bool stored = false;
        if (index >= 0 && _entries[index].live) {
            Entry& entry = _entries[index];
            if (entry.field != 0 && entry.fieldWidth >= CountField(count, pending).size()) {
                stored = WriteField(entry, count, pending);
            } else {
                // A count key without a value, or none: the section has no field to write over.
                const Entry before = entry;
                entry.field = 0;  // the compaction writes what has no field
                entry.hasCount = true;
                entry.count = count;
                entry.pending = pending;
                stored = Compact(lock);
                if (!stored) {
                    _entries[index] = before;
                    _stale = true;
                }
                index = Find(folded, hash);
            }
        } else {
            if (index < 0) index = Insert(folded, hash);
            stored = Append(static_cast<uint32_t>(index), *ansi, count, pending);
        }
        if (stored && !announcedAs.empty() && index >= 0)
            MarkAnnounced(_entries[index], true, SpellingHash(announcedAs));
        ticket = _written;
        return stored;
    } catch (const std::bad_alloc&) {
        _stale = true;
        return false;
    }
}

bool CountStore::WriteField(Entry& entry, int32_t count, bool pending)
{
    std::string field = CountField(count, pending);
    field.resize(entry.fieldWidth, ' ');
    std::string old = CountField(entry.count, entry.pending);
    old.resize(entry.fieldWidth, ' ');
    if (!_file->WriteAt(entry.field, field)) {
        _stale = true;
        return false;
    }
    Written(Undo{entry.field, std::move(old), false, pending});
    entry.hasCount = true;
    entry.count = count;
    entry.pending = pending;
    return true;
}

bool CountStore::Append(uint32_t index, const std::string& ansiName, int32_t count, bool pending)
{
    std::string block = _endsWithLineBreak ? std::string() : std::string("\r\n");
    const uint64_t header = _size + block.size();
    block += SectionText(ansiName, count, pending);
    if (_size + block.size() > kMaxFileSize) return false;
    if (!_file->WriteAt(_size, block)) {
        // Nothing of it may stay: a section cut short could read as another count.
        _file->Truncate(_size);
        _stale = true;
        return false;
    }
    Written(Undo{_size, std::string(), true, pending});
    Entry& entry = _entries[index];
    entry.header = static_cast<uint32_t>(header);
    entry.field = static_cast<uint32_t>(header + ansiName.size() + sizeof("[]\r\ncount=") - 1);
    entry.fieldWidth = kCountFieldWidth;
    entry.end = static_cast<uint32_t>(_size + block.size());
    entry.live = true;
    entry.hasCount = true;
    entry.count = count;
    entry.pending = pending;
    MarkAnnounced(entry, false);
    ++_live;
    _size += block.size();
    _endsWithLineBreak = true;
    return true;
}

bool CountStore::Blank(Entry& entry)
{
    std::string old;
    const size_t length = entry.end - entry.header;
    if (!_file->ReadAt(entry.header, length, old) || old.size() != length) {
        _stale = true;
        return false;
    }
    std::string blank = old;
    for (char& c : blank) {
        if (c != '\r' && c != '\n') c = ' ';
    }
    if (!_file->WriteAt(entry.header, blank)) {
        _stale = true;
        return false;
    }
    Written(Undo{entry.header, std::move(old), false, false});
    entry.live = false;
    entry.hasCount = false;
    entry.pending = false;
    MarkAnnounced(entry, false);
    --_live;
    _blank += length;
    return true;
}

void CountStore::Written(Undo undo)
{
    undo.generation = ++_written;
    _undo.push_back(std::move(undo));
    RefreshStamp();
}

bool CountStore::Commit(Ticket ticket)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return CommitLocked(lock, ticket);
}

// One flush puts every change written before it on the disk: callers that arrive while one runs wait for
// it, and the first of them starts the next one for all who wrote in the meantime.
bool CountStore::CommitLocked(std::unique_lock<std::mutex>& lock, Ticket ticket)
{
    for (;;) {
        if (ticket <= _flushed) return true;
        if (ticket <= _failed) return false;
        if (!_flushing) break;
        _flushDone.wait(lock);
    }
    _flushing = true;
    const uint64_t upTo = _written;
    LockedFile* file = _file.get();
    lock.unlock();
    const bool flushed = file != nullptr && file->Flush();
    lock.lock();
    _flushing = false;
    if (flushed) {
        _flushed = upTo;
        while (!_undo.empty() && _undo.front().generation <= upTo)
            _undo.pop_front();
    } else {
        // Every change not yet on the disk fails together, and is taken back, the latest first: each of
        // their callers learns of the failure, and the file reads as before them. A pending-deletion mark
        // stays: its call promised no flush, and its deletion may already have happened.
        for (auto it = _undo.rbegin(); it != _undo.rend() && _file != nullptr && _file->held(); ++it) {
            if (it->kept) continue;
            if (it->truncate)
                _file->Truncate(it->offset);
            else
                _file->WriteAt(it->offset, it->bytes);
        }
        _undo.clear();
        _failed = _written;
        _stale = true;
    }
    _flushDone.notify_all();
    return flushed;
}

void CountStore::WaitForFlush(std::unique_lock<std::mutex>& lock)
{
    while (_flushing)
        _flushDone.wait(lock);
}

// The file is replaced or let go: what was written to the old one must be on the disk first, or fail.
bool CountStore::SettlePending(std::unique_lock<std::mutex>& lock)
{
    WaitForFlush(lock);
    return _written <= _flushed || CommitLocked(lock, _written);
}

std::u16string CountStore::WithBackslashes(std::u16string_view folded)
{
    std::u16string unified(folded);
    for (char16_t& c : unified) {
        if (c == u'/') c = u'\\';
    }
    return unified;
}

void CountStore::MarkAnnounced(Entry& entry, bool announced, uint64_t spelling)
{
    entry.spelling = spelling;
    if (entry.announced == announced) return;
    entry.announced = announced;
    const std::u16string unified = WithBackslashes(NameOf(entry));
    if (announced) {
        ++_unified[unified];
    } else if (auto it = _unified.find(unified); it != _unified.end() && --it->second == 0) {
        _unified.erase(it);
    }
}

bool CountStore::AnnouncedUnderAnotherSpelling(const std::u16string& section)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (!EnsureCurrent(lock, false)) return false;
    const int64_t index = Lookup(section);
    if (index >= 0 && _entries[index].live) return false;
    return _unified.count(WithBackslashes(FoldedName(TrimmedName(section)))) != 0;
}

// ---- The index --------------------------------------------------------------------------------------

std::u16string CountStore::NameOf(const Entry& entry) const
{
    return UnpackName(std::string_view(_names).substr(entry.nameOffset, entry.nameLength));
}

int64_t CountStore::Lookup(const std::u16string& section)
{
    const std::u16string folded = FoldedName(TrimmedName(section));
    return Find(folded, HashOf(folded));
}

int64_t CountStore::Find(std::u16string_view folded, uint32_t hash)
{
    PackName(folded, _packed);
    const size_t mask = _slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint32_t slot = _slots[i];
        if (slot == 0) return -1;
        const Entry& entry = _entries[slot - 1];
        if (entry.hash == hash &&
            std::string_view(_names).substr(entry.nameOffset, entry.nameLength) == _packed)
            return static_cast<int64_t>(slot - 1);
    }
}

uint32_t CountStore::Insert(std::u16string_view folded, uint32_t hash)
{
    if ((_entries.size() + 1) * 2 > _slots.size()) Rehash(_slots.size() * 2);
    PackName(folded, _packed);
    Entry entry;
    entry.hash = hash;
    entry.nameOffset = static_cast<uint32_t>(_names.size());
    entry.nameLength = static_cast<uint32_t>(_packed.size());
    _names.append(_packed);
    _entries.push_back(entry);
    const auto index = static_cast<uint32_t>(_entries.size() - 1);
    const size_t mask = _slots.size() - 1;
    size_t i = hash & mask;
    while (_slots[i] != 0)
        i = (i + 1) & mask;
    _slots[i] = index + 1;
    return index;
}

void CountStore::Rehash(size_t capacity)
{
    _slots.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (uint32_t index = 0; index < _entries.size(); ++index) {
        size_t i = _entries[index].hash & mask;
        while (_slots[i] != 0)
            i = (i + 1) & mask;
        _slots[i] = index + 1;
    }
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

}  // namespace orv::ability
