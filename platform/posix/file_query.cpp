#include "platform/file_query.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_path.h"
#include "platform/posix/scoped_handle.h"

namespace orv::platform {
namespace {

constexpr uint64_t kMaxReadable = 0x7FFFFFFF;

ReadOutcome Unreadable(OsError* error, uint32_t code)
{
    Failed(error, code);
    return ReadOutcome::kUnreadable;
}

int64_t MillisecondsOf(const struct timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

using posix::ScopedFd;

bool ParentIsDirectory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool QueryFileFacts(const std::u16string& path, FileFacts& facts, OsError* error)
{
    try {
        struct stat st;
        if (stat(posix::NativePath(path).c_str(), &st) != 0) return Failed(error, errno);
        facts.directory = S_ISDIR(st.st_mode);
        facts.size = facts.directory ? 0 : static_cast<uint64_t>(st.st_size);
        facts.modifiedMs = MillisecondsOf(st.st_mtim);
        return true;
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

ReadOutcome ReadSharedFile(const std::u16string& path, std::string& bytes, OsError* error)
{
    try {
        const std::string native = posix::NativePath(path);
        if (native.empty()) return Unreadable(error, ENOENT);
        // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
        ScopedFd fd(open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) {
            const uint32_t code = errno;
            Failed(error, code);
            const bool missing = code == ENOENT && ParentIsDirectory(native);
            return missing ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
        }
        struct stat st;
        if (fstat(fd.get(), &st) != 0) return Unreadable(error, errno);
        if (S_ISDIR(st.st_mode)) return Unreadable(error, EISDIR);
        if (!S_ISREG(st.st_mode)) return Unreadable(error, EINVAL);
        if ((st.st_mode & S_IRUSR) == 0) return Unreadable(error, EACCES);
        if (static_cast<uint64_t>(st.st_size) >= kMaxReadable) return Unreadable(error, EFBIG);
        bytes.clear();
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Unreadable(error, errno);
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
            if (bytes.size() >= kMaxReadable) return Unreadable(error, EFBIG);
        }
        return ReadOutcome::kRead;
    } catch (const std::bad_alloc&) {
        return Unreadable(error, ENOMEM);
    }
}

}  // namespace orv::platform
