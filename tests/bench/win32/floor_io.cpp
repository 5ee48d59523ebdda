#include "tests/bench/floor_io.h"

#include "platform/win32/windows_include.h"

namespace orv::bench {
namespace {

HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool WriteAll(HANDLE handle, const char* p, size_t size, uint64_t offset, bool positioned)
{
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(handle, p, static_cast<DWORD>(size), &written, positioned ? &at : nullptr) || written == 0)
            return false;
        p += written;
        size -= written;
        offset += written;
    }
    return true;
}

}  // namespace

std::unique_ptr<FloorFile> FloorFile::Open(const std::filesystem::path& path)
{
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    std::unique_ptr<FloorFile> file(new FloorFile());
    file->_handle = reinterpret_cast<intptr_t>(handle);
    return file;
}

FloorFile::~FloorFile()
{
    if (_handle != -1)
        CloseHandle(H(_handle));
}

bool FloorFile::WriteAt(uint64_t offset, std::string_view bytes)
{
    return WriteAll(H(_handle), bytes.data(), bytes.size(), offset, true);
}

bool FloorFile::Flush() { return FlushFileBuffers(H(_handle)) != 0; }

bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes)
{
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool written = WriteAll(handle, bytes.data(), bytes.size(), 0, false);
    return CloseHandle(handle) != 0 && written;
}

bool DeleteFileAt(const std::filesystem::path& path) { return DeleteFileW(path.c_str()) != 0; }

}  // namespace orv::bench
