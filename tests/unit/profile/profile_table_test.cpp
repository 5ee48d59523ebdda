// One table of operation sequences for both builds: on Windows (Wine) it runs against the real
// GetPrivateProfileStringW / WritePrivateProfileStringW, on POSIX against the module's own
// implementation, and both must give the same file bytes and the same reads. Runs with ANSI code page
// 936 on both (Wine: LC_ALL=zh_CN.UTF-8; POSIX: the default).
//
// Where Wine's own rewrite turns a file into one that reads otherwise, the POSIX implementation
// departs from it. Those rows change the file with Rewrite, the POSIX implementation's write on both
// builds (under Wine its text functions applied to the file's bytes), so that under Wine the real
// GetPrivateProfileStringW judges what it wrote; a step that Differs gives what Wine does instead.
//
// Every row starts on a new file in a new directory. Wine keeps a parsed copy of a profile file while
// its modification time is unchanged and more than about two seconds old, so a row may lay down raw
// bytes only as its first step, before any call has seen the file (Rewrite drops that copy).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/common/temp_dir.h"
#include "tests/common/os_codes.h"
#include "tests/unit/profile/facility.h"
#include "tests/unit/profile/read_only.h"

namespace {

using namespace std::string_literals;
using orv::platform::ReadIniString;
using orv::platform::WriteIniString;

enum class Kind { kPut, kWrite, kRewrite, kRead, kList, kFile, kNoFile };

// A text argument that may be NULL.
struct Arg {
    Arg(std::nullptr_t) { }
    Arg(const char16_t* text) : value(text) { }
    Arg(std::u16string text) : value(std::move(text)) { }
    const char16_t* get() const { return value ? value->c_str() : nullptr; }
    std::optional<std::u16string> value;
};

struct Op {
    Kind kind;
    Arg section = nullptr;
    Arg key = nullptr;
    Arg text = nullptr;  // the value written, or the default read
    bool ok = true;  // kWrite / kRewrite: the result
    uint32_t size = 0;  // kRead / kList: the buffer's size
    std::u16string expected;  // kRead: the text; kList: every unit up to the final NUL
    uint32_t returned = 0;  // kList: the result
    std::string bytes;  // kPut / kFile
    std::shared_ptr<const Op> real;  // the step on the real functions, where they differ on purpose
};

Op Make(Kind kind, Arg section = nullptr, Arg key = nullptr, Arg text = nullptr)
{
    Op op{kind, std::move(section), std::move(key), std::move(text), true, 0, {}, 0, {}, nullptr};
    return op;
}

Op Put(std::string bytes)
{
    Op op = Make(Kind::kPut);
    op.bytes = std::move(bytes);
    return op;
}
Op Write(Arg section, Arg key, Arg value, bool ok = true)
{
    Op op = Make(Kind::kWrite, std::move(section), std::move(key), std::move(value));
    op.ok = ok;
    return op;
}
// The POSIX implementation's write, on both builds.
Op Rewrite(Arg section, Arg key, Arg value, bool ok = true)
{
    Op op = Make(Kind::kRewrite, std::move(section), std::move(key), std::move(value));
    op.ok = ok;
    return op;
}
// Reads with the module's buffer of 32 units unless told otherwise; the result must be the length.
Op Read(Arg section, Arg key, Arg def, std::u16string expected, uint32_t size = 32)
{
    Op op = Make(Kind::kRead, std::move(section), std::move(key), std::move(def));
    op.size = size;
    op.expected = std::move(expected);
    return op;
}
Op List(Arg section, uint32_t size, std::u16string expected, uint32_t returned)
{
    Op op = Make(Kind::kList, std::move(section), nullptr, u"");
    op.size = size;
    op.expected = std::move(expected);
    op.returned = returned;
    return op;
}
Op File(std::string bytes)
{
    Op op = Make(Kind::kFile);
    op.bytes = std::move(bytes);
    return op;
}
// Neither the file nor, when the row's file lies in a subdirectory, that directory exists.
Op NoFile()
{
    return Make(Kind::kNoFile);
}
// `posix` on the POSIX build, `real` on the real functions.
Op Differs(Op posix, Op real)
{
    posix.real = std::make_shared<const Op>(std::move(real));
    return posix;
}

struct Row {
    const char* name;
    std::u16string file;  // relative to the row's directory, `\` separated
    std::vector<Op> ops;
};

std::string Utf16Le(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::string Utf16Be(const std::u16string& text)
{
    std::string bytes = "\xFE\xFF";
    for (char16_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

std::string Escaped(const std::string& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string Escaped(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

const std::u16string kCountSection = u"c:\\prog\\rveng\\collectinfo\\data\\report_1700000000.dat";
const std::string kCountHeader = "[c:\\prog\\rveng\\collectinfo\\data\\report_1700000000.dat]\r\n";

const std::u16string k31 = u"abcdefghijklmnopqrstuvwxyz01234";
const std::u16string k40 = k31 + u"567890ABC";

std::vector<Row> Rows()
{
    return {
        {"a sequence of writes, with the bytes after every step",
         u"t.ini",
         {Write(u"Sec1", u"key1", u"v1"),
          File("[Sec1]\r\nkey1=v1\r\n"),
          Write(u"Sec1", u"key2", u"v2"),
          File("[Sec1]\r\nkey1=v1\r\nkey2=v2\r\n"),
          Write(u"Sec2", u"keyA", u"vA"),
          File("[Sec1]\r\nkey1=v1\r\nkey2=v2\r\n[Sec2]\r\nkeyA=vA\r\n"),
          Write(u"sec1", u"KEY1", u"changed-value"),
          File("[Sec1]\r\nkey1=changed-value\r\nkey2=v2\r\n[Sec2]\r\nkeyA=vA\r\n"),
          Write(u"Sec3", u"k", u""),
          File("[Sec1]\r\nkey1=changed-value\r\nkey2=v2\r\n[Sec2]\r\nkeyA=vA\r\n[Sec3]\r\nk=\r\n"),
          Read(u"Sec3", u"k", u"def", u""),
          Write(u"Sec1", u"key2", nullptr),
          File("[Sec1]\r\nkey1=changed-value\r\n[Sec2]\r\nkeyA=vA\r\n[Sec3]\r\nk=\r\n"),
          Write(u"Sec1", u"key1", nullptr),
          File("[Sec1]\r\n[Sec2]\r\nkeyA=vA\r\n[Sec3]\r\nk=\r\n"),
          Write(u"Sec2", nullptr, nullptr),
          File("[Sec1]\r\n[Sec3]\r\nk=\r\n"),
          Write(u"NoSuchSection", nullptr, nullptr),
          Write(u"Sec3", u"nokey", nullptr),
          Write(u"NoSuchSection", u"k", nullptr),
          File("[Sec1]\r\n[Sec3]\r\nk=\r\n")}},

        {"the reference count of a data file",
         u"unref_file.ini",
         {Read(kCountSection, u"count", u"0", u"0"), Write(kCountSection, u"count", u"2"),
          File(kCountHeader + "count=2\r\n"), Read(kCountSection, u"count", u"0", u"2"),
          Read(u"C:\\Prog\\RVEng\\CollectInfo\\data\\report_1700000000.dat", u"count", u"0", u"2"),
          Write(kCountSection, u"count", u"1"), File(kCountHeader + "count=1\r\n"),
          Read(kCountSection, u"count", u"0", u"1"), Write(kCountSection, nullptr, nullptr), File(""),
          Read(kCountSection, u"count", u"0", u"0"), Write(kCountSection, u"count", u"-1"),
          File(kCountHeader + "count=-1\r\n"), Read(kCountSection, u"count", u"0", u"-1")}},

        {"names match in any ASCII case and keep the spelling first written",
         u"t.ini",
         {Write(u"MiXeD", u"Key", u"1"), Write(u" mixed ", u"KEY ", u"2"), File("[MiXeD]\r\nKey=2\r\n"),
          Read(u"MIXED", u"key", u"0", u"2"), Write(u"\u043F", u"k", u"1"), Write(u"\u041F", u"k", u"2"),
          File("[MiXeD]\r\nKey=2\r\n[\xA7\xE1]\r\nk=1\r\n[\xA7\xB1]\r\nk=2\r\n"),
          Read(u"\u043F", u"k", u"0", u"1"), Read(u"\u041F", u"k", u"0", u"2")}},

        {"values are trimmed and lose one pair of outer quotes",
         u"t.ini",
         {Put("[s]\r\na=   7  \r\nb=x7\r\nq=\"quoted\"\r\nsq='  in  "
              "'\r\nmixed=\"m'\r\nlone=\"\r\nempty=\"\"\r\n"
              "inner=\"a\"b\"\r\n  sp2\t=\tvalue with  inner  blanks\t \r\nbare\r\n;c=commented\r\n"),
          Read(u"s", u"a", u"0", u"7"), Read(u"s", u"b", u"0", u"x7"), Read(u"s", u"q", u"", u"quoted"),
          Read(u"s", u"sq", u"", u"  in  "), Read(u"s", u"mixed", u"", u"\"m'"),
          Read(u"s", u"lone", u"", u"\""), Read(u"s", u"empty", u"d", u""),
          Read(u"s", u"inner", u"", u"a\"b"), Read(u"s", u"sp2", u"", u"value with  inner  blanks"),
          Read(u"s", u"bare", u"d", u"d"), Read(u"s", u";c", u"", u"commented"),
          // The same value again changes nothing, so the file keeps its bytes.
          Write(u"s", u"a", u" 7"),
          File("[s]\r\na=   7  \r\nb=x7\r\nq=\"quoted\"\r\nsq='  in  "
               "'\r\nmixed=\"m'\r\nlone=\"\r\nempty=\"\"\r\n"
               "inner=\"a\"b\"\r\n  sp2\t=\tvalue with  inner  blanks\t \r\nbare\r\n;c=commented\r\n"),
          Write(u"s", u"b", u"8"),
          File("[s]\r\na=7\r\nb=8\r\nq=\"quoted\"\r\nsq='  in  '\r\nmixed=\"m'\r\nlone=\"\r\nempty=\"\"\r\n"
               "inner=\"a\"b\"\r\nsp2=value with  inner  blanks\r\nbare\r\n;c=commented\r\n")}},

        {"buffer sizes and defaults",
         u"t.ini",
         {Write(u"s", u"len31", k31),
          Write(u"s", u"len32", k31 + u"5"),
          Write(u"s", u"len40", k40),
          Write(u"s", u"num", u"12"),
          Read(u"s", u"len31", u"", k31),
          Read(u"s", u"len32", u"", k31),
          Read(u"s", u"len40", u"", k31),
          Read(u"s", u"len40", u"", u"a", 2),
          Read(u"s", u"len40", u"", u"", 1),
          Read(u"s", u"len40", u"", u"", 0),
          Read(u"s", u"missing", u"0", u"0"),
          Read(u"s", u"missing", u"default  ", u"default"),
          Read(u"s", u"missing", u"  default", u"  default"),
          Read(u"s", u"missing", u"\"qdef\"", u"qdef"),
          Read(u"s", u"missing", nullptr, u""),
          Read(u"s", u"missing", k40, k31),
          Read(u"other", u"num", u"0", u"0"),
          List(u"s", 300, u"len31\0len32\0len40\0num\0\0"s, 22),
          List(u"s", 10, u"len31\0le\0\0"s, 8),
          List(u"s", 3, u"l\0\0"s, 1),
          List(nullptr, 300, u"s\0\0"s, 2),
          List(nullptr, 2, u"\0\0"s, 0)}},

        {"section names holding brackets, blanks and equals signs",
         u"t.ini",
         {Write(u"a]b", u"k", u"1"), Write(u"[x]", u"k", u"2"), File("[a]b]\r\nk=1\r\n[[x]]\r\nk=2\r\n"),
          Read(u"a]b", u"k", u"0", u"1"), Read(u"a", u"k", u"0", u"0"), Read(u"[x]", u"k", u"0", u"2"),
          Write(u"  Sec5  ", u"  padded key  ", u"  spaced value  "),
          File("[a]b]\r\nk=1\r\n[[x]]\r\nk=2\r\n[Sec5  ]\r\npadded key  =spaced value  \r\n"),
          Read(u"Sec5", u"padded key", u"", u"spaced value"), Write(u"s=t", u"k=x", u"v"),
          File("[a]b]\r\nk=1\r\n[[x]]\r\nk=2\r\n[Sec5]\r\npadded key=spaced value\r\n[s=t]\r\nk=x=v\r\n"),
          Read(u"s=t", u"k", u"", u"x=v")}},

        {"names and values in code page 936",
         u"t.ini",
         {Write(u"c:\\\u6570\u636E\\a.dat", u"count", u"2"),
          File("[c:\\\xCA\xFD\xBE\xDD\\a.dat]\r\ncount=2\r\n"),
          Read(u"c:\\\u6570\u636E\\a.dat", u"count", u"0", u"2"), Write(u"s", u"v", u"\u4E2D\u6587\u00E9"),
          File("[c:\\\xCA\xFD\xBE\xDD\\a.dat]\r\ncount=2\r\n[s]\r\nv=\xD6\xD0\xCE\xC4\xA8\xA6\r\n"),
          Read(u"s", u"v", u"", u"\u4E2D\u6587\u00E9")}},

        {"characters outside code page 936 are best-fitted or become ?",
         u"t.ini",
         // É is written as é, so the section is found only by the best-fitted name.
         {Write(u"c:\\\u00C9t\u00E9\\b.dat", u"count", u"2"),
          File("[c:\\\xA8\xA6t\xA8\xA6\\b.dat]\r\ncount=2\r\n"),
          Read(u"c:\\\u00C9t\u00E9\\b.dat", u"count", u"0", u"0"),
          Read(u"c:\\\u00E9t\u00E9\\b.dat", u"count", u"0", u"2"),
          Write(u"c:\\d\\\u00E9\u0101\u0153\u20AC.dat", u"count", u"1"),
          File("[c:\\\xA8\xA6t\xA8\xA6\\b.dat]\r\ncount=2\r\n[c:\\d\\\xA8\xA6\xA8\xA1?\x80.dat]\r\ncount="
               "1\r\n"),
          Read(u"c:\\d\\\u00E9\u0101?\u20AC.dat", u"count", u"0", u"1")}},

        {"a file is rewritten whole, normalised",
         u"t.ini",
         // Windows is reported to read keys above the first section only through a section written "[]".
         {Put("top=1\n\n[b]  trailing\r  k = 2 \r\n\r\n; "
              "tail\nbare\n[c]\nx=y\n[d]\r\nk=first\r\n[D]\r\nk=second\r\n"
              "only=2"),
          Read(u"", u"top", u"0", u"1"), Read(u"b", u"k", u"0", u"2"), Read(u"c", u"x", u"", u"y"),
          Read(u"d", u"k", u"", u"first"), Read(u"d", u"only", u"0", u"0"), Write(u"b", u"k3", u"4"),
          File("top=1\r\n[b]\r\nk=2\r\n; "
               "tail\r\nbare\r\nk3=4\r\n[c]\r\nx=y\r\n[d]\r\nk=first\r\n[D]\r\nk=second\r\n"
               "only=2\r\n"),
          Write(u"D", u"K", u"third"),
          File("top=1\r\n[b]\r\nk=2\r\n; "
               "tail\r\nbare\r\nk3=4\r\n[c]\r\nx=y\r\n[d]\r\nk=third\r\n[D]\r\nk=second\r\n"
               "only=2\r\n")}},

        // Removal compares the names as given, blanks included, and looks at every copy of a section.
        {"removing keys and sections",
         u"t.ini",
         {Put("top=1\r\n[Sec1]\r\nkey1=v\r\nkey2=w\r\n[d]\r\na=1\r\n[d]\r\nb=2\r\n"),
          Write(u" Sec1 ", u"key1", nullptr), Write(u"Sec1", u" key2 ", nullptr),
          Write(u" Sec1 ", nullptr, nullptr),
          File("top=1\r\n[Sec1]\r\nkey1=v\r\nkey2=w\r\n[d]\r\na=1\r\n[d]\r\nb=2\r\n"),
          Write(u"D", u"B", nullptr), File("top=1\r\n[Sec1]\r\nkey1=v\r\nkey2=w\r\n[d]\r\na=1\r\n[d]\r\n"),
          Write(u"", nullptr, nullptr), File("[Sec1]\r\nkey1=v\r\nkey2=w\r\n[d]\r\na=1\r\n[d]\r\n")}},

        {"unusual lines",
         u"t.ini",
         {Put("[s]\x1a\r\n=a\r\n=b\r\nk\0x=1\r\n[a] x ] y\r\nk=2\r\n[b\r\n[]\r\ny=3\r\n"s),
          Read(u"s", u"", u"d", u"a"), Read(u"s", u"k", u"d", u"1"), Read(u"a] x", u"k", u"d", u"2"),
          Read(u"a", u"k", u"d", u"d"), Read(u"a] x", u"[b", u"d", u"d"), Read(u"", u"y", u"d", u"d"),
          Write(u"s", u"z", u"9"),
          // Wine cuts the line at its NUL and drops "[]", which moves y into [a] x].
          Differs(File("[s]\r\n=a\r\nk\0x=1\r\nz=9\r\n[a] x]\r\nk=2\r\n[b\r\n[]\r\ny=3\r\n"s),
                  File("[s]\r\n=a\r\nk=1\r\nz=9\r\n[a] x]\r\nk=2\r\n[b\r\ny=3\r\n"))}},

        // Wine's rewrite drops the blank lines, and the file then starts with the UTF-8 mark: [s] becomes
        // a section. In code page 936 "\xEF\xBB" and "\xBF[" are two characters, so "\xEF\xBB\xBF[s]" is
        // no header.
        {"a UTF-8 byte-order mark after blank lines stays where it is",
         u"t.ini",
         {Put("\r\n\r\n\xEF\xBB\xBF[s]\r\nk=1\r\n"), Read(u"", u"k", u"d", u"1"),
          Read(u"s", u"k", u"d", u"d"), Rewrite(u"t", u"x", u"1"),
          File("\r\n\xEF\xBB\xBF[s]\r\nk=1\r\n[t]\r\nx=1\r\n"), Read(u"", u"k", u"d", u"1"),
          Read(u"s", u"k", u"d", u"d"), Read(u"t", u"x", u"d", u"1"), Rewrite(u"", u"k", u"2"),
          File("\r\n\xEF\xBB\xBF[s]\r\nk=2\r\n[t]\r\nx=1\r\n"), Read(u"", u"k", u"d", u"2"),
          Read(u"s", u"k", u"d", u"d")}},

        // "\xFF" is U+F8F5 in code page 936 and "\xFE[" one character, so this is no header either; at
        // the front of the file the same bytes are the UTF-16LE mark.
        {"a UTF-16 byte-order mark after blank lines stays where it is",
         u"t.ini",
         {Put("\r\n\xFF\xFE[u]\r\nm=2\r\n"), Read(u"", u"m", u"d", u"2"), Read(u"u", u"m", u"d", u"d"),
          Rewrite(u"t", u"x", u"1"), File("\r\n\xFF\xFE[u]\r\nm=2\r\n[t]\r\nx=1\r\n"),
          Read(u"", u"m", u"d", u"2"), Read(u"u", u"m", u"d", u"d"), Read(u"t", u"x", u"d", u"1")}},

        // Wine writes no header for a nameless section, so its keys join the section before. The name ""
        // finds the lines before the first header, never a section "[]".
        {"a nameless header keeps its keys",
         u"t.ini",
         {Put("[]\r\nw=0\r\n[a]\r\nx=1\r\n[]\r\ny=3\r\n[ \t]\r\nz=4\r\n"),
          Read(u"", u"w", u"d", u"d"),
          Read(u"a", u"y", u"d", u"d"),
          Read(u"a", u"z", u"d", u"d"),
          Read(u"", u"y", u"d", u"d"),
          List(u"a", 300, u"x\0\0"s, 2),
          Rewrite(u"a", u"v", u"2"),
          File("[]\r\nw=0\r\n[a]\r\nx=1\r\nv=2\r\n[]\r\ny=3\r\n[]\r\nz=4\r\n"),
          Read(u"", u"w", u"d", u"d"),
          Read(u"a", u"y", u"d", u"d"),
          Read(u"a", u"z", u"d", u"d"),
          Read(u"a", u"v", u"d", u"2"),
          List(u"a", 300, u"x\0v\0\0"s, 4),
          Rewrite(u"", u"top", u"1"),
          File("top=1\r\n[]\r\nw=0\r\n[a]\r\nx=1\r\nv=2\r\n[]\r\ny=3\r\n[]\r\nz=4\r\n"),
          Read(u"", u"top", u"d", u"1"),
          Read(u"", u"w", u"d", u"d"),
          Rewrite(u"", nullptr, nullptr),
          Rewrite(u"", nullptr, nullptr),
          File("[]\r\nw=0\r\n[a]\r\nx=1\r\nv=2\r\n[]\r\ny=3\r\n[]\r\nz=4\r\n"),
          Read(u"", u"top", u"d", u"d"),
          Read(u"", u"w", u"d", u"d"),
          Read(u"a", u"y", u"d", u"d")}},

        // Names and values end at a NUL, but the blanks before it stay: "k \0x" is the key "k ", which no
        // lookup of "k" finds. Wine writes it back as "k =1", so its own next read of "k" finds the old
        // value instead of the one just written.
        {"a line holding a NUL is written back as it was",
         u"t.ini",
         {Put("[s]\r\nk \0x=1\r\nv=1 \0x\r\nq='a' \0x\r\nn\0x=2\r\n\0bare\r\n=e\r\n[t \0x]\r\nk=1\r\n"s),
          Read(u"s", u"k", u"d", u"d"),
          Read(u"s", u"v", u"d", u"1 "),
          Read(u"s", u"q", u"d", u"'a' "),
          Read(u"s", u"n", u"d", u"2"),
          Read(u"s", u"", u"d", u"d"),
          Read(u"t", u"k", u"d", u"d"),
          Rewrite(u"s", u"k", u"2"),
          Rewrite(u"t", u"k", u"3"),
          File("[s]\r\nk \0x=1\r\nv=1 \0x\r\nq='a' \0x\r\nn\0x=2\r\n\0bare\r\nk=2\r\n[t \0x]\r\nk=1\r\n"
               "[t]\r\nk=3\r\n"s),
          Read(u"s", u"k", u"d", u"2"),
          Read(u"t", u"k", u"d", u"3"),
          Read(u"s", u"v", u"d", u"1 "),
          Read(u"s", u"q", u"d", u"'a' "),
          Read(u"s", u"", u"d", u"d"),
          Rewrite(u"s", u"n", u"5"),
          Rewrite(u"s", u"k ", nullptr),
          File("[s]\r\nv=1 \0x\r\nq='a' \0x\r\nn=5\r\n\0bare\r\nk=2\r\n[t \0x]\r\nk=1\r\n[t]\r\nk=3\r\n"s),
          Read(u"s", u"n", u"d", u"5"),
          Read(u"s", u"k", u"d", u"2")}},

        // A list of names ends at an empty one; Wine lets the key "" end it, and an empty list gives the
        // default.
        {"a key with an empty name is left out of the list of keys",
         u"t.ini",
         {Put("[s]\r\n=a\r\nk=1\r\nj=2\r\n[t]\r\nk=1\r\n"),
          Differs(List(u"s", 300, u"k\0j\0\0"s, 4), List(u"s", 300, u"\0"s, 0)), Read(u"s", u"", u"d", u"a"),
          Read(u"s", u"j", u"d", u"2"), Rewrite(u"t", u"", u"b"),
          File("[s]\r\n=a\r\nk=1\r\nj=2\r\n[t]\r\nk=1\r\n=b\r\n"), Read(u"t", u"", u"d", u"b"),
          Differs(List(u"t", 300, u"k\0\0"s, 2), List(u"t", 300, u"k\0\0\0"s, 3))}},

        {"a UTF-16LE file stays UTF-16LE",
         u"t.ini",
         {Put(Utf16Le(u"[s]\r\nk=1\r\n")), Read(u"s", u"k", u"0", u"1"), Write(u"s", u"k2", u"\u4E2D\u00C9"),
          File(Utf16Le(u"[s]\r\nk=1\r\nk2=\u4E2D\u00C9\r\n")), Read(u"s", u"k2", u"", u"\u4E2D\u00C9")}},

        {"a UTF-16BE file stays UTF-16BE",
         u"t.ini",
         {Put(Utf16Be(u"[s]\r\nk=1\r\n")), Read(u"s", u"k", u"0", u"1"), Write(u"s", u"k", u"\u00C9"),
          File(Utf16Be(u"[s]\r\nk=\u00C9\r\n"))}},

        // Wine reads and writes a file with the UTF-8 mark as UTF-8; Windows is reported not to.
        {"a UTF-8 file with its byte-order mark stays UTF-8",
         u"t.ini",
         {Put("\xEF\xBB\xBF[s]\r\nk=1\r\n"), Read(u"s", u"k", u"0", u"1"), Write(u"s", u"k", u"\u00E9"),
          File("\xEF\xBB\xBF[s]\r\nk=\xC3\xA9\r\n")}},

        // Windows is reported to create an empty file here; Wine creates nothing, and so does POSIX.
        {"removing from a missing file creates nothing",
         u"t.ini",
         {Write(u"s", nullptr, nullptr), Write(u"s", u"k", nullptr), NoFile(),
          Read(u"s", u"k", u"\"d\"", u"d")}},

        // A file that cannot be opened gives the default as it is, quotes included.
        {"a missing directory",
         u"missing\\t.ini",
         {Write(u"s", u"k", u"v", false), Write(u"s", nullptr, nullptr, false), NoFile(),
          Read(u"s", u"k", u"0", u"0"), Read(u"s", u"k", u"\"d\"", u"\"d\"")}},

        {"a section, key or value holding a line break is refused",
         u"t.ini",
         {Write(u"a", u"k", u"1"), Write(u"a]\r\n[b", u"k", u"2", false), Write(u"a\n", u"k", u"2", false),
          Write(u"a", u"k\r\nx", u"2", false), Write(u"a", u"k", u"2\r\n[evil]\r\nk=3", false),
          Write(u"a", u"k", u"2\r", false), Write(u"b\r\n", u"k", nullptr, false),
          Write(u"a\r", nullptr, nullptr, false), File("[a]\r\nk=1\r\n"), Read(u"a", u"k", u"0", u"1")}},
    };
}

class ProfileTable : public ::testing::Test {
protected:
    orv::test::TempDir _dir;
};

TEST_F(ProfileTable, SameBytesAndReadsOnBothBuilds)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        orv::test::TempDir dir;
        std::u16string relative = row.file;
        for (char16_t& c : relative) {
            if (c == u'\\') c = u'/';
        }
        const std::filesystem::path native = dir.fs() / std::filesystem::path(relative);
        // The path as the module spells it, with backslashes, on both builds.
        const std::u16string file = dir.wide() + u"\\" + row.file;
        for (size_t i = 0; i < row.ops.size(); ++i) {
            const Op& op = RealProfileFunctions() && row.ops[i].real ? *row.ops[i].real : row.ops[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            switch (op.kind) {
                case Kind::kPut:
                    ASSERT_EQ(i, 0u) << "raw bytes only before the first call";
                    orv::test::WriteFileBytes(native, op.bytes);
                    break;
                case Kind::kWrite:
                    EXPECT_EQ(WriteIniString(file, op.section.get(), op.key.get(), op.text.get()), op.ok);
                    break;
                case Kind::kRewrite:
                    EXPECT_EQ(WriteAsPosixFacility(file, op.section.get(), op.key.get(), op.text.get()),
                              op.ok);
                    break;
                case Kind::kRead:
                case Kind::kList: {
                    std::u16string buffer(op.size + 4, u'#');
                    const uint32_t n = ReadIniString(file, op.section.get(), op.key.get(), op.text.get(),
                                                     buffer.data(), op.size);
                    if (op.kind == Kind::kRead) {
                        EXPECT_EQ(n, op.expected.size());
                        if (op.size > 0) {
                            EXPECT_EQ(Escaped(buffer.substr(0, op.expected.size() + 1)),
                                      Escaped(op.expected + u'\0'));
                        }
                    } else {
                        EXPECT_EQ(n, op.returned);
                        EXPECT_EQ(Escaped(buffer.substr(0, op.expected.size())), Escaped(op.expected));
                    }
                    EXPECT_EQ(buffer.substr(op.size), u"####") << "written past the buffer";
                    break;
                }
                case Kind::kFile:
                    EXPECT_TRUE(std::filesystem::exists(native));
                    EXPECT_EQ(Escaped(orv::test::ReadFileBytes(native)), Escaped(op.bytes));
                    break;
                case Kind::kNoFile:
                    EXPECT_FALSE(std::filesystem::exists(native));
                    if (native.parent_path() != dir.fs()) {
                        EXPECT_FALSE(std::filesystem::exists(native.parent_path()));
                    }
                    break;
            }
        }
    }
}

TEST_F(ProfileTable, ReadOnlyFileIsNotChanged)
{
    const std::u16string file = _dir.wide(u"ro.ini");
    ASSERT_TRUE(WriteIniString(file, u"s", u"k", u"1"));
    if (!MakeReadOnlyAndCheckEnforced(_dir.fs() / "ro.ini")) {
        GTEST_SKIP() << "the read-only attribute is not enforced here (Wine running as root)";
    }
    const struct {
        const char* what;
        const char16_t* key;
        const char16_t* value;
    } writes[] = {
        {"a value", u"k", u"2"}, {"a key's removal", u"k", nullptr}, {"the section's", nullptr, nullptr}};
    for (const auto& write : writes) {
        orv::platform::OsError error;
        EXPECT_FALSE(WriteIniString(file, u"s", write.key, write.value, &error)) << write.what;
        EXPECT_EQ(error.code, orv::test::kAccessDenied) << write.what;
    }
    EXPECT_EQ(orv::test::ReadFileBytes(_dir.fs() / "ro.ini"), "[s]\r\nk=1\r\n");
    char16_t out[32];
    EXPECT_EQ(ReadIniString(file, u"s", u"k", u"0", out, 32), 1u);
    EXPECT_EQ(std::u16string(out), u"1");
}

TEST_F(ProfileTable, DirectoryAsFileFails)
{
    const std::u16string file = _dir.wide();
    orv::platform::OsError error;
    EXPECT_FALSE(WriteIniString(file, u"s", u"k", u"v", &error));
    EXPECT_EQ(error.code, orv::test::kIsDirectory);
    char16_t out[32];
    EXPECT_EQ(ReadIniString(file, u"s", u"k", u"\"d\"", out, 32), 3u);
    EXPECT_EQ(std::u16string(out), u"\"d\"");
}

// The causes the write reports besides the read-only file and the directory above.
TEST_F(ProfileTable, AFailedWriteSaysWhy)
{
    const struct {
        const char* what;
        std::u16string file;
        const char16_t* section;
        const char16_t* value;
        uint32_t code;
    } rows[] = {
        {"a missing directory", _dir.wide() + u"\\missing\\t.ini", u"s", u"v", orv::test::kPathNotFound},
        {"no section", _dir.wide(u"t.ini"), nullptr, u"v", orv::test::kInvalidArgument},
        {"a line break", _dir.wide(u"t.ini"), u"s", u"v\r\n[x]", orv::test::kInvalidArgument},
    };
    for (const auto& row : rows) {
        orv::platform::OsError error;
        EXPECT_FALSE(WriteIniString(row.file, row.section, u"k", row.value, &error)) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
    }
    EXPECT_TRUE(std::filesystem::is_empty(_dir.fs()));
}

}  // namespace
