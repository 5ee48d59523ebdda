// The POSIX backend's small helpers over native paths and descriptors, each in one place: the directory of
// a path, and writing all of a buffer.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace orv::platform::posix {

// The directory holding the entry that `path` names: "." for a bare name, "/" for an entry of the root.
// Trailing separators belong to the entry, and a run of separators counts as one.
inline std::string ParentOf(const std::string& path)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    while (slash > 0 && path[slash - 1] == '/')
        --slash;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// All of `bytes` to `fd`, at `offset` (pwrite) or, for a negative one, at the file's position (write);
// short writes are continued, EINTR retried, and a write of nothing is EIO.
inline bool WriteAll(int fd, std::string_view bytes, off_t offset, OsError* error)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = offset < 0 ? write(fd, p, left) : pwrite(fd, p, left, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(error, errno);
        }
        if (n == 0) return Failed(error, EIO);
        p += n;
        left -= static_cast<size_t>(n);
        if (offset >= 0) offset += n;
    }
    return true;
}

}  // namespace orv::platform::posix
