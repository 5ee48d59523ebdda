// Registry contents written by a test itself: a .reg file named by ORV_REGISTRY_FILE on POSIX, the real
// registry under Wine. Each writer replaces what an earlier one of the same process wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::test {

// The value "Path" under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\InterfaceLayer.exe
// (the 32-bit view), as REG_SZ.
void SetInstallDirValue(const std::u16string& dir);
// Removes that value (the key may stay).
void RemoveInstallDirValue();

// A raw value under HKLM\<subKey>: `type` is the registry type (1 REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY,
// 4 REG_DWORD, 5 REG_DWORD_BIG_ENDIAN, 7 REG_MULTI_SZ), `data` the stored bytes exactly.
void SetRawValue(const std::u16string& subKey, const std::u16string& name, uint32_t type,
                 const std::vector<uint8_t>& data);
void RemoveKey(const std::u16string& subKey);

}  // namespace orv::test
