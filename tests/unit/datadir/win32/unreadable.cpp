#include "tests/unit/datadir/unreadable.h"

#include "platform/win32/windows_include.h"

namespace orv::test {

UnreadableWhileHeld::UnreadableWhileHeld(const std::filesystem::path& path) : _path(path)
{
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    _ok = handle != INVALID_HANDLE_VALUE;
    if (_ok) _handle = reinterpret_cast<intptr_t>(handle);
}

UnreadableWhileHeld::~UnreadableWhileHeld()
{
    if (_ok) CloseHandle(reinterpret_cast<HANDLE>(_handle));
}

}  // namespace orv::test
