#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sandbox/floor_io.h"

namespace sandbox {
namespace {

bool WriteAll(int fd, const char* p, size_t size, off_t offset, bool positioned)
{
    while (size > 0) {
        const ssize_t n = positioned ? pwrite(fd, p, size, offset) : write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

bool InPlaceFile::Open(const std::filesystem::path& file)
{
    Close();
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    _handle = fd;
    return true;
}

void InPlaceFile::Close()
{
    if (_handle >= 0) close(static_cast<int>(_handle));
    _handle = -1;
}

bool InPlaceFile::WriteAt(uint64_t offset, const std::string& bytes)
{
    return _handle >= 0 &&
           WriteAll(static_cast<int>(_handle), bytes.data(), bytes.size(), static_cast<off_t>(offset), true);
}

bool InPlaceFile::Flush()
{
    return _handle >= 0 && fdatasync(static_cast<int>(_handle)) == 0;
}

bool WriteNewFile(const std::filesystem::path& file, const std::string& bytes)
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes.data(), bytes.size(), 0, false);
    return close(fd) == 0 && written;
}

bool DeleteFileAt(const std::filesystem::path& file)
{
    return unlink(file.c_str()) == 0;
}

}  // namespace sandbox
