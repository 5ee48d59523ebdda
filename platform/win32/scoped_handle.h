// The Windows backend's handles, each owned by a ScopedHandle (platform/scoped_handle.h).
#pragma once

#include "platform/scoped_handle.h"
#include "platform/win32/windows_include.h"

namespace orv::platform::win32 {

struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static bool Close(Handle handle) { return CloseHandle(handle) != FALSE; }
};
// A handle of CreateFileW, which answers INVALID_HANDLE_VALUE (not null) when it has none.
using ScopedFile = ScopedHandle<FileHandleTraits>;

struct KeyTraits {
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static bool Close(Handle key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};
// An open registry key.
using ScopedKey = ScopedHandle<KeyTraits>;

}  // namespace orv::platform::win32
