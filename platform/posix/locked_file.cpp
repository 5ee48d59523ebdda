#include "platform/locked_file.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault_hook.h"
#include "platform/os_error.h"
#include "platform/posix/native_path.h"

namespace orv::platform {
namespace {

using posix::NativePath;

constexpr off_t kMaxReadable = 0x7FFFFFFF;

int Fd(intptr_t handle)
{
    return static_cast<int>(handle);
}

// A fault the hook chose: the operation fails with its code, as the system call would have.
bool Refused(FileOp op, const std::u16string& path, OsError* error)
{
    const uint32_t fault = FileOpFault(op, path);
    if (fault == 0) return false;
    errno = static_cast<int>(fault);
    Failed(error, fault);
    return true;
}

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OwnerWritable(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) != 0;
}

void ToStamp(const struct stat& st, FileStamp& stamp)
{
    stamp.volume = static_cast<uint64_t>(st.st_dev);
    stamp.id = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool PwriteAll(int fd, const char* p, size_t size, off_t offset, OsError* error)
{
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(error, errno);
        }
        if (n == 0) return Failed(error, EIO);
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

int NotOpened(OsError* error, uint32_t code)
{
    Failed(error, code);
    return -1;
}

// Closes `fd` after a failed check, keeping the code of the failure.
int NotKept(int fd, OsError* error, uint32_t code)
{
    close(fd);
    return NotOpened(error, code);
}

// Opens and locks the file at `native`: a link is never followed (the file must be the one the path
// names, not something a link points to elsewhere), and only a regular file with its owner write bit will
// do. A directory without its owner write bit refuses a new file in it.
int OpenLocked(const std::u16string& path, const std::string& native, bool create, LockedFileOpen& result,
               OsError* error)
{
    result = LockedFileOpen::kFailed;
    if (native.empty()) return NotOpened(error, ENOENT);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        if (errno != ENOENT) return NotOpened(error, errno);
        struct stat dir;
        if (stat(ParentOf(native).c_str(), &dir) != 0) return NotOpened(error, errno);
        if (!S_ISDIR(dir.st_mode)) return NotOpened(error, ENOTDIR);
        if (!create) {
            result = LockedFileOpen::kMissing;
            return NotOpened(error, ENOENT);
        }
        if (!OwnerWritable(dir)) return NotOpened(error, EACCES);
    }
    if (Refused(FileOp::kOpen, path, error)) return -1;
    const int fd =
        open(native.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return NotOpened(error, errno);
    if (fstat(fd, &st) != 0) return NotKept(fd, error, errno);
    if (!S_ISREG(st.st_mode)) return NotKept(fd, error, EINVAL);
    if (!OwnerWritable(st)) return NotKept(fd, error, EACCES);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) result = LockedFileOpen::kHeldElsewhere;
        return NotKept(fd, error, errno);
    }
    result = LockedFileOpen::kOpened;
    return fd;
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

void LockedFile::Close()
{
    if (_handle >= 0) close(Fd(_handle));
    _handle = -1;
}

bool LockedFile::held() const
{
    return _handle >= 0;
}

bool LockedFile::Reopen(bool create, LockedFileOpen* result, OsError* error)
{
    LockedFileOpen ignored;
    Close();
    const int fd = OpenLocked(_path, NativePath(_path), create, result != nullptr ? *result : ignored, error);
    if (fd < 0) return false;
    _handle = fd;
    return true;
}

bool LockedFile::ReadAll(std::string& bytes, OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    try {
        struct stat st;
        if (fstat(Fd(_handle), &st) != 0) return Failed(error, errno);
        if (st.st_size >= kMaxReadable) return Failed(error, EFBIG);
        bytes.clear();
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (off_t offset = 0;;) {
            const ssize_t n = pread(Fd(_handle), buffer, sizeof buffer, offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Failed(error, errno);
            }
            if (n == 0) return true;
            if (offset + n >= kMaxReadable) return Failed(error, EFBIG);
            bytes.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool LockedFile::ReadAt(uint64_t offset, size_t size, std::string& bytes, OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    if (offset > static_cast<uint64_t>(kMaxReadable)) return Failed(error, EFBIG);
    try {
        bytes.assign(size, '\0');
        size_t done = 0;
        while (done < size) {
            const ssize_t n =
                pread(Fd(_handle), &bytes[done], size - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return Failed(error, errno);
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
        return true;
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool LockedFile::WriteAt(uint64_t offset, std::string_view bytes, OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    if (offset > static_cast<uint64_t>(kMaxReadable)) return Failed(error, EFBIG);
    if (Refused(FileOp::kWrite, _path, error)) return false;
    return PwriteAll(Fd(_handle), bytes.data(), bytes.size(), static_cast<off_t>(offset), error);
}

bool LockedFile::Truncate(uint64_t size, OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    if (size > static_cast<uint64_t>(kMaxReadable)) return Failed(error, EFBIG);
    if (Refused(FileOp::kTruncate, _path, error)) return false;
    return ftruncate(Fd(_handle), static_cast<off_t>(size)) == 0 || Failed(error, errno);
}

bool LockedFile::Flush(OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    if (Refused(FileOp::kFlush, _path, error)) return false;
    return fdatasync(Fd(_handle)) == 0 || Failed(error, errno);
}

bool LockedFile::OpenStamp(FileStamp& stamp, OsError* error) const
{
    if (!held()) return Failed(error, EBADF);
    struct stat st;
    if (fstat(Fd(_handle), &st) != 0) return Failed(error, errno);
    ToStamp(st, stamp);
    return true;
}

bool LockedFile::PathStamp(FileStamp& stamp, OsError* error) const
{
    try {
        struct stat st;
        if (lstat(NativePath(_path).c_str(), &st) != 0) return Failed(error, errno);
        ToStamp(st, stamp);
        return true;
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool LockedFile::Replace(std::string_view bytes, OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    try {
        const std::string native = NativePath(_path);
        struct stat old;
        if (fstat(Fd(_handle), &old) != 0) return Failed(error, errno);
        if (Refused(FileOp::kOpen, _path, error)) return false;
        std::string temp;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp = ParentOf(native) + "/." + NameOf(native) + "." + std::to_string(getpid()) + "-" +
                   std::to_string(g_tempCounter++) + ".tmp";
            fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd < 0 && errno != EEXIST) return Failed(error, errno);
        }
        if (fd < 0) return Failed(error, EEXIST);
        // Taken before the rename, so that the new file is never there unlocked.
        const auto step = [error](bool done) { return done || Failed(error, errno); };
        bool ok = step(flock(fd, LOCK_EX | LOCK_NB) == 0) && step(fchmod(fd, old.st_mode & 07777) == 0);
        ok = ok && !Refused(FileOp::kWrite, _path, error) &&
             PwriteAll(fd, bytes.data(), bytes.size(), 0, error);
        ok = ok && !Refused(FileOp::kFlush, _path, error) && step(fdatasync(fd) == 0);
        ok = ok && !Refused(FileOp::kRename, _path, error) && step(rename(temp.c_str(), native.c_str()) == 0);
        if (!ok) {
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        const int dir = open(ParentOf(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        Close();
        _handle = fd;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int RemoveLeftoverTemporaries(const std::u16string& path)
{
    try {
        const std::string native = NativePath(path);
        const std::string prefix = "." + NameOf(native) + ".";
        const std::string suffix = ".tmp";
        DIR* dir = opendir(ParentOf(native).c_str());
        if (dir == nullptr) return 0;
        int removed = 0;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string leftover = ParentOf(native) + "/" + name;
            struct stat st;
            if (lstat(leftover.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (!Refused(FileOp::kDelete, path, nullptr) && unlink(leftover.c_str()) == 0) ++removed;
        }
        closedir(dir);
        return removed;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace orv::platform
