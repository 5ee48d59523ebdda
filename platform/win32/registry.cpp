#include "platform/registry.h"

#include "platform/win32/windows_include.h"

namespace orv::platform {
namespace {

class ScopedKey {
public:
    ScopedKey() = default;
    ~ScopedKey() {
        if (_key != nullptr) RegCloseKey(_key);
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    HKEY* receive() { return &_key; }
    HKEY get() const { return _key; }

private:
    HKEY _key = nullptr;
};

}  // namespace

RegistryQuery QueryRegistryValue(uint32_t root, const std::u16string& subKey, const std::u16string& valueName,
                                 uint32_t viewFlag, void* buffer, uint32_t capacity) {
    RegistryQuery result;
    // Predefined keys are sign-extended 32-bit values, as <winreg.h> spells them.
    HKEY rootKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
    ScopedKey key;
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
