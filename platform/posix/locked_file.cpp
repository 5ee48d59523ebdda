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
#include "platform/posix/native_path.h"

namespace orv::platform {
namespace {

using posix::NativePath;

constexpr off_t kMaxReadable = 0x7FFFFFFF;

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// A fault the hook chose: the operation fails with its code, as the system call would have.
bool Refused(FileOp op, const std::u16string& path) {
    const uint32_t fault = FileOpFault(op, path);
    if (fault == 0) return false;
    errno = static_cast<int>(fault);
    return true;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OwnerWritable(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

void ToStamp(const struct stat& st, FileStamp& stamp) {
    stamp.volume = static_cast<uint64_t>(st.st_dev);
    stamp.id = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool PwriteAll(int fd, const char* p, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Opens and locks the file at `native`: a link is never followed (the file must be the one the path
// names, not something a link points to elsewhere), and only a regular file with its owner write bit will
// do. A directory without its owner write bit refuses a new file in it.
int OpenLocked(const std::u16string& path, const std::string& native, bool create, LockedFileOpen& result) {
    result = LockedFileOpen::kFailed;
    if (native.empty()) return -1;
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        struct stat dir;
        if (errno != ENOENT || stat(ParentOf(native).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return -1;
        if (!create) {
            result = LockedFileOpen::kMissing;
            return -1;
        }
        if (!OwnerWritable(dir)) return -1;
    }
    if (Refused(FileOp::kOpen, path)) return -1;
    const int fd = open(native.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !OwnerWritable(st)) {
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) result = LockedFileOpen::kHeldElsewhere;
        close(fd);
        return -1;
    }
    result = LockedFileOpen::kOpened;
    return fd;
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

void LockedFile::Close() {
    if (_handle >= 0) close(Fd(_handle));
    _handle = -1;
}

bool LockedFile::held() const { return _handle >= 0; }

bool LockedFile::Reopen(bool create, LockedFileOpen* result) {
    LockedFileOpen ignored;
    Close();
    const int fd = OpenLocked(_path, NativePath(_path), create, result != nullptr ? *result : ignored);
    if (fd < 0) return false;
    _handle = fd;
    return true;
}

bool LockedFile::ReadAll(std::string& bytes) {
    if (!held()) return false;
    try {
        struct stat st;
        if (fstat(Fd(_handle), &st) != 0 || st.st_size >= kMaxReadable) return false;
        bytes.clear();
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (off_t offset = 0;;) {
            const ssize_t n = pread(Fd(_handle), buffer, sizeof buffer, offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) return true;
            if (offset + n >= kMaxReadable) return false;
            bytes.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LockedFile::ReadAt(uint64_t offset, size_t size, std::string& bytes) {
    if (!held() || offset > static_cast<uint64_t>(kMaxReadable)) return false;
    try {
        bytes.assign(size, '\0');
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(Fd(_handle), &bytes[done], size - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LockedFile::WriteAt(uint64_t offset, std::string_view bytes) {
    if (!held() || offset > static_cast<uint64_t>(kMaxReadable)) return false;
    if (Refused(FileOp::kWrite, _path)) return false;
    return PwriteAll(Fd(_handle), bytes.data(), bytes.size(), static_cast<off_t>(offset));
}

bool LockedFile::Truncate(uint64_t size) {
    if (!held() || size > static_cast<uint64_t>(kMaxReadable)) return false;
    if (Refused(FileOp::kTruncate, _path)) return false;
    return ftruncate(Fd(_handle), static_cast<off_t>(size)) == 0;
}

bool LockedFile::Flush() {
    if (!held() || Refused(FileOp::kFlush, _path)) return false;
    return fdatasync(Fd(_handle)) == 0;
}

bool LockedFile::OpenStamp(FileStamp& stamp) const {
    struct stat st;
    if (!held() || fstat(Fd(_handle), &st) != 0) return false;
    ToStamp(st, stamp);
    return true;
}

bool LockedFile::PathStamp(FileStamp& stamp) const {
    struct stat st;
    if (lstat(NativePath(_path).c_str(), &st) != 0) return false;
    ToStamp(st, stamp);
    return true;
}

bool LockedFile::Replace(std::string_view bytes) {
    if (!held()) return false;
    try {
        const std::string native = NativePath(_path);
        struct stat old;
        if (fstat(Fd(_handle), &old) != 0) return false;
        if (Refused(FileOp::kOpen, _path)) return false;
        std::string temp;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp = ParentOf(native) + "/." + NameOf(native) + "." + std::to_string(getpid()) + "-" +
                   std::to_string(g_tempCounter++) + ".tmp";
            fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd < 0 && errno != EEXIST) return false;
        }
        if (fd < 0) return false;
        // Taken before the rename, so that the new file is never there unlocked.
        bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && fchmod(fd, old.st_mode & 07777) == 0;
        ok = ok && !Refused(FileOp::kWrite, _path) && PwriteAll(fd, bytes.data(), bytes.size(), 0);
        ok = ok && !Refused(FileOp::kFlush, _path) && fdatasync(fd) == 0;
        ok = ok && !Refused(FileOp::kRename, _path) && rename(temp.c_str(), native.c_str()) == 0;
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

int RemoveLeftoverTemporaries(const std::u16string& path) {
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
            if (!Refused(FileOp::kDelete, path) && unlink(leftover.c_str()) == 0) ++removed;
        }
        closedir(dir);
        return removed;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace orv::platform
