// The .reg text view behind the POSIX registry backend.
#include "platform/posix/reg_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "support/registry.h"
#include "tests/common/temp_dir.h"

namespace {

using orv::platform::posix::RegFile;
using orv::platform::posix::RegValue;
using Bytes = std::vector<uint8_t>;

constexpr char16_t kKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Probe";

Bytes Utf16(const std::u16string& text, bool terminated = true)
{
    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::string Utf16File(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

struct Expect {
    const char* what;
    std::u16string key;
    std::u16string name;
    bool present;
    uint32_t type;
    Bytes data;
};

void Check(const RegFile& file, const std::vector<Expect>& rows)
{
    for (const Expect& row : rows) {
        const RegValue* value = file.FindValue(row.key, row.name);
        ASSERT_EQ(row.present, value != nullptr) << row.what;
        if (value == nullptr) continue;
        EXPECT_EQ(row.type, value->type) << row.what;
        EXPECT_EQ(row.data, value->data) << row.what;
    }
}

TEST(RegFile, SyntaxOfTheVersion5Format)
{
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n"
                                u"\r\n"
                                u"; a comment\r\n"
                                u"# another comment\r\n"
                                u"[HKEY_LOCAL_MACHINE\\Software\\Probe]\r\n"
                                u"@=\"default value\"\r\n"
                                u"\"escapes\"=\"q\\\"uote\\\\back\\\\\\\\slash/\x00E9\x4E2D\t|\"\r\n"
                                u"\"newline\"=\"line1\\r\\nline2\"\r\n"
                                u"\"nul\"=\"a\\0b\"\r\n"
                                u"\"unknown escape\"=\"a\\tb\"\r\n"
                                u"\"name \\\"with\\\" \\\\chars=\"=\"v\"\r\n"
                                u"   \"indented\" = \"i\"   \r\n"
                                u"\"dword\"=dword:12345678\r\n"
                                u"\"dwordneg\"=dword:FFFFFFFF\r\n"
                                u"\"dwordbad\"=dword:123456789\r\n"
                                u"\"bin\"=hex:01,02,ab,ff\r\n"
                                u"\"binlong\"=hex:00,01,02,\\\r\n"
                                u"  03,04,\\\r\n"
                                u"  05\r\n"
                                u"\"binempty\"=hex:\r\n"
                                u"\"binbad\"=hex:01,zz\r\n"
                                u"\"qword\"=hex(b):08,07,06,05,04,03,02,01\r\n"
                                u"\"none\"=hex(0):\r\n"
                                u"\"multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\r\n"
                                u"\"unterminated\"=\"never closed\r\n"
                                u"\"trailing\"=\"x\" junk\r\n"
                                u"garbage line\r\n"
                                u"\"after garbage\"=\"still read\"\r\n"
                                u"\"Replaced\"=\"first\"\r\n"
                                u"\"replaced\"=\"second\"\r\n"
                                u"\"deleted\"=\"gone\"\r\n"
                                u"\"deleted\"=-\r\n"
                                u"\r\n"
                                u"[HKEY_LOCAL_MACHINE\\Software\\Probe\\Sub Key]\r\n"
                                u"\"inner\"=\"x\"\r\n"
                                u"\r\n"
                                u"[HKLM\\Software\\Probe]\r\n"
                                u"\"short root\"=\"not a root name in files\"\r\n"
                                u"\r\n"
                                u"[HKEY_LOCAL_MACHINE\\Software\\Probe]\r\n"
                                u"\"second section\"=\"merged\"\r\n";
    RegFile file = RegFile::Parse(Utf16File(text));
    const std::u16string key = kKey;
    Check(file, {
                    {"default value", key, u"", true, 1, Utf16(u"default value")},
                    {"escapes", key, u"escapes", true, 1, Utf16(u"q\"uote\\back\\\\slash/\x00E9\x4E2D\t|")},
                    {"\\r\\n", key, u"newline", true, 1, Utf16(u"line1\r\nline2")},
                    {"\\0 refuses the value", key, u"nul", false, 0, {}},
                    {"unknown escape kept", key, u"unknown escape", true, 1, Utf16(u"a\\tb")},
                    {"escaped value name", key, u"name \"with\" \\chars=", true, 1, Utf16(u"v")},
                    {"blanks around", key, u"indented", true, 1, Utf16(u"i")},
                    {"dword", key, u"dword", true, 4, {0x78, 0x56, 0x34, 0x12}},
                    {"dword in capitals", key, u"dwordneg", true, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
                    {"dword of nine digits", key, u"dwordbad", false, 0, {}},
                    {"hex", key, u"bin", true, 3, {0x01, 0x02, 0xAB, 0xFF}},
                    {"continued hex", key, u"binlong", true, 3, {0, 1, 2, 3, 4, 5}},
                    {"empty hex", key, u"binempty", true, 3, {}},
                    {"bad hex", key, u"binbad", false, 0, {}},
                    {"hex(b)", key, u"qword", true, 0xB, {8, 7, 6, 5, 4, 3, 2, 1}},
                    {"hex(0) without bytes", key, u"none", true, 0, {}},
                    {"hex(7) carries UTF-16", key, u"multi", true, 7, Utf16(std::u16string(u"a\0bc\0", 5))},
                    {"unterminated text", key, u"unterminated", false, 0, {}},
                    {"text followed by junk", key, u"trailing", false, 0, {}},
                    {"value after a garbage line", key, u"after garbage", true, 1, Utf16(u"still read")},
                    {"later value replaces, names without regard to case", key, u"REPLACED", true, 1,
                     Utf16(u"second")},
                    {"deleted value", key, u"deleted", false, 0, {}},
                    {"value of a sub-key", key + u"\\Sub Key", u"inner", true, 1, Utf16(u"x")},
                    {"values below an unknown root are dropped", key, u"short root", false, 0, {}},
                    {"a key's sections merge", key, u"second section", true, 1, Utf16(u"merged")},
                    {"key without regard to ASCII case",
                     u"hkey_local_machine\\SOFTWARE\\probe",
                     u"bin",
                     true,
                     3,
                     {0x01, 0x02, 0xAB, 0xFF}},
                });
    EXPECT_TRUE(file.HasKey(u"HKEY_LOCAL_MACHINE\\Software"));
    EXPECT_TRUE(file.HasKey(u"HKEY_LOCAL_MACHINE"));
    EXPECT_FALSE(file.HasKey(u"HKEY_LOCAL_MACHINE\\Soft"));
    EXPECT_FALSE(file.HasKey(u"HKEY_CURRENT_USER\\Software"));
}

TEST(RegFile, NonAsciiLettersAreNotFolded)
{
    RegFile file = RegFile::Parse(Utf16File(
        u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\\x00C4]\r\n\"\x00C4\"=\"x\"\r\n"));
    EXPECT_NE(nullptr, file.FindValue(u"HKEY_LOCAL_MACHINE\\\x00C4", u"\x00C4"));
    EXPECT_EQ(nullptr, file.FindValue(u"HKEY_LOCAL_MACHINE\\\x00C4", u"\x00E4"));
    EXPECT_FALSE(file.HasKey(u"HKEY_LOCAL_MACHINE\\\x00E4"));
}

TEST(RegFile, KeyRemovalTakesItsSubKeys)
{
    RegFile file = RegFile::Parse("Windows Registry Editor Version 5.00\n"
                                  "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"1\"\n"
                                  "[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=\"2\"\n"
                                  "[HKEY_LOCAL_MACHINE\\AB]\n\"v\"=\"3\"\n"
                                  "[-HKEY_LOCAL_MACHINE\\a]\n"
                                  "\"orphan\"=\"belongs to no key\"\n");
    EXPECT_FALSE(file.HasKey(u"HKEY_LOCAL_MACHINE\\A"));
    EXPECT_FALSE(file.HasKey(u"HKEY_LOCAL_MACHINE\\A\\B"));
    EXPECT_NE(nullptr, file.FindValue(u"HKEY_LOCAL_MACHINE\\AB", u"v"));
}

TEST(RegFile, HeadersAndEncodings)
{
    const Bytes zhong = Utf16(u"\x4E2D");
    struct Row {
        const char* what;
        std::string bytes;
        bool present;
        Bytes data;
    };
    const Row rows[] = {
        {"UTF-16LE with BOM, CRLF",
         Utf16File(
             u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"\x4E2D\"\r\n"),
         true, zhong},
        {"UTF-8 with BOM, LF",
         "\xEF\xBB\xBFWindows Registry Editor Version "
         "5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"\xE4\xB8\xAD\"\n",
         true, zhong},
        {"UTF-8 without BOM",
         "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"\xE4\xB8\xAD\"\n", true,
         zhong},
        {"header with trailing blanks", "REGEDIT4  \r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"a\"\r\n", true,
         Utf16(u"a")},
        {"unknown header", "REGEDIT5\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"a\"\r\n", false, {}},
        {"header not on the first line",
         "\r\nREGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"a\"\r\n",
         false,
         {}},
        {"empty file", "", false, {}},
    };
    for (const Row& row : rows) {
        RegFile file = RegFile::Parse(row.bytes);
        const RegValue* value = file.FindValue(u"HKEY_LOCAL_MACHINE\\K", u"v");
        ASSERT_EQ(row.present, value != nullptr) << row.what;
        if (value != nullptr) {
            EXPECT_EQ(row.data, value->data) << row.what;
        }
    }
}

TEST(RegFile, Regedit4TextIsInTheAnsiCodePage)
{
    if (orv::platform::AnsiCodePage() != 936) GTEST_SKIP() << "the rows are written for code page 936";
    // 95 5C is one GBK character whose trail byte is a backslash: the text must be decoded before it
    // is parsed, or the backslash would escape the closing quote.
    RegFile file = RegFile::Parse("REGEDIT4\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\\xD6\xD0]\r\n"
                                  "\"\xCE\xC4\"=\"\xD6\xD0\xCE\xC4\"\r\n"
                                  "\"trail\"=\"\x95\x5C\"\r\n"
                                  "\"expand\"=hex(2):25,41,25,00\r\n"
                                  "\"multi\"=hex(7):61,00,62,63,00,00\r\n"
                                  "\"gbk multi\"=hex(7):d6,d0,00,ce,c4,00,00\r\n"
                                  "\"binary stays bytes\"=hex:d6,d0\r\n");
    const std::u16string key = u"HKEY_LOCAL_MACHINE\\Software\\\x4E2D";
    Check(file, {
                    {"text", key, u"\x6587", true, 1, Utf16(u"\x4E2D\x6587")},
                    {"hex(2) of ANSI bytes", key, u"expand", true, 2, Utf16(u"%A%")},
                    {"hex(7) of ANSI bytes", key, u"multi", true, 7, Utf16(std::u16string(u"a\0bc\0", 5))},
                    {"hex(7) of GBK bytes", key, u"gbk multi", true, 7,
                     Utf16(std::u16string(u"\x4E2D\0\x6587\0", 4))},
                    {"hex: is not converted", key, u"binary stays bytes", true, 3, {0xD6, 0xD0}},
                });
    const RegValue* trail = file.FindValue(key, u"trail");
    ASSERT_NE(nullptr, trail);
    ASSERT_EQ(4u, trail->data.size());  // one character and the terminator
    EXPECT_NE(Utf16(u"\\"), Bytes(trail->data.begin(), trail->data.end()));
    char16_t expected = 0;
    ASSERT_EQ(1, orv::platform::MultiByteToWide(936, "\x95\x5C", 2, &expected, 1).count);
    EXPECT_EQ(Utf16(std::u16string(1, expected)), trail->data);
}

class RegistryFileEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = getenv("ORV_REGISTRY_FILE");
        _hadOld = old != nullptr;
        if (_hadOld) _old = old;
        _file = _dir.fs() / "registry.reg";
        setenv("ORV_REGISTRY_FILE", _file.c_str(), 1);
    }
    void TearDown() override
    {
        if (_hadOld) {
            setenv("ORV_REGISTRY_FILE", _old.c_str(), 1);
        } else {
            unsetenv("ORV_REGISTRY_FILE");
        }
    }

    orv::test::TempDir _dir;
    std::filesystem::path _file;
    bool _hadOld = false;
    std::string _old;
};

TEST_F(RegistryFileEnv, MissingFileIsAMissingKeyAndTheFileIsReadEachTime)
{
    CRegistryValue reader(u"HKLM", u"SOFTWARE\\Vendor", u"Path", false);
    std::u16string out = u"untouched";
    EXPECT_FALSE(reader.ReadString(out));
    EXPECT_EQ(u"untouched", out);

    orv::test::WriteFileBytes(
        _file, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n\"Path\"=\"/opt/one\"\r\n");
    EXPECT_TRUE(reader.ReadString(out));
    EXPECT_EQ(u"/opt/one", out);

    orv::test::WriteFileBytes(
        _file, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n\"Path\"=\"/opt/two\"\r\n");
    EXPECT_TRUE(reader.ReadString(out));
    EXPECT_EQ(u"/opt/two", out);
}

TEST_F(RegistryFileEnv, QueryReportsWindowsErrorCodes)
{
    orv::test::WriteFileBytes(_file, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"abc\"\r\n");
    uint8_t buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    using orv::platform::QueryRegistryValue;
    auto small = QueryRegistryValue(0x80000002u, u"K", u"v", 0x200, buffer, 6);
    EXPECT_EQ(orv::platform::kRegMoreData, small.error);
    EXPECT_EQ(8u, small.size);
    EXPECT_EQ(0xEE, buffer[0]) << "the buffer stays untouched on ERROR_MORE_DATA";
    auto fits = QueryRegistryValue(0x80000002u, u"K", u"v", 0x100, buffer, 8);
    EXPECT_EQ(orv::platform::kRegSuccess, fits.error);
    EXPECT_EQ(1u, fits.type);
    EXPECT_EQ(8u, fits.size);
    EXPECT_EQ(Utf16(u"abc"), Bytes(buffer, buffer + 8));
    EXPECT_EQ(orv::platform::kRegNotFound,
              QueryRegistryValue(0x80000002u, u"K\\X", u"v", 0, buffer, 8).error);
    EXPECT_EQ(orv::platform::kRegNotFound, QueryRegistryValue(0x80000002u, u"K", u"w", 0, buffer, 8).error);
    EXPECT_EQ(orv::platform::kRegInvalidHandle, QueryRegistryValue(0, u"K", u"v", 0, buffer, 8).error);
}

}  // namespace
