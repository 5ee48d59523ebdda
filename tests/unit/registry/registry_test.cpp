// CRegistryValue against a registry written by the test: the real one under Wine, a .reg file on POSIX.
#include "support/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/printable.h"
#include "tests/common/test_registry.h"

namespace {

using orv::test::Printable;

constexpr char16_t kTestKey[] = u"SOFTWARE\\OrvTests\\Registry";
constexpr char16_t kUntouched[] = u"untouched";

std::vector<uint8_t> Utf16(const std::u16string& text, bool terminated = true)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

class FlagScope {
public:
    explicit FlagScope(bool value) : _saved(g_isWindows2000) { g_isWindows2000 = value; }
    ~FlagScope() { g_isWindows2000 = _saved; }

private:
    bool _saved;
};

TEST(RootKeyFromName, NamesMatchExactlyAndWithCase)
{
    struct Row {
        const char16_t* name;
        RootKey key;
    };
    const Row rows[] = {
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
        {u"hklm", 0},
        {u"Hkey_Local_Machine", 0},
        {u"HKLM\\", 0},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE", 0},
        {u" HKLM", 0},
        {u"HKDYN", 0},
        {u"", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.key, RootKeyFromName(row.name)) << "root name \"" << Printable(row.name) << "\"";
    }
}

TEST(OsVersionFlag, OnlyVersionFiveZeroCounts)
{
    struct Row {
        uint32_t version;
        bool windows2000;
    };
    const Row rows[] = {
        {0x08930005u, true},  // 5.0 build 2195
        {0x00000005u, true},  {0x0A280105u, false},  // 5.1 (XP)
        {0x1DB10106u, false},  // 6.1 build 7601, what Wine reports
        {0x00000006u, false}, {0x00000500u, false},  // minor 5, major 0
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.windows2000, IsWindows2000Version(row.version))
            << std::hex << "version 0x" << row.version;
    }
}

TEST(OsVersionFlag, InitReadsTheRunningSystem)
{
    // Neither Wine (6.1) nor the POSIX backend reports 5.0.
    FlagScope scope(true);
    InitOsVersionFlag();
    EXPECT_FALSE(g_isWindows2000);
}

TEST(CRegistryValue, ViewFlagFollowsVersionAndRequest)
{
    {
        FlagScope scope(false);
        EXPECT_EQ(0x200u, CRegistryValue(u"HKLM", u"x", u"y", false).viewFlag());
        EXPECT_EQ(0x100u, CRegistryValue(u"HKLM", u"x", u"y", true).viewFlag());
    }
    {
        FlagScope scope(true);
        EXPECT_EQ(0u, CRegistryValue(u"HKLM", u"x", u"y", false).viewFlag());
        EXPECT_EQ(0u, CRegistryValue(u"HKLM", u"x", u"y", true).viewFlag());
    }
    EXPECT_EQ(0x80000002u, CRegistryValue(u"HKEY_LOCAL_MACHINE", u"x", u"y", false).root());
    EXPECT_EQ(0u, CRegistryValue(u"hklm", u"x", u"y", false).root());
}

class ReadString : public ::testing::Test {
protected:
    void SetUp() override { orv::test::RemoveKey(kTestKey); }
    void TearDown() override { orv::test::RemoveKey(kTestKey); }
};

TEST_F(ReadString, ValuesAsTheRegistryStoresThem)
{
    const std::u16string full2047(2047, u'a');
    const std::u16string full2048(2048, u'b');
    const std::u16string sub = kTestKey;
    orv::test::SetRawValue(sub, u"text", 1, Utf16(u"C:\\Program Files\\Orv"));
    orv::test::SetRawValue(sub, u"", 1, Utf16(u"default value"));
    orv::test::SetRawValue(sub, u"empty", 1, Utf16(u""));
    orv::test::SetRawValue(sub, u"dword", 4, {0x78, 0x56, 0x34, 0x12});
    orv::test::SetRawValue(sub, u"dwordbe", 5, {0x12, 0x34, 0x56, 0x78});
    orv::test::SetRawValue(sub, u"sz4096", 1, Utf16(full2047));
    orv::test::SetRawValue(sub, u"sz4098", 1, Utf16(full2047 + u"b"));
    orv::test::SetRawValue(sub, u"unterminated4096", 1, Utf16(full2048, false));
    orv::test::SetRawValue(sub, u"multi", 7, Utf16(std::u16string(u"first\0second\0", 13)));
    orv::test::SetRawValue(sub, u"expand", 2, Utf16(u"%SystemRoot%\\x"));
    orv::test::SetRawValue(sub, u"binary", 3, {'h', 0, 'i', 0});
    orv::test::SetRawValue(sub, u"quotes", 1, Utf16(u"a \"quoted\\\" text\r\n\x4E2D"));
    orv::test::SetRawValue(sub + u"\\Child", u"inner", 1, Utf16(u"x"));

    struct Row {
        const char* what;
        const char16_t* root;
        std::u16string subKey;
        const char16_t* value;
        bool result;
        std::u16string out;
    };
    const Row rows[] = {
        {"short root name", u"HKLM", sub, u"text", true, u"C:\\Program Files\\Orv"},
        {"full root name", u"HKEY_LOCAL_MACHINE", sub, u"text", true, u"C:\\Program Files\\Orv"},
        {"root name in lower case", u"hklm", sub, u"text", false, kUntouched},
        {"other root", u"HKCU", sub, u"text", false, kUntouched},
        {"key and value names without regard to case", u"HKLM", u"software\\ORVTESTS\\registry", u"TEXT",
         true, u"C:\\Program Files\\Orv"},
        {"default value", u"HKLM", sub, u"", true, u"default value"},
        {"empty string is assigned", u"HKLM", sub, u"empty", true, u""},
        {"REG_DWORD leaves the output alone", u"HKLM", sub, u"dword", true, kUntouched},
        {"REG_DWORD_BIG_ENDIAN leaves the output alone", u"HKLM", sub, u"dwordbe", true, kUntouched},
        {"4096 bytes with the terminator, whole", u"HKLM", sub, u"sz4096", true, full2047},
        {"4098 bytes do not fit", u"HKLM", sub, u"sz4098", false, kUntouched},
        {"4096 bytes without a terminator, the whole buffer", u"HKLM", sub, u"unterminated4096", true,
         full2048},
        {"multi-string gives its first string", u"HKLM", sub, u"multi", true, u"first"},
        {"expandable string is not expanded", u"HKLM", sub, u"expand", true, u"%SystemRoot%\\x"},
        {"binary data read as text", u"HKLM", sub, u"binary", true, u"hi"},
        {"quotes, backslashes, line breaks, CJK", u"HKLM", sub, u"quotes", true,
         u"a \"quoted\\\" text\r\n\x4E2D"},
        {"value of a sub-key", u"HKLM", sub + u"\\Child", u"inner", true, u"x"},
        {"value missing", u"HKLM", sub, u"nothing", false, kUntouched},
        {"key missing", u"HKLM", sub + u"\\Missing", u"text", false, kUntouched},
        {"key is a prefix of a key name", u"HKLM", u"SOFTWARE\\OrvTests\\Reg", u"text", false, kUntouched},
    };
    for (const Row& row : rows) {
        CRegistryValue reader(row.root, row.subKey, row.value, false);
        std::u16string out = kUntouched;
        EXPECT_EQ(row.result, reader.ReadString(out)) << row.what;
        EXPECT_EQ(row.out, out) << row.what << ": got \"" << Printable(out).substr(0, 80) << "\"";
    }
}

TEST_F(ReadString, ReadsAfreshEachTime)
{
    CRegistryValue reader(u"HKLM", kTestKey, u"v", false);
    std::u16string out = kUntouched;
    EXPECT_FALSE(reader.ReadString(out));
    orv::test::SetRawValue(kTestKey, u"v", 1, Utf16(u"one"));
    EXPECT_TRUE(reader.ReadString(out));
    EXPECT_EQ(u"one", out);
    orv::test::SetRawValue(kTestKey, u"v", 1, Utf16(u"two"));
    EXPECT_TRUE(reader.ReadString(out));
    EXPECT_EQ(u"two", out);
    orv::test::RemoveKey(kTestKey);
    EXPECT_FALSE(reader.ReadString(out));
    EXPECT_EQ(u"two", out);
}

TEST(InstallDirValue, IsWhereTheInstallLookupReadsIt)
{
    orv::test::SetInstallDirValue(u"C:\\Orv\\Install");
    CRegistryValue reader(u"HKEY_LOCAL_MACHINE",
                          u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\InterfaceLayer.exe",
                          u"Path", false);
    std::u16string out;
    EXPECT_TRUE(reader.ReadString(out));
    EXPECT_EQ(u"C:\\Orv\\Install", out);
    orv::test::RemoveInstallDirValue();
    out = kUntouched;
    EXPECT_FALSE(reader.ReadString(out));
    EXPECT_EQ(kUntouched, out);
}

}  // namespace
