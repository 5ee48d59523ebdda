#include "tests/bench/floor_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orv::bench {
namespace {

bool WriteAll(int fd, const char* p, size_t size, off_t offset, bool positioned)
{
    while (size > 0) {
        const ssize_t n = positioned ? pwrite(fd, p, size, offset) : write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

std::unique_ptr<FloorFile> FloorFile::Open(const std::filesystem::path& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<FloorFile> file(new FloorFile());
    file->_handle = fd;
    return file;
}

FloorFile::~FloorFile()
{
    if (_handle >= 0)
        close(static_cast<int>(_handle));
}

bool FloorFile::WriteAt(uint64_t offset, std::string_view bytes)
{
    return WriteAll(static_cast<int>(_handle), bytes.data(), bytes.size(), static_cast<off_t>(offset), true);
}

bool FloorFile::Flush() { return fdatasync(static_cast<int>(_handle)) == 0; }

bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes.data(), bytes.size(), 0, false);
    return close(fd) == 0 && written;
}

bool DeleteFileAt(const std::filesystem::path& path) { return unlink(path.c_str()) == 0; }

}  // namespace orv::bench
