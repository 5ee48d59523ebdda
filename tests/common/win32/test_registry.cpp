// The test registry is the real one: values under HKEY_LOCAL_MACHINE in the 32-bit view.
#include "tests/common/test_registry.h"

#include <gtest/gtest.h>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/windows_include.h"

namespace orv::test {
namespace {

constexpr char16_t kAppPathsKey[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\InterfaceLayer.exe";

const wchar_t* W(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

using orv::platform::win32::ScopedKey;

}  // namespace

void SetInstallDirValue(const std::u16string& dir)
{
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(dir.c_str()),
                               reinterpret_cast<const uint8_t*>(dir.c_str() + dir.size() + 1));
    SetRawValue(kAppPathsKey, u"Path", REG_SZ, bytes);
}

void RemoveInstallDirValue()
{
    ScopedKey key;
    LONG rc =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(kAppPathsKey), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.receive());
    if (rc == ERROR_FILE_NOT_FOUND) return;
    if (rc == ERROR_SUCCESS) rc = RegDeleteValueW(key.get(), L"Path");
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        ADD_FAILURE() << "removing the install directory value: " << rc;
}

void SetRawValue(const std::u16string& subKey, const std::u16string& name, uint32_t type,
                 const std::vector<uint8_t>& data)
{
    ScopedKey key;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.receive(), nullptr);
    if (rc != ERROR_SUCCESS) {
        ADD_FAILURE() << "RegCreateKeyExW: " << rc;
        return;
    }
    // RegSetValueExW stores a string's terminator even when the size leaves it out if the unit after
    // the data is NUL; a non-zero unit after the data keeps the stored bytes exactly `data`.
    std::vector<uint8_t> padded(data);
    padded.push_back(0xFF);
    padded.push_back(0xFF);
    rc = RegSetValueExW(key.get(), W(name), 0, type, padded.data(), static_cast<DWORD>(data.size()));
    if (rc != ERROR_SUCCESS) ADD_FAILURE() << "RegSetValueExW: " << rc;
}

void RemoveKey(const std::u16string& subKey)
{
    {
        ScopedKey key;
        LONG rc =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(subKey), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, key.receive());
        if (rc == ERROR_FILE_NOT_FOUND) return;
        if (rc == ERROR_SUCCESS) rc = RegDeleteTreeW(key.get(), nullptr);
        if (rc != ERROR_SUCCESS) {
            ADD_FAILURE() << "emptying the key: " << rc;
            return;
        }
    }
    LONG rc = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(subKey), KEY_WOW64_32KEY, 0);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) ADD_FAILURE() << "RegDeleteKeyExW: " << rc;
}

}  // namespace orv::test
