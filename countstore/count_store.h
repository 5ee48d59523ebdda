// The reference counts of the data files, kept in memory and in unref_file.ini (see count_file.h for the
// file's form). Every change touches only the bytes of its own section and is on the disk when the call
// returns, so that the file stays current: the profile functions read from it, at every moment between
// calls, exactly the counts the calls so far have set. Whole-file rewrites (compactions) happen only when
// the file is not yet in the store's form, and when blanked sections outweigh the rest.
//
// Crash safety: a change is one write (a section appended, a field or a section overwritten), which a
// killed process either made or did not make; a compaction replaces the file atomically. A returned change
// has been flushed (fdatasync / FlushFileBuffers), except the pending-deletion mark, which the removal that
// follows flushes.
//
// Threads: a change that returned true is never lost, and one that returned false is never stored,
// whatever other threads do meanwhile. Flushes run outside the lock and are shared by the changes of
// several threads (FlushGroup); a change waits while its section has a change that a failed flush could
// still take back, and a compaction runs only when nothing written is unsettled, under the lock from the
// reading of the file to its replacement.
//
// Other writers: every call takes the file's lock (LockedFile) for its own duration (and for as long as
// a change of it or of another thread is not yet on the disk), waiting up to two seconds while another
// process holds it; past that the call fails (LastFailure says so). Under the lock it checks the file's
// stamp first, and starts from what the file says when it changed: before it lets go of a lock it wrote
// under, the store sets the file's modification time past the one it saw, so that another process's store
// sees the change even where it kept the size within one tick of the clock, and before a replacement it
// does so to the old file, which the other process may still hold. Two processes' stores of one file thus both count correctly, and other
// programs' profile calls work at every moment.
//
// Thread-safe; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "countstore/count_file.h"
#include "countstore/count_index.h"
#include "countstore/flush_group.h"
#include "platform/locked_file.h"

namespace orv::countstore {

class CountStore {
public:
    // The one store of the count file `path` (a full Windows-style path) in this process, shared by every
    // caller that names the same path while any of them keeps it. It opens and loads the file at its first
    // use. Null only when memory runs out.
    static std::shared_ptr<CountStore> ForFile(const std::u16string& path);

    ~CountStore();
    CountStore(const CountStore&) = delete;
    CountStore& operator=(const CountStore&) = delete;

    // Opens the file if it is not yet held and loads it afresh: a file that is not in the store's form
    // (another writer's, an older version's, an editor's) is compacted into it, and the temporary files of
    // interrupted replacements are deleted. False when the file cannot be opened, held or read; every
    // change then tries again.
    bool Load();

    // The count of `section`, as GetPrivateProfileStringW reads it: nullopt when the section or its count
    // key is missing (the module's reading then gives 0). `pendingDeletion`, when given, receives the mark.
    std::optional<int32_t> Count(const std::u16string& section, bool* pendingDeletion = nullptr);

    // True when the file holds `section`, with or without a count.
    bool Contains(const std::u16string& section);

    // Sets the count of `section`, adding the section when it is missing. False when the count could not
    // be stored; the file and the store then read as before. Names holding a line break, empty names and
    // names that the ANSI code page cannot hold unchanged are refused: the profile functions would write
    // them as another name.
    bool Set(const std::u16string& section, int32_t count);

    // Set without the wait for the disk: the change is in the file for every reader when it returns, with
    // its ticket in `ticket`, and Commit(ticket) puts it on the disk. Callers that commit while another's
    // flush runs share the next one.
    using Ticket = FlushGroup::Ticket;
    bool SetDeferred(const std::u16string& section, int32_t count, Ticket& ticket);

    // Waits until the change of `ticket` is on the disk. False when the flush failed: then every change
    // not yet on the disk was taken back and reported failed, and the file reads as before them.
    bool Commit(Ticket ticket);

    // A completion's count change in one step: the count of `section` lowered by one (a missing count
    // reads as 0; the lowest count stays), read and written without another change between. A result of 1
    // or more is flushed; one below 1 is written with the pending-deletion mark, not flushed, as
    // MarkPendingDeletion writes it.
    struct Decrement {
        bool stored = false;
        std::optional<int32_t> before;  // the count it found, nullopt when there was none
        int32_t count = 0;  // the count it wrote (or would have)
    };
    Decrement CountDown(const std::u16string& section);

    // Sets `count` (0 or less) with the pending-deletion mark, before the data file is deleted; not flushed
    // (FinishDeletion flushes). False as for Set.
    bool MarkPendingDeletion(const std::u16string& section, int32_t count);

    // After the deletion attempt: a marked 0 removes the section, a marked negative count loses the mark.
    // Nothing happens to a section without the mark. False when a change was needed and not stored.
    bool FinishDeletion(const std::u16string& section);

    // Removes `section` with all its lines. True also when it was not there.
    bool Remove(const std::u16string& section);
    // Removes `section` only while its count is 0 or below (a missing count reads as 0), decided and
    // written in one step against every other change. True also when nothing was to be removed.
    bool RemoveFinished(const std::u16string& section);

    struct Pending {
        std::u16string section;  // its name with ASCII letters lowered, as lookups compare it
        int32_t count = 0;
    };
    // The sections that carry the pending-deletion mark.
    std::vector<Pending> PendingDeletions();

    // Why the calling thread's last call failed: kLockHeld when the file's lock could not be had within its
    // bound (another process held it), kNone otherwise.
    enum class Failure { kNone, kLockHeld };
    static Failure LastFailure();
    // The operating system's code of the file operation that made the calling thread's last call fail
    // (0 when none did: a refused name, a lock not had in time is kLockHeld with its own code).
    static orv::platform::OsError LastError();

    // Figures for benchmarks and the inspector.
    struct Figures {
        uint64_t fileBytes = 0;
        uint64_t blankBytes = 0;
        uint32_t liveSections = 0;
        uint64_t compactions = 0;
    };
    Figures figures();

private:
    using Entry = CountIndex::Entry;

    // One public call: the store's mutex, and at its end the file's lock let go when nothing written is
    // unsettled, unless kept (after a pending-deletion mark: the removal that follows flushes it).
    class Call {
    public:
        explicit Call(CountStore& store);
        ~Call();
        void KeepFileLock() { _keep = true; }
        std::unique_lock<std::mutex> lock;

    private:
        CountStore& _store;
        bool _keep = false;
    };
    void EndCall(bool keepFileLock);
    // What a change writes, given the section's entry as it is (null when the file holds no such section).
    using NextCount = std::function<CountValue(const Entry* current)>;

    explicit CountStore(std::u16string path);

    // Every private method is called with `_mutex` held through `lock`. Those marked "releases" may let
    // it go while they wait and return with it held again: whatever the caller looked up before (an
    // entry, an index, the file's size) must be looked up again. All others never let it go.

    // Releases. The index matches the file; `create` makes a missing file (for a change). Waits for
    // unsettled changes before the index is rebuilt or the file changed for another.
    enum Need { kRead, kChange };
    bool EnsureCurrent(std::unique_lock<std::mutex>& lock, bool create, Need need = kChange);
    // Releases. Puts every change that a failed flush could take back on the disk, or fails them.
    void Settle(std::unique_lock<std::mutex>& lock);
    // Releases. FlushGroup::Commit on the held file.
    bool CommitLocked(std::unique_lock<std::mutex>& lock, Ticket ticket);
    // Releases. Writes the count `next` gives for `name` (its ANSI bytes `ansi`), with the mark when
    // `pending`; `ticket` receives the change's ticket.
    bool StoreCount(std::unique_lock<std::mutex>& lock, std::u16string_view name, const std::string& ansi,
                    const NextCount& next, Ticket& ticket);
    // Releases. A change of a section the file holds, when `applies` to its entry: `write` writes it once
    // the section's previous change is settled; then it is flushed and the compaction considered. True
    // also when there was nothing to change.
    bool ChangeListed(std::unique_lock<std::mutex>& lock, const std::u16string& section,
                      const std::function<bool(const Entry&)>& applies,
                      const std::function<bool(Entry&, Ticket&)>& write);
    // Releases. Compacts when blanked sections outweigh the rest.
    void MaybeCompact(std::unique_lock<std::mutex>& lock);

    // Only when nothing is unsettled and no flush runs (Quiet): opens the file when it is not held (or the
    // path now names another file) and rebuilds the index from it.
    bool Refresh(bool create);
    // The file's lock, waited for up to its bound; false (LastFailure kLockHeld) when it cannot be had.
    bool TakeFileLock();
    bool Quiet() const { return _group.idle() && !_group.HasUnsettled(); }
    bool LoadHeld();
    // Only when Quiet: the file rewritten in the store's form from its bytes as they are now (`loaded`,
    // when the caller just read them), holding every change written so far.
    bool Compact(std::string* loaded = nullptr);
    bool Rescan(const std::string& bytes);
    void RefreshStamp();
    int64_t Lookup(std::u16string_view section);
    bool WriteField(Entry& entry, int32_t count, bool pending, Ticket& ticket);
    bool Append(uint32_t index, const std::string& ansiName, int32_t count, bool pending, Ticket& ticket);
    // A new section written over the blank a removed one left, when one fits: the file keeps its size, and
    // its flush then writes no metadata (a flush of a file that grew commits the file system's journal:
    // about twice the time on ext4). False when none fits, and nothing was written; true when one was
    // tried, `written` telling whether the change was made.
    bool FillHole(uint32_t index, const std::string& ansiName, int32_t count, bool pending, Ticket& ticket,
                  bool& written);
    bool Blank(Entry& entry, Ticket& ticket);
    void Placed(Entry& entry, uint32_t header, size_t nameBytes, uint32_t end, int32_t count, bool pending);
    Ticket Written(Entry& entry, FlushGroup::Change change);

    const std::u16string _path;
    const uint32_t _codePage;
    std::mutex _mutex;
    FlushGroup _group;
    std::unique_ptr<orv::platform::LockedFile> _file;
    bool _stale = true;  // the next call loads the file first
    bool _checkedUnderLock = false;  // the file's stamp was compared since the lock was taken
    bool _writtenUnderLock = false;  // something was written since the lock was taken
    uint64_t _loadedAfterFailures = 0;  // _group.failures() when the index was built
    orv::platform::FileStamp _stamp;

    CountIndex _index;
    uint64_t _size = 0;  // the file's size
    uint64_t _blank = 0;  // bytes in blank lines
    // The blanks removed sections left since the index was built, by length: where each begins, and the
    // change that blanked it (a hole is filled only once that change is on the disk, so that no failed
    // flush puts the old section back over the new one).
    struct Hole {
        uint32_t offset = 0;
        Ticket blanked = 0;
        bool reserve = false;  // left by an append for the sections after it (not a removed section)
    };
    std::multimap<uint32_t, Hole> _holes;
    uint64_t _reserve = 0;  // bytes of the blank lines appends left for the sections after them
    uint32_t _live = 0;
    bool _endsWithLineBreak = true;
    uint64_t _compactions = 0;
};

// Finishes what a process ended between a count's fall below 1 and the end of its deletion left behind:
// for every section of `store` with the pending-deletion mark, the entry of `dataDir` that the section
// names (sections are paths with ASCII letters lowered, so the directory's listing decides; no entry, or
// more than one, deletes nothing) is handed to `deleteFile`, then the mark is finished (FinishDeletion).
// `deleteFile` decides what may be deleted. Returns the number of marks finished.
int FinishPendingDeletions(CountStore& store, const std::u16string& dataDir,
                           const std::function<void(const std::u16string& path)>& deleteFile);

}  // namespace orv::countstore
