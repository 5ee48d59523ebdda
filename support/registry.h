// Read-only access to one registry value as wide text.
#pragma once

#include <cstdint>
#include <string>

// Predefined root keys by their handle values; 0 is "no root".
using RootKey = uint32_t;

// One of the fourteen root names, matched exactly and with case; 0 for anything else.
RootKey RootKeyFromName(const std::u16string& name);

// True exactly on OS version 5.0. Set once by InitOsVersionFlag at module start-up.
extern bool g_isWindows2000;
void InitOsVersionFlag();
// The rule InitOsVersionFlag applies to a GetVersion() value: its low 16 bits are 5 (major 5, minor 0).
bool IsWindows2000Version(uint32_t version);

class CRegistryValue {
public:
    CRegistryValue(const std::u16string& rootName, const std::u16string& subKey,
                   const std::u16string& valueName, bool want64BitView);

    // True when the value was read. `out` is assigned only for a readable non-DWORD value (up to its
    // first NUL); on false, and for REG_DWORD / REG_DWORD_BIG_ENDIAN, it is not touched.
    // A value that fills the whole 4096-byte buffer without a terminator is taken as all its 2048
    // characters; nothing beyond the buffer is read.
    bool ReadString(std::u16string& out) const;

    RootKey root() const { return _root; }
    uint32_t viewFlag() const { return _viewFlag; }

private:
    RootKey _root;
    std::u16string _subKey;
    std::u16string _valueName;
    uint32_t _viewFlag;
};
