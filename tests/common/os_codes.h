// The codes a failed platform operation reports, named by their cause, in each build's numbering: what
// the tests of both builds expect where the cause is the point.
#pragma once

#include <cstdint>

#include "platform/os_error.h"

#if defined(_WIN32)
#include "platform/win32/windows_include.h"
#else
#include <cerrno>
#endif

namespace orv::test {

using orv::platform::kInvalidArgument;

#if defined(_WIN32)
constexpr uint32_t kFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr uint32_t kPathNotFound = ERROR_PATH_NOT_FOUND;  // a directory on the way is missing
constexpr uint32_t kAccessDenied = ERROR_ACCESS_DENIED;
constexpr uint32_t kIsDirectory = ERROR_ACCESS_DENIED;  // a directory where a file is wanted
constexpr uint32_t kNotADirectory = ERROR_PATH_NOT_FOUND;  // a file where a directory is wanted
constexpr uint32_t kAlreadyExists = ERROR_ALREADY_EXISTS;  // a move or a new directory onto a name in use
constexpr uint32_t kFileExists = ERROR_FILE_EXISTS;  // a new file onto a name in use
constexpr uint32_t kNotEmpty = ERROR_DIR_NOT_EMPTY;
constexpr uint32_t kDiskFull = ERROR_DISK_FULL;
constexpr uint32_t kIoError = ERROR_IO_DEVICE;
constexpr uint32_t kLockHeld = ERROR_LOCK_VIOLATION;  // a lock of the file held by another handle
constexpr uint32_t kModuleNotFound = ERROR_MOD_NOT_FOUND;
constexpr uint32_t kNotAModule = ERROR_BAD_EXE_FORMAT;
#else
constexpr uint32_t kFileNotFound = ENOENT;
constexpr uint32_t kPathNotFound = ENOENT;
constexpr uint32_t kAccessDenied = EACCES;
constexpr uint32_t kIsDirectory = EISDIR;
constexpr uint32_t kNotADirectory = ENOTDIR;
constexpr uint32_t kAlreadyExists = EEXIST;
constexpr uint32_t kFileExists = EEXIST;
constexpr uint32_t kNotEmpty = ENOTEMPTY;
constexpr uint32_t kDiskFull = ENOSPC;
constexpr uint32_t kIoError = EIO;
constexpr uint32_t kLockHeld = EWOULDBLOCK;
constexpr uint32_t kModuleNotFound = ENOENT;
constexpr uint32_t kNotAModule = ENOEXEC;
#endif

}  // namespace orv::test
