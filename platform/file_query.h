// Looking at files without changing them or getting in anyone's way: what a path names, and a file's
// bytes read while its writer keeps it open. Paths are Windows-style UTF-16 text, as in fs.h.
//
// None of these functions throws; every failure, memory included, is a false or a failed result, and
// says why through the last parameter (os_error.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"

namespace orv::platform {

struct FileFacts {
    bool directory = false;
    uint64_t size = 0;  // bytes; 0 for a directory
    int64_t modifiedMs = 0;  // last write, milliseconds since 1970-01-01 00:00 UTC
};

// GetFileAttributesExW at the standard level (POSIX: stat, following symbolic links). False, with `facts`
// untouched, when nothing can be reached at the path.
bool QueryFileFacts(const std::u16string& path, FileFacts& facts, OsError* error = nullptr);

enum class ReadOutcome {
    kRead,
    kMissing,  // no entry of that name in an existing directory
    kUnreadable,  // anything else: a directory or device in its place, no permission, a missing
    // directory, a file another program holds exclusively, 2 GiB or larger
};

// The whole file, opened for reading only and shared with every other reader and writer (and, on
// Windows, with deletion and renaming), so that a program holding the file open or locked is neither
// blocked nor disturbed. No lock is taken. POSIX: a file without its owner's read bit is unreadable,
// also for root, as a denying ACL would make it on Windows. `bytes` is unspecified unless kRead; `error`
// is set for any other outcome (kMissing: ENOENT / ERROR_FILE_NOT_FOUND; POSIX: a directory EISDIR, a
// device or pipe EINVAL, where Windows refuses both with a code of its own).
ReadOutcome ReadSharedFile(const std::u16string& path, std::string& bytes, OsError* error = nullptr);

}  // namespace orv::platform
