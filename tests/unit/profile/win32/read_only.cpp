#include "tests/unit/profile/read_only.h"

#include "platform/win32/windows_include.h"

bool MakeReadOnlyAndCheckEnforced(const std::filesystem::path& path)
{
    if (!SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) return false;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    CloseHandle(h);
    return false;
}
