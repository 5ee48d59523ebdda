#include "platform/fs.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_io.h"
#include "platform/posix/native_path.h"
#include "platform/posix/scoped_handle.h"
#include "platform/posix_settings.h"

namespace orv::platform {
namespace {

using posix::NativePath;
using posix::ParentOf;
using posix::WriteAll;

bool OwnerWritable(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) != 0;
}

// A directory without its owner write bit refuses to gain, lose or rename entries (EACCES, as the
// kernel refuses others). When the parent cannot be examined the system call that follows reports the
// failure.
bool ParentAllowsChanges(const std::string& path, OsError* error)
{
    struct stat st;
    if (path.empty() || posix::Stat(ParentOf(path).c_str(), &st) != 0) return true;
    return !S_ISDIR(st.st_mode) || OwnerWritable(st) || Failed(error, EACCES);
}

// Without kernel support for RENAME_NOREPLACE: a hard link fails on an existing name, which keeps a
// file's move atomic; a directory is only checked first.
bool MoveWithoutReplaceFallback(const std::string& from, const std::string& to, bool isDirectory,
                                OsError* error)
{
    if (!isDirectory) {
        if (posix::Link(from.c_str(), to.c_str()) != 0) return Failed(error, errno);
        if (posix::Unlink(from.c_str()) != 0) {
            const uint32_t code = errno;
            posix::Unlink(to.c_str());
            return Failed(error, code);
        }
        return true;
    }
    struct stat st;
    if (posix::Lstat(to.c_str(), &st) == 0) return Failed(error, EEXIST);
    return posix::Rename(from.c_str(), to.c_str()) == 0 || Failed(error, errno);
}

// Appends one full native path to the pending-deletion list.
bool AppendPendingDeletion(std::string full, OsError* error)
{
    if (full.empty() || full.find('\n') != std::string::npos) return Failed(error, EINVAL);
    full += '\n';

    const std::string list = PendingDeletionListSetting();
    std::error_code ec;
    auto dir = std::filesystem::path(list).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);

    int fd = posix::Open(list.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Failed(error, errno);
    // One write per line: appends of other writers cannot land inside it.
    bool ok = WriteAll(fd, full, -1, error);
    if (close(fd) != 0 && ok) ok = Failed(error, errno);
    return ok;
}

// The full, lexically normalised form of a path, as MoveFileExW records it.
std::string FullPath(const std::string& native)
{
    std::filesystem::path p(native);
    if (p.is_relative()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (ec) return std::string();
        p = cwd / p;
    }
    std::string full = p.lexically_normal().string();
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

}  // namespace

bool NamesDifferInCase()
{
    return true;
}

bool PathHasAttributes(const std::u16string& path)
{
    try {
        struct stat st;
        return posix::Stat(NativePath(path).c_str(), &st) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PathIsDirectory(const std::u16string& path)
{
    try {
        struct stat st;
        return posix::Stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool DeleteFileAt(const std::u16string& path, OsError* error)
{
    try {
        std::string native = NativePath(path);
        struct stat st;
        if (posix::Lstat(native.c_str(), &st) != 0) return Failed(error, errno);
        if (S_ISDIR(st.st_mode)) return Failed(error, EISDIR);
        // A symbolic link carries no attribute of its own; removing it leaves the target alone.
        if (!S_ISLNK(st.st_mode) && !OwnerWritable(st)) return Failed(error, EACCES);
        if (!ParentAllowsChanges(native, error)) return false;
        return posix::Unlink(native.c_str()) == 0 || Failed(error, errno);
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool RemoveEmptyDirectory(const std::u16string& path, OsError* error)
{
    try {
        std::string native = NativePath(path);
        struct stat st;
        if (posix::Lstat(native.c_str(), &st) != 0) return Failed(error, errno);
        if (!S_ISDIR(st.st_mode)) return Failed(error, ENOTDIR);
        if (!ParentAllowsChanges(native, error)) return false;
        return posix::Rmdir(native.c_str()) == 0 || Failed(error, errno);
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool MovePath(const std::u16string& from, const std::u16string& to, OsError* error)
{
    try {
        std::string src = NativePath(from);
        std::string dst = NativePath(to);
        struct stat st;
        if (posix::Lstat(src.c_str(), &st) != 0) return Failed(error, errno);
        // MoveFileW succeeds when a path is moved to its own name.
        if (FullPath(src) == FullPath(dst)) return true;
        if (!ParentAllowsChanges(src, error) || !ParentAllowsChanges(dst, error)) return false;
        if (posix::RenameAt2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS) return Failed(error, errno);
        return MoveWithoutReplaceFallback(src, dst, S_ISDIR(st.st_mode), error);
    } catch (const std::exception&) {
        return Failed(error, ENOMEM);
    }
}

bool SetNormalAttributes(const std::u16string& path, OsError* error)
{
    try {
        std::string native = NativePath(path);
        struct stat st;
        if (posix::Stat(native.c_str(), &st) != 0) return Failed(error, errno);
        return chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 || Failed(error, errno);
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool ScheduleDeletionAtRestart(const std::u16string& path, OsError* error)
{
    try {
        return AppendPendingDeletion(FullPath(NativePath(path)), error);
    } catch (const std::exception&) {
        return Failed(error, ENOMEM);
    }
}

bool CreateOneDirectory(const std::u16string& path, OsError* error)
{
    try {
        std::string native = NativePath(path);
        if (native.empty()) return Failed(error, ENOENT);
        if (!ParentAllowsChanges(native, error)) return false;
        return mkdir(native.c_str(), 0777) == 0 || Failed(error, errno);
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

namespace {

// Writes a new file in one step where the system can: the bytes go into an unnamed file of the directory,
// which is then linked under its name, the link failing on a name in use as O_EXCL does. Nobody ever sees
// a part-written file and a failed write leaves nothing behind. It also keeps the inode's allocation out
// of the directory's lock: on ext4 without a journal that allocation scans past the group's recently
// deleted inodes, and deletions in the same directory waited for it (measured beside a stream of
// creates: an unlink took 150-290 us, 10-14 us this way). nullopt when the unnamed file cannot be made or
// linked (no O_TMPFILE on this file system, no /proc): the caller then creates the file by its name.
std::optional<NewFileResult> WriteUnnamedThenLink(const std::string& native, const void* data, size_t size,
                                                  OsError* error)
{
    // Without /proc nothing can be linked: found once, so that later files are not written twice.
    static std::atomic<bool> noProc{false};
    if (native.empty() || native.back() == '/' || noProc) return std::nullopt;
    posix::ScopedFd fd(posix::Open(ParentOf(native).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::nullopt;
    if (!WriteAll(fd.get(), std::string_view(static_cast<const char*>(data), size), -1, error))
        return NewFileResult::Failed;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (posix::LinkAt(AT_FDCWD, self.c_str(), AT_FDCWD, native.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (fd.Close()) return NewFileResult::Written;
        Failed(error, errno);
        posix::Unlink(native.c_str());
        return NewFileResult::Failed;
    }
    if (errno != EEXIST) {
        if (errno == ENOENT && posix::Access("/proc/self/fd", F_OK) != 0) noProc = true;
        return std::nullopt;
    }
    Failed(error, EEXIST);
    return NewFileResult::AlreadyExists;
}

NewFileResult WriteFileIn(const std::u16string& path, const void* data, size_t size, bool createNew,
                          OsError* error)
{
    try {
        std::string native = NativePath(path);
        struct stat st;
        if (posix::Stat(native.c_str(), &st) == 0) {
            if (createNew) {
                Failed(error, EEXIST);
                return NewFileResult::AlreadyExists;
            }
            if (S_ISREG(st.st_mode) && !OwnerWritable(st)) {
                Failed(error, EACCES);
                return NewFileResult::Failed;
            }
        } else if (!ParentAllowsChanges(native, error)) {
            return NewFileResult::Failed;
        }
        if (createNew) {
            if (auto written = WriteUnnamedThenLink(native, data, size, error)) return *written;
        }
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (createNew ? O_EXCL : O_TRUNC);
        int fd = posix::Open(native.c_str(), flags, 0666);
        if (fd < 0) {
            Failed(error, errno);
            return createNew && errno == EEXIST ? NewFileResult::AlreadyExists : NewFileResult::Failed;
        }
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        bool ok = WriteAll(fd, std::string_view(static_cast<const char*>(data), size), -1, error);
        if (close(fd) != 0 && ok) ok = Failed(error, errno);
        if (!ok && regular) posix::Unlink(native.c_str());
        return ok ? NewFileResult::Written : NewFileResult::Failed;
    } catch (const std::bad_alloc&) {
        Failed(error, ENOMEM);
        return NewFileResult::Failed;
    }
}

}  // namespace

bool WriteWholeFile(const std::u16string& path, const void* data, size_t size, OsError* error)
{
    return WriteFileIn(path, data, size, false, error) == NewFileResult::Written;
}

NewFileResult WriteNewFile(const std::u16string& path, const void* data, size_t size, OsError* error)
{
    return WriteFileIn(path, data, size, true, error);
}

namespace {

using posix::ScopedFd;

// A handle on a directory that only names it: no read permission needed, nothing opened for I/O.
ScopedFd OpenDirectoryPath(int at, const char* path)
{
    return ScopedFd(posix::OpenAt(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the directory open as `fd` is the one open as `dirFd` or lies below it, by walking up its
// real ".." entries: no text is compared, so neither letter case nor links can mislead it.
bool IsAtOrBelow(int fd, int dirFd)
{
    struct stat target;
    struct stat st;
    if (fstat(dirFd, &target) != 0 || fstat(fd, &st) != 0) return false;
    ScopedFd current(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) return false;
    // Deeper than any path the kernel resolves.
    for (int depth = 0; depth <= PATH_MAX / 2; ++depth) {
        if (SameInode(st, target)) return true;
        ScopedFd up = OpenDirectoryPath(current.get(), "..");
        struct stat upSt;
        if (!up.valid() || fstat(up.get(), &upSt) != 0 || SameInode(upSt, st)) return false;
        current = std::move(up);
        st = upSt;
    }
    return false;
}

// An entry as a directory handle and a name in it: every operation on the entry goes through the
// handle, so that what was checked is what is changed, whatever is renamed or linked meanwhile.
struct EntryAt {
    ScopedFd parent;
    std::string name;
};

// The entry `path` names, when it lies below `dir` (see FindEntryBelow). Otherwise nullopt, and
// `error` says why: EINVAL for a path without a last name, EACCES for an entry outside `dir`, else the
// code of the directory that could not be opened.
std::optional<EntryAt> OpenEntryBelow(const std::u16string& dir, const std::u16string& path, OsError* error)
{
    const std::string native = NativePath(path);
    const std::string nativeDir = NativePath(dir);
    if (native.empty() || nativeDir.empty() || native.back() == '/') {
        Failed(error, EINVAL);
        return std::nullopt;
    }
    const size_t slash = native.rfind('/');
    EntryAt entry;
    entry.name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (entry.name == "." || entry.name == "..") {
        Failed(error, EINVAL);
        return std::nullopt;
    }
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    entry.parent = OpenDirectoryPath(AT_FDCWD, parent.c_str());
    if (!entry.parent.valid()) {
        Failed(error, errno);
        return std::nullopt;
    }
    // An entry of `dir` itself, its directory spelt as `dir` is: the one opening is both, whatever the
    // path leads through, and nothing is left to compare.
    std::string_view dirText = nativeDir;
    while (dirText.size() > 1 && dirText.back() == '/')
        dirText.remove_suffix(1);
    if (parent == dirText) return entry;
    const ScopedFd dirFd = OpenDirectoryPath(AT_FDCWD, nativeDir.c_str());
    if (!dirFd.valid()) {
        Failed(error, errno);
        return std::nullopt;
    }
    if (!IsAtOrBelow(entry.parent.get(), dirFd.get())) {
        Failed(error, EACCES);
        return std::nullopt;
    }
    return entry;
}

// The entry's own status, a link not followed; false when it is missing or cannot be examined.
bool EntryStatus(const EntryAt& entry, struct stat& st, OsError* error)
{
    return posix::StatAt(entry.parent.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           Failed(error, errno);
}

EntryBelow KindOf(const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) return EntryBelow::kLink;
    return S_ISDIR(st.st_mode) ? EntryBelow::kDirectory : EntryBelow::kFile;
}

bool EntryParentAllowsChanges(const EntryAt& entry, OsError* error)
{
    struct stat st;
    if (fstat(entry.parent.get(), &st) != 0) return Failed(error, errno);
    return OwnerWritable(st) || Failed(error, EACCES);
}

// The real path of an open directory; empty when it cannot be told (no /proc, or the directory is no
// longer where that path leads: ENOENT).
std::string RealPathOf(int fd, OsError* error)
{
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = posix::ReadLink(link.c_str(), buffer, PATH_MAX);
    if (n <= 0 || buffer[0] != '/') {
        Failed(error, n < 0 ? errno : ENOENT);
        return std::string();
    }
    std::string real(buffer, static_cast<size_t>(n));
    struct stat atPath;
    struct stat opened;
    if (posix::Stat(real.c_str(), &atPath) != 0 || fstat(fd, &opened) != 0 || !SameInode(atPath, opened)) {
        Failed(error, ENOENT);
        return std::string();
    }
    return real;
}

}  // namespace

EntryBelow FindEntryBelow(const std::u16string& dir, const std::u16string& path)
{
    try {
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, nullptr);
        if (!entry) return EntryBelow::kNotBelow;
        struct stat st;
        if (!EntryStatus(*entry, st, nullptr)) {
            return errno == ENOENT ? EntryBelow::kMissing : EntryBelow::kNotBelow;
        }
        return KindOf(st);
    } catch (const std::bad_alloc&) {
        return EntryBelow::kNotBelow;
    }
}

bool RemoveEntryBelow(const std::u16string& dir, const std::u16string& path, EntryBelow& found,
                      OsError* error)
{
    found = EntryBelow::kNotBelow;
    try {
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, error);
        if (!entry) return false;
        struct stat st;
        if (!EntryStatus(*entry, st, nullptr)) {
            const int code = errno;
            if (code == ENOENT) found = EntryBelow::kMissing;
            return Failed(error, static_cast<uint32_t>(code));
        }
        found = KindOf(st);
        if (!EntryParentAllowsChanges(*entry, error)) return false;
        if (S_ISDIR(st.st_mode)) {
            return posix::UnlinkAt(entry->parent.get(), entry->name.c_str(), AT_REMOVEDIR) == 0 ||
                   Failed(error, errno);
        }
        if (!S_ISLNK(st.st_mode) && !OwnerWritable(st)) return Failed(error, EACCES);
        return posix::UnlinkAt(entry->parent.get(), entry->name.c_str(), 0) == 0 || Failed(error, errno);
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool RemoveEntryBelow(const std::u16string& dir, const std::u16string& path, OsError* error)
{
    EntryBelow found;
    return RemoveEntryBelow(dir, path, found, error);
}

bool RenameEntryBelow(const std::u16string& dir, const std::u16string& path, const std::u16string& newName,
                      OsError* error)
{
    try {
        const std::string to = NativePath(newName);
        if (to.empty() || to == "." || to == ".." || to.find('/') != std::string::npos) {
            return Failed(error, EINVAL);
        }
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, error);
        struct stat st;
        if (!entry || !EntryStatus(*entry, st, error) || !EntryParentAllowsChanges(*entry, error)) {
            return false;
        }
        const int at = entry->parent.get();
        const char* from = entry->name.c_str();
        if (posix::RenameAt2(at, from, at, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return Failed(error, errno);
        // As MoveWithoutReplaceFallback; linkat does not follow a link it is given.
        if (!S_ISDIR(st.st_mode)) {
            if (posix::LinkAt(at, from, at, to.c_str(), 0) != 0) return Failed(error, errno);
            if (posix::UnlinkAt(at, from, 0) != 0) {
                const uint32_t code = errno;
                posix::UnlinkAt(at, to.c_str(), 0);
                return Failed(error, code);
            }
            return true;
        }
        struct stat existing;
        if (posix::StatAt(at, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return Failed(error, EEXIST);
        return posix::RenameAt(at, from, at, to.c_str()) == 0 || Failed(error, errno);
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool SetNormalAttributesBelow(const std::u16string& dir, const std::u16string& path, OsError* error)
{
    try {
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, error);
        struct stat st;
        if (!entry || !EntryStatus(*entry, st, error)) return false;
        if (S_ISLNK(st.st_mode)) return true;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Failed(error, EINVAL);
        // O_NOFOLLOW: an entry replaced by a link since is not opened; O_NONBLOCK: nor waited on.
        const int flags =
            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
        const ScopedFd fd(posix::OpenAt(entry->parent.get(), entry->name.c_str(), flags));
        if (!fd.valid() || fstat(fd.get(), &st) != 0) return Failed(error, errno);
        if (S_ISREG(st.st_mode) && st.st_nlink > 1) return Failed(error, EACCES);
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Failed(error, EINVAL);
        return fchmod(fd.get(), (st.st_mode & 07777) | S_IWUSR) == 0 || Failed(error, errno);
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool ScheduleDeletionAtRestartBelow(const std::u16string& dir, const std::u16string& path, OsError* error)
{
    try {
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, error);
        if (!entry) return false;
        const std::string parent = RealPathOf(entry->parent.get(), error);
        if (parent.empty()) return false;
        return AppendPendingDeletion(parent == "/" ? "/" + entry->name : parent + "/" + entry->name, error);
    } catch (const std::exception&) {
        return Failed(error, ENOMEM);
    }
}

}  // namespace orv::platform
