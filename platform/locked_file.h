// A file that one writer keeps open and changes in place: a few bytes at an offset and a flush, instead
// of a rewrite of the whole file. The count store of the data directory is built on it.
//
// The writer holds a lock that keeps every other LockedFile of the same file out, in this process or any
// other, while everybody may still read the file. POSIX: an advisory flock(), so programs that do not ask
// for it can still write; Windows: the sharing mode, which lets others open the file for reading only.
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
    kHeldElsewhere,  // another LockedFile of the file has it (Windows: or any other writer)
    kFailed,  // the file cannot be opened or created (missing directory, read-only, a directory, ...)
};

class LockedFile {
public:
    // Opens `path` for reading and writing in place, and takes the lock; with `create`, a missing file is
    // created empty (its directory must exist). A file without the owner's write bit (read-only) is
    // refused. Null on failure; `result`, when given, says what kind of failure, `error` the system's
    // code (kMissing: ENOENT / ERROR_FILE_NOT_FOUND; kHeldElsewhere: EWOULDBLOCK /
    // ERROR_SHARING_VIOLATION; POSIX: a read-only file EACCES, one that is not a regular file EINVAL).
    static std::unique_ptr<LockedFile> Open(const std::u16string& path, bool create,
                                            LockedFileOpen* result = nullptr, OsError* error = nullptr);

    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    const std::u16string& path() const { return _path; }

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
    // Windows nothing can replace the held file, and both give its size and last-write time only.
    bool OpenStamp(FileStamp& stamp, OsError* error = nullptr) const;
    bool PathStamp(FileStamp& stamp, OsError* error = nullptr) const;

    // Replaces the whole file with `bytes` so that a crash at any moment leaves the old file or the new
    // one: the bytes go to a temporary file beside it (".<name>.<pid>-<n>.tmp", hidden on POSIX by its dot), which is flushed
    // and renamed over the file; the new file is then the one held. The permission bits are kept. On
    // failure the old file stays. Windows lets the file go for the rename: when it cannot be taken again
    // the replacement still succeeded, and `held()` is false.
    bool Replace(std::string_view bytes, OsError* error = nullptr);

    // False after a Replace that could not take the new file again: every operation then fails.
    bool held() const;

    // Gives up the open file and opens the path again, as after a replacement by another program.
    bool Reopen(bool create, LockedFileOpen* result = nullptr, OsError* error = nullptr);

private:
    explicit LockedFile(std::u16string path) : _path(std::move(path)) { }
    void Close();

    std::u16string _path;
    intptr_t _handle = -1;  // a file descriptor, or a HANDLE; -1 when none is held
};

// Deletes what interrupted replacements of `path` left beside it: the hidden temporary files
// ".<name>.<anything>.tmp", of this facility and of the POSIX profile functions alike. Returns how
// many were deleted. Call it only while holding the file.
int RemoveLeftoverTemporaries(const std::u16string& path);

}  // namespace orv::platform
