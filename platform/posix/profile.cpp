#include "platform/profile.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/posix/native_io.h"
#include "platform/posix/native_path.h"
#include "platform/posix/scoped_handle.h"
#include "platform/profile_text.h"

namespace orv::platform {
namespace {

using posix::ParentOf;
using posix::ScopedFd;
using posix::WriteAll;

// How CreateFileW(OPEN_EXISTING) would see the path: missing is ERROR_FILE_NOT_FOUND only, a file
// absent from an existing directory; everything else that stops the open (a missing directory, a
// directory, a device, a read-only file when writing) makes the file unreachable.
enum class FileState { kPresent, kMissing, kUnreachable };

struct FileContents {
    FileState state = FileState::kUnreachable;
    uint32_t error = 0;  // why the file is unreachable
    std::string bytes;
    struct stat st { };
};

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return posix::Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Read-only as FILE_ATTRIBUTE_READONLY is mapped: the owner's write bit alone decides, also for root.
bool OwnerWritable(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) != 0;
}

bool ReadAll(int fd, std::string& out)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;  // errno tells why
        }
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

FileContents Unreachable(FileContents file, uint32_t code)
{
    file.error = code;
    return file;
}

FileContents Load(const std::string& path, bool forWriting)
{
    FileContents file;
    if (path.empty()) return Unreachable(std::move(file), ENOENT);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is rejected below.
    ScopedFd fd(posix::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const uint32_t code = errno;
        if (code == ENOENT && IsDirectory(ParentOf(path))) file.state = FileState::kMissing;
        return Unreachable(std::move(file), code);
    }
    if (fstat(fd.get(), &file.st) != 0) return Unreachable(std::move(file), errno);
    if (S_ISDIR(file.st.st_mode)) return Unreachable(std::move(file), EISDIR);
    if (!S_ISREG(file.st.st_mode)) return Unreachable(std::move(file), EINVAL);
    if (forWriting && !OwnerWritable(file.st)) return Unreachable(std::move(file), EACCES);
    if (file.st.st_size > 0) file.bytes.reserve(static_cast<size_t>(file.st.st_size));
    if (!ReadAll(fd.get(), file.bytes)) return Unreachable(std::move(file), errno);
    file.state = FileState::kPresent;
    return file;
}

// Durability of the rename itself; the file is already whole either way.
void SyncDirectory(const std::string& dir)
{
    ScopedFd fd(posix::Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) posix::Fsync(fd.get());
}

std::atomic<unsigned> g_tempCounter{0};

// One write at a time in this process, as kernel32 serialises its profile calls: two threads changing
// different keys of one file must both be seen afterwards.
std::mutex g_writeLock;

// Writes `bytes` to a new file beside `path`, flushes it to the disk and renames it over `path`.
// `existing` (null for a new file) gives the owner and permission bits to keep.
bool ReplaceFile(const std::string& path, const std::string& bytes, const struct stat* existing,
                 OsError* error)
{
    const std::string dir = ParentOf(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = dir + "/." + name + "." + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter++) +
               ".tmp";
        raw = posix::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) return Failed(error, errno);
    }
    if (raw < 0) return Failed(error, EEXIST);
    ScopedFd fd(raw);

    const auto step = [error](bool done) { return done || Failed(error, errno); };
    bool ok = true;
    if (existing != nullptr) {
        // Ownership only matters (and only works) for root; a failure there keeps the writer as owner.
        if (fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) { }
        ok = step(fchmod(fd.get(), existing->st_mode & 07777) == 0);
    }
    ok = ok && WriteAll(fd.get(), bytes, -1, error) && step(posix::Fsync(fd.get()) == 0);
    if (!fd.Close() && ok) ok = Failed(error, errno);
    ok = ok && step(posix::Rename(temp.c_str(), path.c_str()) == 0);
    if (!ok) {
        posix::Unlink(temp.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

bool RefusedArgument(const char16_t* text)
{
    return text != nullptr && ini::HasLineBreak(text);
}

}  // namespace

uint32_t ReadIniString(const std::u16string& file, const char16_t* section, const char16_t* key,
                       const char16_t* def, char16_t* out, uint32_t size)
{
    if (out == nullptr || size == 0) return 0;
    try {
        const FileContents contents = Load(posix::NativePath(file), false);
        if (contents.state == FileState::kUnreachable) {
            return ini::GetString(nullptr, section, key, def, out, size);
        }
        std::optional<ini::DecodedText> decoded = ini::DecodedText{};
        if (contents.state == FileState::kPresent) decoded = ini::Decode(contents.bytes, kCodePageAnsi);
        if (!decoded) return ini::GetString(nullptr, section, key, def, out, size);
        return ini::GetStringInText(decoded->text, section, key, def, out, size);
    } catch (const std::bad_alloc&) {
        return ini::GetString(nullptr, section, key, def, out, size);
    }
}

bool WriteIniString(const std::u16string& file, const char16_t* section, const char16_t* key,
                    const char16_t* value, OsError* error)
{
    if (section == nullptr) return Failed(error, EINVAL);
    if (RefusedArgument(section) || RefusedArgument(key) || RefusedArgument(value)) {
        return Failed(error, EINVAL);
    }
    try {
        const std::string path = posix::NativePath(file);
        const std::lock_guard<std::mutex> guard(g_writeLock);
        const FileContents contents = Load(path, true);
        if (contents.state == FileState::kUnreachable) return Failed(error, contents.error);
        const bool present = contents.state == FileState::kPresent;
        const std::optional<ini::Edited> edited =
            ini::EditFile(present ? &contents.bytes : nullptr, section, key, value, kCodePageAnsi);
        if (!edited) return Failed(error, EINVAL);
        if (!edited->changed) return true;
        struct stat dir;
        if (posix::Stat(ParentOf(path).c_str(), &dir) != 0) return Failed(error, errno);
        if (!OwnerWritable(dir)) return Failed(error, EACCES);
        return ReplaceFile(path, edited->bytes, present ? &contents.st : nullptr, error);
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

}  // namespace orv::platform
