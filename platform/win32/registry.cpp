#include "platform/registry.h"

#include "platform/win32/scoped_handle.h"
#include "platform/win32/windows_include.h"

namespace orv::platform {

RegistryQuery QueryRegistryValue(uint32_t root, const std::u16string& subKey, const std::u16string& valueName,
                                 uint32_t viewFlag, void* buffer, uint32_t capacity)
{
    RegistryQuery result;
    // Predefined keys are sign-extended 32-bit values, as <winreg.h> spells them.
    HKEY rootKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
    win32::ScopedKey key;
    LONG rc = RegOpenKeyExW(rootKey, reinterpret_cast<LPCWSTR>(subKey.c_str()), 0, KEY_QUERY_VALUE | viewFlag,
                            key.receive());
    if (rc != ERROR_SUCCESS) {
        result.error = rc;
        return result;
    }
    DWORD type = 0;
    DWORD size = capacity;
    rc = RegQueryValueExW(key.get(), reinterpret_cast<LPCWSTR>(valueName.c_str()), nullptr, &type,
                          static_cast<BYTE*>(buffer), &size);
    result.error = rc;
    if (rc == ERROR_SUCCESS) {
        result.type = type;
        result.size = size;
    } else if (rc == ERROR_MORE_DATA) {
        result.size = size;
    }
    return result;
}

}  // namespace orv::platform
