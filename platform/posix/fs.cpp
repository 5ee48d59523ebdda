#include "platform/fs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_path.h"

namespace orv::platform {
namespace {

using posix::NativePath;

constexpr char kDefaultPendingDeletionList[] = "/var/lib/orv/pending-deletions";

bool OwnerWritable(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// The directory holding the entry that `path` names; trailing separators belong to the entry.
std::string ParentOf(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    while (slash > 0 && path[slash - 1] == '/') --slash;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A directory without its owner write bit refuses to gain, lose or rename entries. When the parent
// cannot be examined the system call that follows reports the failure.
bool ParentAllowsChanges(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(ParentOf(path).c_str(), &st) != 0) return true;
    return !S_ISDIR(st.st_mode) || OwnerWritable(st);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Without kernel support for RENAME_NOREPLACE: a hard link fails on an existing name, which keeps a
// file's move atomic; a directory is only checked first.
bool MoveWithoutReplaceFallback(const std::string& from, const std::string& to, bool isDirectory) {
    if (!isDirectory) {
        if (link(from.c_str(), to.c_str()) != 0) return false;
        if (unlink(from.c_str()) != 0) {
            unlink(to.c_str());
            return false;
        }
        return true;
    }
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

// The full, lexically normalised form of a path, as MoveFileExW records it.
std::string FullPath(const std::string& native) {
    std::filesystem::path p(native);
    if (p.is_relative()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (ec) return std::string();
        p = cwd / p;
    }
    std::string full = p.lexically_normal().string();
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

}  // namespace

bool PathHasAttributes(const std::u16string& path) {
    try {
        struct stat st;
        return stat(NativePath(path).c_str(), &st) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PathIsDirectory(const std::u16string& path) {
    try {
        struct stat st;
        return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool DeleteFileAt(const std::u16string& path) {
    try {
        std::string native = NativePath(path);
        struct stat st;
        if (lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
        // A symbolic link carries no attribute of its own; removing it leaves the target alone.
        if (!S_ISLNK(st.st_mode) && !OwnerWritable(st)) return false;
        if (!ParentAllowsChanges(native)) return false;
        return unlink(native.c_str()) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RemoveEmptyDirectory(const std::u16string& path) {
    try {
        std::string native = NativePath(path);
        struct stat st;
        if (lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        if (!ParentAllowsChanges(native)) return false;
        return rmdir(native.c_str()) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MovePath(const std::u16string& from, const std::u16string& to) {
    try {
        std::string src = NativePath(from);
        std::string dst = NativePath(to);
        struct stat st;
        if (lstat(src.c_str(), &st) != 0) return false;
        // MoveFileW succeeds when a path is moved to its own name.
        if (FullPath(src) == FullPath(dst)) return true;
        if (!ParentAllowsChanges(src) || !ParentAllowsChanges(dst)) return false;
        if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        return MoveWithoutReplaceFallback(src, dst, S_ISDIR(st.st_mode));
    } catch (const std::exception&) {
        return false;
    }
}

bool SetNormalAttributes(const std::u16string& path) {
    try {
        std::string native = NativePath(path);
        struct stat st;
        if (stat(native.c_str(), &st) != 0) return false;
        return chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ScheduleDeletionAtRestart(const std::u16string& path) {
    try {
        std::string full = FullPath(NativePath(path));
        if (full.empty() || full.find('\n') != std::string::npos) return false;
        full += '\n';

        const char* env = std::getenv("ORV_PENDING_DELETIONS");
        std::string list = (env != nullptr && *env != '\0') ? env : kDefaultPendingDeletionList;
        std::error_code ec;
        auto dir = std::filesystem::path(list).parent_path();
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);

        int fd = open(list.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        // One write per line: appends of other writers cannot land inside it.
        bool ok = WriteAll(fd, full.data(), full.size());
        if (close(fd) != 0) ok = false;
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

bool CreateOneDirectory(const std::u16string& path) {
    try {
        std::string native = NativePath(path);
        if (native.empty() || !ParentAllowsChanges(native)) return false;
        return mkdir(native.c_str(), 0777) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

NewFileResult WriteFileIn(const std::u16string& path, const void* data, size_t size, bool createNew) {
    try {
        std::string native = NativePath(path);
        struct stat st;
        if (stat(native.c_str(), &st) == 0) {
            if (createNew) return NewFileResult::AlreadyExists;
            if (S_ISREG(st.st_mode) && !OwnerWritable(st)) return NewFileResult::Failed;
        } else if (!ParentAllowsChanges(native)) {
            return NewFileResult::Failed;
        }
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (createNew ? O_EXCL : O_TRUNC);
        int fd = open(native.c_str(), flags, 0666);
        if (fd < 0) return createNew && errno == EEXIST ? NewFileResult::AlreadyExists : NewFileResult::Failed;
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        bool ok = WriteAll(fd, data, size);
        if (close(fd) != 0) ok = false;
        if (!ok && regular) unlink(native.c_str());
        return ok ? NewFileResult::Written : NewFileResult::Failed;
    } catch (const std::bad_alloc&) {
        return NewFileResult::Failed;
    }
}

}  // namespace

bool WriteWholeFile(const std::u16string& path, const void* data, size_t size) {
    return WriteFileIn(path, data, size, false) == NewFileResult::Written;
}

NewFileResult WriteNewFile(const std::u16string& path, const void* data, size_t size) {
    return WriteFileIn(path, data, size, true);
}

}  // namespace orv::platform
