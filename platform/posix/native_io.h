// The POSIX backend's small helpers over native paths and descriptors, each in one place: the directory of
// a path, writing all of a buffer, and the system calls that fs_calls.h counts, each noting itself.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/fs_calls.h"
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
        NoteFsCall(FsCall::kWrite);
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

// The counted system calls: the same arguments and results as the calls they are named after.
inline int Open(const char* path, int flags, mode_t mode = 0)
{
    NoteFsCall(FsCall::kOpen);
    return open(path, flags, mode);
}
inline int OpenAt(int at, const char* path, int flags, mode_t mode = 0)
{
    NoteFsCall(FsCall::kOpen);
    return openat(at, path, flags, mode);
}
inline DIR* OpenDir(const char* path)
{
    NoteFsCall(FsCall::kOpen);
    return opendir(path);
}
inline int Stat(const char* path, struct stat* st)
{
    NoteFsCall(FsCall::kLook);
    return stat(path, st);
}
inline int Lstat(const char* path, struct stat* st)
{
    NoteFsCall(FsCall::kLook);
    return lstat(path, st);
}
inline int StatAt(int at, const char* name, struct stat* st, int flags)
{
    NoteFsCall(FsCall::kLook);
    return fstatat(at, name, st, flags);
}
inline int Access(const char* path, int mode)
{
    NoteFsCall(FsCall::kLook);
    return access(path, mode);
}
inline ssize_t ReadLink(const char* path, char* buffer, size_t size)
{
    NoteFsCall(FsCall::kResolve);
    return readlink(path, buffer, size);
}
inline int Unlink(const char* path)
{
    NoteFsCall(FsCall::kRemove);
    return unlink(path);
}
inline int UnlinkAt(int at, const char* name, int flags)
{
    NoteFsCall(FsCall::kRemove);
    return unlinkat(at, name, flags);
}
inline int Rmdir(const char* path)
{
    NoteFsCall(FsCall::kRemove);
    return rmdir(path);
}
inline int Rename(const char* from, const char* to)
{
    NoteFsCall(FsCall::kRename);
    return rename(from, to);
}
inline int RenameAt(int fromAt, const char* from, int toAt, const char* to)
{
    NoteFsCall(FsCall::kRename);
    return renameat(fromAt, from, toAt, to);
}
inline int RenameAt2(int fromAt, const char* from, int toAt, const char* to, unsigned flags)
{
    NoteFsCall(FsCall::kRename);
    return renameat2(fromAt, from, toAt, to, flags);
}
inline int Link(const char* from, const char* to)
{
    NoteFsCall(FsCall::kRename);
    return link(from, to);
}
inline int LinkAt(int fromAt, const char* from, int toAt, const char* to, int flags)
{
    NoteFsCall(FsCall::kRename);
    return linkat(fromAt, from, toAt, to, flags);
}
inline int Fdatasync(int fd)
{
    NoteFsCall(FsCall::kFlush);
    return fdatasync(fd);
}
inline int Fsync(int fd)
{
    NoteFsCall(FsCall::kFlush);
    return fsync(fd);
}
inline int Flock(int fd, int operation)
{
    NoteFsCall(FsCall::kLock);
    return flock(fd, operation);
}

}  // namespace orv::platform::posix
