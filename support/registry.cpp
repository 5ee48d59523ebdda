#include "support/registry.h"

#include "platform/process.h"
#include "platform/registry.h"

bool g_isWindows2000 = false;

namespace {

constexpr uint32_t kRegDword = 4;  // REG_DWORD
constexpr uint32_t kRegDwordBigEndian = 5;  // REG_DWORD_BIG_ENDIAN
constexpr uint32_t kValueBufferBytes = 4096;

struct RootName {
    const char16_t* name;
    RootKey key;
};

constexpr RootName kRootNames[] = {
    {u"HKCR", 0x80000000u},
    {u"HKCU", 0x80000001u},
    {u"HKLM", 0x80000002u},
    {u"HKU", 0x80000003u},
    {u"HKPD", 0x80000004u},
    {u"HKDD", 0x80000006u},
    {u"HKCC", 0x80000005u},
    {u"HKEY_CLASSES_ROOT", 0x80000000u},
    {u"HKEY_CURRENT_USER", 0x80000001u},
    {u"HKEY_LOCAL_MACHINE", 0x80000002u},
    {u"HKEY_USERS", 0x80000003u},
    {u"HKEY_PERFORMANCE_DATA", 0x80000004u},
    {u"HKEY_DYN_DATA", 0x80000006u},
    {u"HKEY_CURRENT_CONFIG", 0x80000005u},
};

}  // namespace

RootKey RootKeyFromName(const std::u16string& name)
{
    for (const RootName& entry : kRootNames) {
        if (name == entry.name) return entry.key;
    }
    return 0;
}

bool IsWindows2000Version(uint32_t version)
{
    return (version & 0xFFFFu) == 5u;
}

void InitOsVersionFlag()
{
    g_isWindows2000 = IsWindows2000Version(orv::platform::OsVersion());
}

CRegistryValue::CRegistryValue(const std::u16string& rootName, const std::u16string& subKey,
                               const std::u16string& valueName, bool want64BitView)
    : _root(RootKeyFromName(rootName)),
      _subKey(subKey),
      _valueName(valueName),
      _viewFlag(g_isWindows2000
                    ? 0u
                    : (want64BitView ? orv::platform::kKeyWow64_64Key : orv::platform::kKeyWow64_32Key))
{ }

bool CRegistryValue::ReadString(std::u16string& out) const
{
    // One unit more than the buffer holds, always zero: a value that fills all 4096 bytes without a
    // terminator is then taken whole (2048 characters) and never read beyond.
    char16_t buffer[kValueBufferBytes / sizeof(char16_t) + 1] = {};
    orv::platform::RegistryQuery query =
        orv::platform::QueryRegistryValue(_root, _subKey, _valueName, _viewFlag, buffer, kValueBufferBytes);
    if (query.error != orv::platform::kRegSuccess) return false;
    if (query.type != kRegDword && query.type != kRegDwordBigEndian) out.assign(buffer);
    return true;
}
