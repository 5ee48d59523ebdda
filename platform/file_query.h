// Looking at files without changing them or getting in anyone's way: what a path names, and a file's
// bytes read while its writer keeps it open. Paths are Windows-style UTF-16 text, as in fs.h.
//
// None of these functions throws; every failure, memory included, is a false or a failed result, and
// says why through the last parameter (os_error.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// One entry of a directory with its facts, as a listing reads them.
struct EntryFacts {
    std::u16string name;
    // POSIX: the name's bytes when they are not UTF-8, the file system's encoding here; `name` then holds
    // each byte that is no part of a valid sequence as U+DC80 to U+DCFF (lone surrogates, which no UTF-8
    // name decodes to), so that distinct names stay distinct. Empty otherwise, and always on Windows,
    // whose names are UTF-16 units as they are.
    std::string undecodedName;
    FileFacts facts;
};

// Every entry of `dir` but "." and "..", in no particular order, each with the facts QueryFileFacts
// would give (POSIX: fstatat by the entry's own bytes; Windows: the directory search's own data), so that
// an entry whose name no path can spell (not UTF-8, a `\` in a POSIX name, a control character under
// Wine) is listed too. An entry gone before its facts are read is left out. False when `dir` is no
// directory or cannot be read.
bool ListEntryFacts(const std::u16string& dir, std::vector<EntryFacts>& entries, OsError* error = nullptr);

// The full path of what `path` names, as the system resolves it: relative to the current directory
// (Windows: to the current directory of its drive for "\dir"), "." and ".." applied, every symbolic link
// (Windows: also junctions) followed, and on Windows the letter case of every name as the file system
// keeps it. POSIX: realpath, in UTF-8 with `/`; Windows: GetFinalPathNameByHandleW without its "\\?\"
// prefix. False when nothing is there.
bool ResolvePath(const std::u16string& path, std::u16string& resolved, OsError* error = nullptr);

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
