// A file that its writers change in place: a few bytes at an offset and a flush, instead of a rewrite of
// the whole file. The count store of the data directory is built on it.
//
// Opening takes no lock: every other program may read and write the file at every moment, as the profile
// functions do. Writers that want their changes to be one step against each other take the file's lock
// around each change (Lock, Unlock): exclusive against every other lock of the file, in this process or any
// other. POSIX: flock(), which only programs that ask for it respect; Windows: LockFileEx over the whole
// file, which also makes other handles' reads and writes of it fail (ERROR_LOCK_VIOLATION) while held.
// A lock held elsewhere is waited for up to a bound, then the call fails.
//
// Reads, writes and truncation move the handle's position (on Windows): one thread at a time may use them;
// Flush may run beside them.
//
// None of these functions throws. Every operation that writes asks the fault hook first (FileOp). Every
// operation says why it failed through its last parameter (os_error.h): one on a file no longer held
// (see held()) fails with EBADF / ERROR_INVALID_HANDLE, an offset or size of 2 GiB or more with EFBIG /
// ERROR_FILE_TOO_LARGE.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "platform/scoped_handle.h"

namespace orv::platform {

// What the file system says about the file at a path: two stamps differ when the file was replaced,
// resized or written in between (to the resolution of its modification time).
struct FileStamp {
    uint64_t volume = 0;
    uint64_t id = 0;
    uint64_t size = 0;
    int64_t modified = 0;

    bool operator==(const FileStamp& other) const
    {
        return volume == other.volume && id == other.id && size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

enum class LockedFileOpen {
    kOpened,
    kMissing,  // there is no such file, and it was not to be created
    kHeldElsewhere,  // another program opened it without sharing it (Windows)
    kFailed,  // the file cannot be opened or created (missing directory, read-only, a directory, ...)
};

// The held file's handle, which each backend closes: a file descriptor, or a Windows HANDLE.
struct LockedFileHandleTraits {
#ifdef _WIN32
    using Handle = void*;
    static Handle Invalid()
    {
        return reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
    }
#else
    using Handle = int;
    static Handle Invalid()
    {
        return -1;
    }
#endif
    static bool Close(Handle handle);
};

class LockedFile {
public:
    // Windows: an open that meets another program's open without sharing (ERROR_SHARING_VIOLATION), and a
    // read or write that meets its byte-range lock (ERROR_LOCK_VIOLATION), are tried again for this long.
    static constexpr uint32_t kBusyWaitMs = 2000;

    // Opens `path` for reading and writing in place, shared with every other reader and writer; with
    // `create`, a missing file is created empty (its directory must exist). A file without the owner's
    // write bit (read-only) is refused. Null on failure; `result`, when given, says what kind of failure,
    // `error` the system's code (kMissing: ENOENT / ERROR_FILE_NOT_FOUND; kHeldElsewhere:
    // ERROR_SHARING_VIOLATION; POSIX: a read-only file EACCES, one that is not a regular file EINVAL).
    static std::unique_ptr<LockedFile> Open(const std::u16string& path, bool create,
                                            LockedFileOpen* result = nullptr, OsError* error = nullptr);

    // The same for a reader that takes the shared lock to see no change half made: opened for reading
    // only, so a read-only file (or an operator without write access) will do; never created.
    static std::unique_ptr<LockedFile>
    OpenForReading(const std::u16string& path, LockedFileOpen* result = nullptr, OsError* error = nullptr);

    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    const std::u16string& path() const { return _path; }

    // Takes the file's lock, exclusive or shared (readers that must not see a change half made), waiting
    // up to `waitMs` while another holder has it. False when it could not be had in that time (EWOULDBLOCK /
    // ERROR_LOCK_VIOLATION) or at all. The lock goes with Unlock, Close and the replacement of the file.
    enum class LockKind { kExclusive, kShared };
    bool Lock(LockKind kind, uint32_t waitMs, OsError* error = nullptr);
    void Unlock();
    bool locked() const { return _locked; }

    // The whole file from its first byte. False (and `bytes` unspecified) when it cannot be read, or is
    // 2 GiB or larger.
    bool ReadAll(std::string& bytes, OsError* error = nullptr);

    // Up to `size` bytes from `offset` into `bytes` (fewer at the end of the file).
    bool ReadAt(uint64_t offset, size_t size, std::string& bytes, OsError* error = nullptr);

    // Writes all of `bytes` at `offset` (beyond the end extends the file). False when not all of it was
    // written; some of it may have been.
    bool WriteAt(uint64_t offset, std::string_view bytes, OsError* error = nullptr);

    // Cuts the file to `size` bytes.
    bool Truncate(uint64_t size, OsError* error = nullptr);

    // Puts what was written on the disk, the file's size included (fdatasync / FlushFileBuffers).
    bool Flush(OsError* error = nullptr);

    // The stamp of the open file, and of whatever the path names now (which differs once another program
    // replaced the file). False when it cannot be read: for the path, also when nothing is there. On
    // Windows both give the held file's size and last-write time only (a look at the path would cost an
    // open): PathNamesHeldFile tells whether the path still names it.
    bool OpenStamp(FileStamp& stamp, OsError* error = nullptr) const;
    bool PathStamp(FileStamp& stamp, OsError* error = nullptr) const;
    // True when the path names the held file (not one that replaced it); false also when it cannot tell.
    bool PathNamesHeldFile() const;

    // Sets the file's modification time to `modified`, in the stamp's units (nanoseconds since 1970 on
    // POSIX, FILETIME's 100 ns on Windows): a signal to readers comparing stamps that the clock's tick
    // would hide.
    bool SetModified(int64_t modified, OsError* error = nullptr);

    // Replaces the whole file with `bytes` so that a crash at any moment leaves the old file or the new
    // one: the bytes go to a temporary file beside it (".<name>.<pid>-<n>.tmp", hidden on POSIX by its
    // dot), which is flushed and renamed over the file; the new file is then the one held, locked as the
    // old one was (POSIX: before the rename). The permission bits are kept. On failure the old file stays.
    // Windows lets the file go for the rename (which fails while another program holds it open): when it
    // cannot be taken again the replacement still succeeded, and `held()` is false; when its lock cannot
    // be taken again, `locked()` is false.
    bool Replace(std::string_view bytes, OsError* error = nullptr);

    // False after a Replace that could not take the new file again: every operation then fails.
    bool held() const;

    // Gives up the open file and opens the path again, as after a replacement by another program.
    bool Reopen(bool create, LockedFileOpen* result = nullptr, OsError* error = nullptr);

private:
    LockedFile(std::u16string path, bool writable) : _path(std::move(path)), _writable(writable) { }
    static std::unique_ptr<LockedFile> Opened(const std::u16string& path, bool create, bool writable,
                                              LockedFileOpen* result, OsError* error);
    void Close();
    // One attempt at the lock; `heldElsewhere` tells a lock someone else holds from any other failure.
    bool TryLock(LockKind kind, bool& heldElsewhere, OsError* error);

    std::u16string _path;
    bool _writable = true;
    using Handle = ScopedHandle<LockedFileHandleTraits>;
    Handle _handle;
    bool _locked = false;
    LockKind _lockKind = LockKind::kExclusive;
    uint32_t _lockWaitMs = 0;  // the bound of the last Lock, for taking the lock again after a replacement
};

// Deletes what interrupted replacements of `path` left beside it: the hidden temporary files
// ".<name>.<anything>.tmp", of this facility and of the POSIX profile functions alike. Returns how
// many were deleted. Call it only while holding the file's lock.
int RemoveLeftoverTemporaries(const std::u16string& path);

}  // namespace orv::platform
