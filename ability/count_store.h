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
// The store is the only writer of its file: it holds the file's lock (LockedFile) from the first call on,
// and another process's store of the same file fails its changes until it can take the lock. A program
// that changes the file all the same is noticed before the next change, which then starts from what the
// file says. Names are sections as the profile functions match them: without regard to ASCII case, blanks
// around them ignored.
//
// Thread-safe; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ability/count_file.h"
#include "platform/locked_file.h"

namespace orv::ability {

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

    // Sets the count of `section`, adding the section when it is missing; a non-empty `announcedAs` records
    // that this process counted the section for a file it announced under that exact spelling
    // (AnnouncedHere). False when the count could not
    // be stored; the file and the store then read as before. Names holding a line break, empty names and
    // names that the ANSI code page cannot hold unchanged are refused: the profile functions would write
    // them as another name.
    // With `deferred`, Set writes the change and returns at once with its ticket in `*deferred`: the change
    // is in the file for every reader, and Commit(ticket) puts it on the disk. Callers that commit while
    // another's flush runs share the next one, so changes from several threads cost fewer flushes.
    using Ticket = uint64_t;
    bool Set(const std::u16string& section, int32_t count, const std::u16string& announcedAs = {},
             Ticket* deferred = nullptr);

    // Waits until the change of `ticket` is on the disk. False when the flush failed: then every change
    // not yet on the disk was taken back and reported failed, and the file reads as before them.
    bool Commit(Ticket ticket);

    // Sets `count` (0 or less) with the pending-deletion mark, before the data file is deleted; not flushed
    // (FinishDeletion flushes). False as for Set.
    bool MarkPendingDeletion(const std::u16string& section, int32_t count);

    // After the deletion attempt: a marked 0 removes the section, a marked negative count loses the mark.
    // Nothing happens to a section without the mark. False when a change was needed and not stored.
    bool FinishDeletion(const std::u16string& section);

    // Removes `section` with all its lines. True also when it was not there.
    bool Remove(const std::u16string& section);

    // True while `section` holds a count that Set gave it with `announcedAs` in this process; with
    // `spelling` given, only when that was exactly the spelling announced (sections ignore ASCII case,
    // file systems may not).
    bool AnnouncedHere(const std::u16string& section, const std::u16string& spelling = {});

    // True when `section` itself is not in the file but a section announced here is, spelt with `\` where
    // `section` has `/` (or the other way round): both name one file on Windows, and on POSIX too.
    bool AnnouncedUnderAnotherSpelling(const std::u16string& section);

    struct Pending {
        std::u16string section;  // its name with ASCII letters lowered, as lookups compare it
        int32_t count = 0;
    };
    // The sections that carry the pending-deletion mark.
    std::vector<Pending> PendingDeletions();

    // Figures for benchmarks and the inspector.
    struct Figures {
        uint64_t fileBytes = 0;
        uint64_t blankBytes = 0;
        uint32_t liveSections = 0;
        uint64_t compactions = 0;
    };
    Figures figures();

private:
    explicit CountStore(std::u16string path);

    struct Entry {
        uint32_t header = 0;  // where the section's header line starts
        uint32_t end = 0;  // where its last line's line break ends
        uint32_t field = 0;  // where its count's value starts; 0 when it has none
        uint32_t fieldWidth = 0;  // bytes from `field` to its line's end
        uint32_t nameOffset = 0;  // the folded name's bytes in _names
        uint32_t nameLength = 0;
        uint32_t hash = 0;
        int32_t count = 0;
        bool live = false;  // the file holds the section
        bool hasCount = false;  // its count key has a value (`count`)
        bool pending = false;  // the count carries the pending-deletion mark
        bool announced = false;  // counted by Set(..., announcedAs) in this process
        uint64_t spelling = 0;  // a hash of the spelling it was announced under
    };

    // A change written and not yet flushed, and how to take it back.
    struct Undo {
        uint64_t offset = 0;
        std::string bytes;  // what was there before
        bool truncate = false;  // an append: cut the file back to `offset`
        bool kept = false;  // a pending-deletion mark, which a failed flush does not take back
        uint64_t generation = 0;
    };

    // Makes the index match the file; `create` makes a missing file (for a change).
    bool EnsureCurrent(std::unique_lock<std::mutex>& lock, bool create);
    static std::u16string WithBackslashes(std::u16string_view folded);
    void MarkAnnounced(Entry& entry, bool announced, uint64_t spelling = 0);
    bool LoadLocked(std::unique_lock<std::mutex>& lock);
    bool Compact(std::unique_lock<std::mutex>& lock);
    bool CompactFrom(std::unique_lock<std::mutex>& lock, std::string bytes);
    bool Rescan(const std::string& bytes);
    bool Scan(const std::string& bytes);
    void RefreshStamp();
    void Written(Undo undo);
    bool CommitLocked(std::unique_lock<std::mutex>& lock, Ticket ticket);
    void WaitForFlush(std::unique_lock<std::mutex>& lock);
    bool SettlePending(std::unique_lock<std::mutex>& lock);
    int64_t Find(std::u16string_view folded, uint32_t hash);
    uint32_t Insert(std::u16string_view folded, uint32_t hash);
    void Rehash(size_t capacity);
    std::u16string NameOf(const Entry& entry) const;
    int64_t Lookup(const std::u16string& section);
    bool WriteField(Entry& entry, int32_t count, bool pending);
    bool Append(uint32_t index, const std::string& ansiName, int32_t count, bool pending);
    bool Blank(Entry& entry);
    bool StoreCount(std::unique_lock<std::mutex>& lock, const std::u16string& section, int32_t count,
                    bool pending, const std::u16string& announcedAs, Ticket& ticket);
    void MaybeCompact(std::unique_lock<std::mutex>& lock);

    const std::u16string _path;
    const uint32_t _codePage;
    std::mutex _mutex;
    // Changes are numbered as they are written; a flush covers all written before it started.
    uint64_t _written = 0;
    uint64_t _flushed = 0;
    uint64_t _failed = 0;
    bool _flushing = false;
    std::condition_variable _flushDone;
    std::deque<Undo> _undo;  // the changes after `_flushed`, oldest first
    std::unique_ptr<orv::platform::LockedFile> _file;
    bool _stale = true;  // the next call loads the file first
    orv::platform::FileStamp _stamp;

    std::vector<Entry> _entries;
    std::vector<uint32_t> _slots;  // entry index + 1; 0 is an empty slot
    std::string _names;  // the folded names of all entries, packed, one after the other
    std::string _packed;  // a lookup's name, packed
    uint64_t _size = 0;  // the file's size
    uint64_t _blank = 0;  // bytes in blank lines
    uint32_t _live = 0;
    bool _endsWithLineBreak = true;
    uint64_t _compactions = 0;
    // The sections announced here, each spelt with `\` for `/`, and how many share that spelling.
    std::unordered_map<std::u16string, uint32_t> _unified;
};

// Finishes what a process ended between a count's fall below 1 and the end of its deletion left behind:
// for every section of `store` with the pending-deletion mark, the entry of `dataDir` that the section
// names (sections are paths with ASCII letters lowered, so the directory's listing decides; no entry, or
// more than one, deletes nothing) is handed to `deleteFile`, then the mark is finished (FinishDeletion).
// `deleteFile` decides what may be deleted. Returns the number of marks finished.
int FinishPendingDeletions(CountStore& store, const std::u16string& dataDir,
                           const std::function<void(const std::u16string& path)>& deleteFile);

}  // namespace orv::ability
