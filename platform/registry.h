// Reading one registry value: open the key, query the value into the caller's buffer, close the key.
//
// The POSIX backend reads a .reg text file instead of a registry (see platform/posix/reg_file.h): the file
// named by ORV_REGISTRY_FILE, /etc/orv/registry.reg when that is unset or empty, read afresh on every
// query. It has one view; the 32-bit and 64-bit view flags change nothing.
#pragma once

#include <cstdint>
#include <string>

namespace orv::platform {

// Windows error codes a query reports.
constexpr int32_t kRegSuccess = 0;  // ERROR_SUCCESS
constexpr int32_t kRegNotFound = 2;  // ERROR_FILE_NOT_FOUND: key or value missing
constexpr int32_t kRegAccessDenied = 5;  // ERROR_ACCESS_DENIED
constexpr int32_t kRegInvalidHandle = 6;  // ERROR_INVALID_HANDLE: no such root key
constexpr int32_t kRegMoreData = 234;  // ERROR_MORE_DATA: the value does not fit the buffer

constexpr uint32_t kKeyWow64_64Key = 0x100;  // KEY_WOW64_64KEY
constexpr uint32_t kKeyWow64_32Key = 0x200;  // KEY_WOW64_32KEY

struct RegistryQuery {
    int32_t error = kRegNotFound;
    uint32_t type = 0;  // the value's registry type; set on success only
    uint32_t size = 0;  // bytes stored on success; bytes needed on kRegMoreData; else 0
};

// RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE | viewFlag), RegQueryValueExW(valueName) into `buffer`
// of `capacity` bytes, RegCloseKey. `root` is a predefined root key's handle value (0x80000000 ...
// 0x80000006). An empty value name is the key's default value. String data is copied as stored, so it
// carries a terminator only when the value was stored with one. After a failure the buffer's contents
// are undefined (Windows documents that for kRegMoreData; the POSIX backend leaves the buffer alone).
RegistryQuery QueryRegistryValue(uint32_t root, const std::u16string& subKey, const std::u16string& valueName,
                                 uint32_t viewFlag, void* buffer, uint32_t capacity);

}  // namespace orv::platform
