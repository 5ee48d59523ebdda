#include "sandbox/floor_io.h"

#include "platform/win32/windows_include.h"

namespace sandbox {
namespace {

HANDLE H(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// The cheapest way to write at an offset under Wine, which answers a write given an OVERLAPPED offset with
// a round trip to its server of its own.
bool WriteAll(HANDLE handle, const char* p, size_t size, uint64_t offset, bool positioned)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (positioned && !SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) return false;
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, p, static_cast<DWORD>(size), &written, nullptr) || written == 0) return false;
        p += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool InPlaceFile::Open(const std::filesystem::path& file)
{
    Close();
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    _handle = reinterpret_cast<intptr_t>(handle);
    return true;
}

void InPlaceFile::Close()
{
    if (_handle != -1) CloseHandle(H(_handle));
    _handle = -1;
}

bool InPlaceFile::WriteAt(uint64_t offset, const std::string& bytes)
{
    return _handle != -1 && WriteAll(H(_handle), bytes.data(), bytes.size(), offset, true);
}

bool InPlaceFile::Flush()
{
    return _handle != -1 && FlushFileBuffers(H(_handle)) != 0;
}

bool WriteNewFile(const std::filesystem::path& file, const std::string& bytes)
{
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool written = WriteAll(handle, bytes.data(), bytes.size(), 0, false);
    return CloseHandle(handle) != 0 && written;
}

bool DeleteFileAt(const std::filesystem::path& file)
{
    return DeleteFileW(file.c_str()) != 0;
}

}  // namespace sandbox
