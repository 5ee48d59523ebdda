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
#include "platform/posix/native_io.h"
#include "platform/posix/native_path.h"
#include "platform/posix/scoped_handle.h"

namespace orv::platform {
namespace {

using posix::NativePath;
using posix::ParentOf;
using posix::ScopedFd;
using posix::WriteAll;

constexpr off_t kMaxReadable = 0x7FFFFFFF;

// A fault the hook chose: the operation fails with its code, as the system call would have.
bool Refused(FileOp op, const std::u16string& path, OsError* error)
{
    const uint32_t fault = FileOpFault(op, path);
    if (fault == 0) return false;
    errno = static_cast<int>(fault);
    Failed(error, fault);
    return true;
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

int NotOpened(OsError* error, uint32_t code)
{
    Failed(error, code);
    return -1;
}

// Opens the file at `native`: a link is never followed (the file must be the one the path
// names, not something a link points to elsewhere), and only a regular file with its owner write bit will
// do. A directory without its owner write bit refuses a new file in it.
int OpenShared(const std::u16string& path, const std::string& native, bool create, bool writable,
               LockedFileOpen& result, OsError* error)
{
    result = LockedFileOpen::kFailed;
    if (native.empty()) return NotOpened(error, ENOENT);
    struct stat st;
    if (posix::Lstat(native.c_str(), &st) != 0) {
        if (errno != ENOENT) return NotOpened(error, errno);
        struct stat dir;
        if (posix::Stat(ParentOf(native).c_str(), &dir) != 0) return NotOpened(error, errno);
        if (!S_ISDIR(dir.st_mode)) return NotOpened(error, ENOTDIR);
        if (!create) {
            result = LockedFileOpen::kMissing;
            return NotOpened(error, ENOENT);
        }
        if (!OwnerWritable(dir)) return NotOpened(error, EACCES);
    }
    if (Refused(FileOp::kOpen, path, error)) return -1;
    const int access = writable ? O_RDWR : O_RDONLY;
    ScopedFd fd(posix::Open(native.c_str(),
                            access | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd.valid()) return NotOpened(error, errno);
    if (fstat(fd.get(), &st) != 0) return NotOpened(error, errno);
    if (!S_ISREG(st.st_mode)) return NotOpened(error, EINVAL);
    if (writable && !OwnerWritable(st)) return NotOpened(error, EACCES);
    // As the shared read (file_query.h) takes it: without its owner's read bit a file is unreadable, also
    // for root, as a denying ACL would make it on Windows.
    if (!writable && (st.st_mode & S_IRUSR) == 0) return NotOpened(error, EACCES);
    result = LockedFileOpen::kOpened;
    return fd.Release();
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

bool LockedFileHandleTraits::Close(Handle handle)
{
    return close(handle) == 0;
}

void LockedFile::Close()
{
    _handle.Close();
    _locked = false;
}

bool LockedFile::TryLock(LockKind kind, bool& heldElsewhere, OsError* error)
{
    heldElsewhere = false;
    if (!held()) return Failed(error, EBADF);
    if (posix::Flock(_handle.get(), (kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return true;
    heldElsewhere = errno == EWOULDBLOCK || errno == EINTR;
    return Failed(error, errno);
}

void LockedFile::Unlock()
{
    if (_locked && held()) posix::Flock(_handle.get(), LOCK_UN);
    _locked = false;
}

bool LockedFile::SetModified(int64_t modified, OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(modified / 1000000000);
    times[1].tv_nsec = static_cast<long>(modified % 1000000000);
    return futimens(_handle.get(), times) == 0 || Failed(error, errno);
}

bool LockedFile::PathNamesHeldFile() const
{
    struct stat open;
    struct stat named;
    return held() && fstat(_handle.get(), &open) == 0 &&
           posix::Lstat(NativePath(_path).c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool LockedFile::held() const
{
    return _handle.valid();
}

bool LockedFile::Reopen(bool create, LockedFileOpen* result, OsError* error)
{
    LockedFileOpen ignored;
    Close();
    const int fd =
        OpenShared(_path, NativePath(_path), create, _writable, result != nullptr ? *result : ignored, error);
    if (fd < 0) return false;
    _handle = Handle(fd);
    return true;
}

bool LockedFile::ReadAll(std::string& bytes, OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    try {
        struct stat st;
        if (fstat(_handle.get(), &st) != 0) return Failed(error, errno);
        if (st.st_size >= kMaxReadable) return Failed(error, EFBIG);
        bytes.clear();
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (off_t offset = 0;;) {
            const ssize_t n = pread(_handle.get(), buffer, sizeof buffer, offset);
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
                pread(_handle.get(), &bytes[done], size - done, static_cast<off_t>(offset + done));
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
    return WriteAll(_handle.get(), bytes, static_cast<off_t>(offset), error);
}

bool LockedFile::Truncate(uint64_t size, OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    if (size > static_cast<uint64_t>(kMaxReadable)) return Failed(error, EFBIG);
    if (Refused(FileOp::kTruncate, _path, error)) return false;
    return ftruncate(_handle.get(), static_cast<off_t>(size)) == 0 || Failed(error, errno);
}

bool LockedFile::Flush(OsError* error)
{
    if (!held()) return Failed(error, EBADF);
    if (Refused(FileOp::kFlush, _path, error)) return false;
    return posix::Fdatasync(_handle.get()) == 0 || Failed(error, errno);
}

bool LockedFile::OpenStamp(FileStamp& stamp, OsError* error) const
{
    NoteFsCall(FsCall::kStamp);
    if (!held()) return Failed(error, EBADF);
    struct stat st;
    if (fstat(_handle.get(), &st) != 0) return Failed(error, errno);
    ToStamp(st, stamp);
    return true;
}

bool LockedFile::PathStamp(FileStamp& stamp, OsError* error) const
{
    NoteFsCall(FsCall::kStamp);
    try {
        struct stat st;
        if (posix::Lstat(NativePath(_path).c_str(), &st) != 0) return Failed(error, errno);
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
        if (fstat(_handle.get(), &old) != 0) return Failed(error, errno);
        if (Refused(FileOp::kOpen, _path, error)) return false;
        std::string temp;
        ScopedFd fd;
        for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
            temp = ParentOf(native) + "/." + NameOf(native) + "." + std::to_string(getpid()) + "-" +
                   std::to_string(g_tempCounter++) + ".tmp";
            fd =
                ScopedFd(posix::Open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (!fd.valid() && errno != EEXIST) return Failed(error, errno);
        }
        if (!fd.valid()) return Failed(error, EEXIST);
        // Taken before the rename, so that the new file is never there unlocked.
        const auto step = [error](bool done) { return done || Failed(error, errno); };
        const int lockKind = _lockKind == LockKind::kExclusive ? LOCK_EX : LOCK_SH;
        bool ok = (!_locked || step(posix::Flock(fd.get(), lockKind | LOCK_NB) == 0)) &&
                  step(fchmod(fd.get(), old.st_mode & 07777) == 0);
        ok = ok && !Refused(FileOp::kWrite, _path, error) && WriteAll(fd.get(), bytes, 0, error);
        ok = ok && !Refused(FileOp::kFlush, _path, error) && step(posix::Fdatasync(fd.get()) == 0);
        ok = ok && !Refused(FileOp::kRename, _path, error) &&
             step(posix::Rename(temp.c_str(), native.c_str()) == 0);
        if (!ok) {
            fd.Close();
            posix::Unlink(temp.c_str());
            return false;
        }
        ScopedFd dir(posix::Open(ParentOf(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid()) posix::Fsync(dir.get());
        const bool locked = _locked;
        Close();
        _handle = Handle(fd.Release());
        _locked = locked;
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
        DIR* dir = posix::OpenDir(ParentOf(native).c_str());
        if (dir == nullptr) return 0;
        int removed = 0;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string leftover = ParentOf(native) + "/" + name;
            struct stat st;
            if (posix::Lstat(leftover.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (!Refused(FileOp::kDelete, path, nullptr) && posix::Unlink(leftover.c_str()) == 0) ++removed;
        }
        closedir(dir);
        return removed;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace orv::platform
