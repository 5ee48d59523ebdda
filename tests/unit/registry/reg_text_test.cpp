// What a .reg text yields, by the rules the system's registry editor imports it with. Every row is read
// by this project's reader (on both builds) and imported into the build's registry: on POSIX that is the
// reader again, behind the registry functions; on Windows it is the registry editor itself, so there the
// same table holds the reader and the registry editor to one answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/posix/reg_file.h"
#include "platform/registry.h"
#include "platform/utf8.h"
#include "support/install.h"
#include "tests/common/printable.h"
#include "tests/common/test_registry.h"
#include "tests/unit/registry/reg_import.h"

namespace {

using orv::platform::kRegNotFound;
using orv::platform::kRegSuccess;
using orv::platform::QueryRegistryValue;
using orv::platform::RegistryQuery;
using orv::platform::posix::RegFile;
using orv::platform::posix::RegValue;
using orv::test::kImportedByRegistryEditor;
using orv::test::Printable;
using orv::test::RegTextImport;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLocalMachine = 0x80000002u;

// How a row's text is written to a file.
enum Form : unsigned {
    kRegedit4 = 1,  // "REGEDIT4", text in the ANSI code page
    kUtf16 = 2,  // "Windows Registry Editor Version 5.00" in UTF-16LE after a BOM, as regedit exports
    kUtf8 = 4,  // the 5.00 header, UTF-8 without a BOM (the registry editor reads this file as ANSI)
    kUtf8Bom = 8,  // the 5.00 header, UTF-8 after a BOM (the registry editor does not read this file)
    kEveryForm = kRegedit4 | kUtf16 | kUtf8,
};

const char* FormName(unsigned form)
{
    switch (form) {
        case kRegedit4: return "REGEDIT4, ANSI";
        case kUtf16: return "5.00, UTF-16LE";
        case kUtf8: return "5.00, UTF-8";
        default: return "5.00, UTF-8 with BOM";
    }
}

struct Value {
    std::u16string key;  // below the row's own key; empty: that key
    std::u16string name;
    bool present;
    uint32_t type;
    Bytes data;
};

struct Row {
    const char* what;
    unsigned forms;
    // The text after the header line and one blank line. Lines end in "\n" here, written out as `eol`;
    // $K stands for the row's own key (a full path). No final "\n": the file ends without a line end.
    std::u16string body;
    std::vector<Value> values;
    // What the registry editor yields where this reading differs from it on purpose; empty: `values`.
    std::vector<Value> editor = {};
    const char16_t* eol = u"\r\n";
    // The header line; $H stands for the form's header.
    const char16_t* header = u"$H";
};

Bytes Text(const std::u16string& text)
{
    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

void ReplaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to)
{
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::u16string RowKey(size_t index)
{
    const std::string number = std::to_string(index);
    return std::u16string(orv::test::kRegTextKey) + u"\\" + std::u16string(number.begin(), number.end());
}

// The file for one row in one form; `index` names the row's key.
std::string FileBytes(const Row& row, unsigned form, size_t index)
{
    std::u16string text = std::u16string(row.header) + u"\n\n" + row.body;
    ReplaceAll(text, u"$H", form == kRegedit4 ? u"REGEDIT4" : u"Windows Registry Editor Version 5.00");
    ReplaceAll(text, u"$K", u"HKEY_LOCAL_MACHINE\\" + RowKey(index));
    ReplaceAll(text, u"\n", row.eol);
    std::string bytes;
    if (form == kUtf16) {
        bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
    } else if (form == kRegedit4) {
        using orv::platform::kCodePageAnsi;
        using orv::platform::WideToMultiByte;
        const auto length = static_cast<int32_t>(text.size());
        int32_t need = WideToMultiByte(kCodePageAnsi, text.data(), length, nullptr, 0).count;
        bytes.resize(static_cast<size_t>(need));
        WideToMultiByte(kCodePageAnsi, text.data(), length, &bytes[0], need);
    } else {
        bytes = (form == kUtf8Bom ? "\xEF\xBB\xBF" : "") + orv::Utf8(text);
    }
    return bytes;
}

std::u16string SubKey(size_t index, const Value& value)
{
    return value.key.empty() ? RowKey(index) : RowKey(index) + u"\\" + value.key;
}

// Runs every row in each of its forms, through the reader and through the build's registry.
void RunTable(const std::vector<Row>& rows)
{
    struct Case {
        const Row* row;
        unsigned form;
    };
    std::vector<Case> cases;
    std::vector<std::string> files;
    for (const Row& row : rows) {
        for (unsigned form : {kRegedit4, kUtf16, kUtf8, kUtf8Bom}) {
            if ((row.forms & form) == 0) continue;
            files.push_back(FileBytes(row, form, cases.size()));
            cases.push_back({&row, form});
        }
    }
    RegTextImport import(files);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Row& row = *cases[i].row;
        const std::string where = std::string(row.what) + " (" + FormName(cases[i].form) + ")";

        RegFile file = RegFile::Parse(files[i]);
        for (const Value& expect : row.values) {
            const std::string what = where + ", reader, value \"" + Printable(expect.name) + "\"";
            const RegValue* value = file.FindValue(u"HKEY_LOCAL_MACHINE\\" + SubKey(i, expect), expect.name);
            EXPECT_EQ(expect.present, value != nullptr) << what;
            if (value == nullptr || !expect.present) continue;
            EXPECT_EQ(expect.type, value->type) << what;
            EXPECT_EQ(expect.data, value->data) << what;
        }

        const std::vector<Value>* imported = &row.values;
        if (kImportedByRegistryEditor) {
            if (!row.editor.empty()) {
                imported = &row.editor;
            } else if (cases[i].form == kUtf8 || cases[i].form == kUtf8Bom) {
                continue;  // files that only this project's reader reads as UTF-8
            }
        }
        import.Use(i);
        for (const Value& expect : *imported) {
            const std::string what = where + ", registry, value \"" + Printable(expect.name) + "\"";
            uint8_t buffer[4096];
            RegistryQuery query =
                QueryRegistryValue(kLocalMachine, SubKey(i, expect), expect.name, 0, buffer, sizeof buffer);
            EXPECT_EQ(expect.present ? kRegSuccess : kRegNotFound, query.error) << what;
            if (query.error != kRegSuccess || !expect.present) continue;
            EXPECT_EQ(expect.type, query.type) << what;
            EXPECT_EQ(expect.data, Bytes(buffer, buffer + query.size)) << what;
        }
    }
}

// RegOpenKeyExW takes a key path with backslashes at its end as the key itself; the registry editor's
// own files ask for keys so.
TEST(RegText, KeyPathsWithTrailingBackslashes)
{
    RunTable({
        {"trailing backslashes after a key path name the key",
         kEveryForm,
         uR"([$K\Subkey1f]
"v"="in the key"
@="default"
[$K\Subkey1f\Deeper\]
"w"="deeper"
)",
         {{u"Subkey1f\\", u"v", true, 1, Text(u"in the key")},
          {u"Subkey1f\\\\", u"v", true, 1, Text(u"in the key")},
          {u"Subkey1f\\", u"", true, 1, Text(u"default")},
          {u"Subkey1f\\Deeper\\", u"w", true, 1, Text(u"deeper")},
          {u"Subkey1f\\Deeper", u"w", true, 1, Text(u"deeper")},
          {u"Subkey1f\\Missing\\", u"v", false, 0, {}}}},
    });
}

TEST(RegText, ValuesAsTheRegistryEditorImportsThem)
{
    const std::vector<Row> rows = {
        {"a continuation backslash without a comma before it drops only its own value",
         kEveryForm,
         uR"([$K]
"a"=hex(2):4c,69,6e,65\
"b"="kept"
"c"=hex:01,02\
[$K\Next]
"d"="x"
)",
         {{u"", u"a", false, 0, {}},
          {u"", u"b", true, 1, Text(u"kept")},
          {u"", u"c", false, 0, {}},
          {u"Next", u"d", true, 1, Text(u"x")}}},
        {"a ; comment after a finished value keeps it, a # after data refuses it",
         kEveryForm,
         uR"([$K]
"Path"="C:\\x" ;installed by setup
"d"=dword:02040608 ;comment
"h"=hex:01,02  ;comment
"h2"=hex:03,;comment
"s"="y";comment
"gone"="z"
"gone"=- ;comment
"hs"="z" #comment
"hd"=dword:00000001 #comment
"hh"=hex:01 #comment
)",
         {{u"", u"Path", true, 1, Text(u"C:\\x")},
          {u"", u"d", true, 4, {0x08, 0x06, 0x04, 0x02}},
          {u"", u"h", true, 3, {0x01, 0x02}},
          {u"", u"h2", true, 3, {0x03}},
          {u"", u"s", true, 1, Text(u"y")},
          {u"", u"gone", false, 0, {}},
          {u"", u"hs", false, 0, {}},
          {u"", u"hd", false, 0, {}},
          {u"", u"hh", false, 0, {}}}},
        {"a ; comment after a continuation backslash, and ; comment lines inside one, are skipped",
         kEveryForm,
         uR"([$K]
"a"=hex:01,02,\ ;comment
  03,04
"b"=hex:01,\;comment
  02
"c"=hex:01,\
;comment line
  ;indented comment,\
  02,03
"d"=hex:01,\
#not a comment inside a continuation
  02
"e"="after"
)",
         {{u"", u"a", true, 3, {1, 2, 3, 4}},
          {u"", u"b", true, 3, {1, 2}},
          {u"", u"c", true, 3, {1, 2, 3}},
          {u"", u"d", false, 0, {}},
          {u"", u"e", true, 1, Text(u"after")}}},
        {"blanks before the header line",
         kEveryForm,
         uR"([$K]
"a"="x"
)",
         {{u"", u"a", true, 1, Text(u"x")}},
         {},
         u"\r\n",
         u" \t $H"},
        {"blanks after dword:",
         kEveryForm,
         u"[$K]\n\"a\"=dword:  00000008\n\"b\"=dword:\t00000009\n\"c\"=dword: 0000000a ;comment\n"
         u"\"d\"=dword:00 000001\n\"e\"=dword:\n",
         {{u"", u"a", true, 4, {0x08, 0, 0, 0}},
          {u"", u"b", true, 4, {0x09, 0, 0, 0}},
          {u"", u"c", true, 4, {0x0A, 0, 0, 0}},
          {u"", u"d", false, 0, {}},
          {u"", u"e", false, 0, {}}}},
        {"blank lines inside a continuation are skipped",
         kEveryForm,
         u"[$K]\n\"a\"=hex:01,02,\\\n\n  03\n\"b\"=hex:01,\\\n   \n\t\n\n  02\n\"c\"=\"after\"\n",
         {{u"", u"a", true, 3, {1, 2, 3}},
          {u"", u"b", true, 3, {1, 2}},
          {u"", u"c", true, 1, Text(u"after")}}},
        {"CR-only line ends",
         kEveryForm,
         uR"([$K]
"a"="x"
"b"=hex:01,\
  02
)",
         {{u"", u"a", true, 1, Text(u"x")}, {u"", u"b", true, 3, {1, 2}}},
         {},
         u"\r"},
        {"a backslash at the very end of the file keeps the bytes read so far",
         kEveryForm,
         uR"([$K]
"a"="x"
"b"=hex:01,02,\)",
         {{u"", u"a", true, 1, Text(u"x")}, {u"", u"b", true, 3, {1, 2}}}},
        {"hex(2) and hex(7) data get the terminator they lack (ANSI text)",
         kRegedit4,
         uR"([$K]
"e"=hex(2):4c,69,6e,65
"m"=hex(7):4c,69,6e,65
"t"=hex(2):41,00
"z"=hex(7):
)",
         {{u"", u"e", true, 2, Text(u"Line")},
          {u"", u"m", true, 7, Text(u"Line")},
          {u"", u"t", true, 2, Text(u"A")},
          {u"", u"z", true, 7, {}}}},
        {"hex(2) and hex(7) data get the terminator they lack (UTF-16 bytes)",
         kUtf16 | kUtf8,
         uR"([$K]
"e"=hex(2):4c,69,6e,65
"m"=hex(7):4c,69,6e,65
"t"=hex(2):41,00,00,00
"z"=hex(7):
)",
         {{u"", u"e", true, 2, {0x4C, 0x69, 0x6E, 0x65, 0, 0}},
          {u"", u"m", true, 7, {0x4C, 0x69, 0x6E, 0x65, 0, 0}},
          {u"", u"t", true, 2, Text(u"A")},
          {u"", u"z", true, 7, {}}}},
        {"a key path ending in a backslash is the key without it",
         kEveryForm,
         uR"([$K\Gone]
"g"="x"
[$K\Trail\]
"a"="x"
[$K\Two\\]
"b"="y"
[-$K\Gone\]
)",
         {{u"Trail", u"a", true, 1, Text(u"x")},
          {u"Two", u"b", true, 1, Text(u"y")},
          {u"Gone", u"g", false, 0, {}}}},
        {"a comma moved across a continuation drops the value",
         kEveryForm,
         uR"([$K]
"a"=hex:01,02\
  ,03
"b"="after"
)",
         {{u"", u"a", false, 0, {}}, {u"", u"b", true, 1, Text(u"after")}}},
        {"a hex byte split over two lines drops the value",
         kEveryForm,
         uR"([$K]
"a"=hex:01,0\
  2,03
"b"="after"
)",
         {{u"", u"a", false, 0, {}}, {u"", u"b", true, 1, Text(u"after")}}},
        {"a line holding only a backslash inside a continuation drops the value",
         kEveryForm,
         uR"([$K]
"a"=hex:01,\
  \
  02
"b"="after"
)",
         {{u"", u"a", false, 0, {}}, {u"", u"b", true, 1, Text(u"after")}}},
        {"a blank before a comma in a hex list drops the value",
         kEveryForm,
         uR"([$K]
"a"=hex:01 ,02
"b"=hex:01,\
  02 ,03
"c"=hex: 01, 02 ;blanks elsewhere are fine
)",
         {{u"", u"a", false, 0, {}}, {u"", u"b", false, 0, {}}, {u"", u"c", true, 3, {1, 2}}}},
        {"the hex and dword prefixes are lower case",
         kEveryForm,
         uR"([$K]
"a"=HEX:01
"b"=Hex(2):41,00
"c"=DWORD:00000001
"d"=hex:01
)",
         {{u"", u"a", false, 0, {}},
          {u"", u"b", false, 0, {}},
          {u"", u"c", false, 0, {}},
          {u"", u"d", true, 3, {1}}}},
        {"\\0 inside a quoted text drops the value",
         kEveryForm,
         uR"([$K]
"a"="x\0y"
"b"="after"
)",
         {{u"", u"a", false, 0, {}}, {u"", u"b", true, 1, Text(u"after")}}},
    };
    RunTable(rows);
}

// Where the reader keeps its own reading although the registry editor differs. The registry editor's reading
// would lose the install location of a file written by hand (blanks after the header, a path typed with
// single backslashes), refuse the encoding POSIX files are written in (UTF-8), leave no way to write a
// REG_SZ stored without a terminator (hex(1)), or let the file's encoding rather than its header say what
// hex(2) bytes are.
TEST(RegText, ReadingsThatDifferFromTheRegistryEditorOnPurpose)
{
    const std::vector<Row> rows = {
        {"blanks after the header line: read (the registry editor ignores the file)",
         kEveryForm,
         uR"([$K]
"a"="x"
)",
         {{u"", u"a", true, 1, Text(u"x")}},
         {{u"", u"a", false, 0, {}}},
         u"\r\n",
         u"$H  "},
        {"unknown escapes keep their backslash (the registry editor drops it)",
         kEveryForm,
         uR"([$K]
"Path"="C:\Program Files\Orv"
)",
         {{u"", u"Path", true, 1, Text(u"C:\\Program Files\\Orv")}},
         {{u"", u"Path", true, 1, Text(u"C:Program FilesOrv")}}},
        {"5.00 text without a BOM is UTF-8 (the registry editor reads it as ANSI)",
         kUtf8,
         u"[$K]\n\"s\"=\"\x4E2D\"\n\"e\"=hex(2):41,00,00,00\n",
         {{u"", u"s", true, 1, Text(u"\x4E2D")}, {u"", u"e", true, 2, {0x41, 0, 0, 0}}},
         {{u"", u"s", false, 0, {}}, {u"", u"e", true, 2, Text(std::u16string(u"A\0\0", 3))}}},
        {"UTF-8 after a BOM: read (the registry editor ignores the file)",
         kUtf8Bom,
         uR"([$K]
"a"="x"
)",
         {{u"", u"a", true, 1, Text(u"x")}},
         {{u"", u"a", false, 0, {}}}},
        {"hex(1) data are stored as written, a REG_SZ without a terminator (the registry editor adds one)",
         kUtf16,
         uR"([$K]
"s"=hex(1):4c,00,69,00
)",
         {{u"", u"s", true, 1, {0x4C, 0, 0x69, 0}}},
         {{u"", u"s", true, 1, Text(u"Li")}}},
        {"hex(1) data of a REGEDIT4 file are bytes (the registry editor takes them as ANSI text)",
         kRegedit4,
         uR"([$K]
"s"=hex(1):4c,69
)",
         {{u"", u"s", true, 1, {0x4C, 0x69}}},
         {{u"", u"s", true, 1, Text(u"Li")}}},
        {"REGEDIT4 in UTF-16: hex(2) bytes are ANSI text (the registry editor takes them as UTF-16)",
         kUtf16,
         uR"([$K]
"e"=hex(2):41,42
)",
         {{u"", u"e", true, 2, Text(u"AB")}},
         {{u"", u"e", true, 2, {0x41, 0x42, 0, 0}}},
         u"\r\n",
         u"REGEDIT4"},
    };
    RunTable(rows);
}

// A file edited by hand: the value before Path is broken at its continuation, and Path carries a comment.
TEST(RegText, InstallDirFromAHandEditedFile)
{
    const std::u16string body =
        uR"([HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\InterfaceLayer.exe]
"Version"=hex(2):31,2e,30\
"Path"="C:\\Program Files\\Orv" ;set by hand
)";
    for (unsigned form : {kRegedit4, kUtf16, kUtf8}) {
        if (form == kUtf8 && kImportedByRegistryEditor) continue;
        Row row = {"hand-edited", form, body, {}};
        {
            RegTextImport import({FileBytes(row, form, 0)});
            import.Use(0);
            EXPECT_EQ(u"C:\\Program Files\\Orv", GetInstallDir()) << FormName(form);
        }
        if (kImportedByRegistryEditor) orv::test::RemoveInstallDirValue();
    }
}

}  // namespace
