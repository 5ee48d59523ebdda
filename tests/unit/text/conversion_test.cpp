// Code-page conversions. Every row holds on both builds: natively with ORV_ANSI_CODEPAGE unset (936), and
// under Wine with LC_ALL=zh_CN.UTF-8 (ANSI code page 936), against the real Win32 functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "support/text.h"

namespace {

std::string Hex(const std::string& bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

std::string Hex(const std::u16string& units)
{
    std::string out;
    char buf[6];
    for (char16_t u : units) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

// The platform conversion with an explicit length, so that the end of the input and NUL bytes can be
// part of a case.
std::u16string Decode(uint32_t codePage, const std::string& bytes)
{
    const auto n = static_cast<int32_t>(bytes.size());
    const orv::platform::Conversion needed =
        orv::platform::MultiByteToWide(codePage, bytes.data(), n, nullptr, 0);
    std::u16string out(static_cast<size_t>(needed.count), u'#');
    const orv::platform::Conversion done =
        orv::platform::MultiByteToWide(codePage, bytes.data(), n, &out[0], needed.count);
    EXPECT_EQ(done.count, needed.count) << "measuring and converting disagree";
    return out;
}

enum class Op {
    AnsiToWide,  // narrow -> wide through the support function (system ANSI code page)
    Decode936,  // narrow -> wide, code page 936, explicit length
    DecodeUtf8,  // narrow -> wide, code page 65001, explicit length
    ToGbk,  // wide -> WideToGbk
    ToUtf8,  // wide -> WideToUtf8
    To1252,  // wide -> WideToCodePage(1252)
};

struct Case {
    const char* name;
    Op op;
    std::string narrow;
    std::u16string wide;
};

const Case kCases[] = {
    {"CJK text to GBK", Op::ToGbk, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
    {"GBK text from the ANSI code page", Op::AnsiToWide, "c:\\\xCA\xFD\xBE\xDD\\a.dat",
     u"c:\\\u6570\u636E\\a.dat"},
    {"character outside GBK becomes ?", Op::ToGbk, "x?y", u"x\u30FBy"},
    {"no-break space is outside GBK", Op::ToGbk, "?", u"\u00A0"},
    {"UTF-8 keeps the character outside GBK", Op::ToUtf8, "x\xE3\x83\xBBy", u"x\u30FBy"},
    {"UTF-8 of CJK text", Op::ToUtf8, "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
    {"embedded NUL stops AnsiToWide", Op::AnsiToWide, std::string("ab\0cd", 5), u"ab"},
    {"empty narrow text", Op::AnsiToWide, "", u""},
    {"empty text to GBK", Op::ToGbk, "", u""},
    {"empty text to UTF-8", Op::ToUtf8, "", u""},
    {"embedded NUL stops WideToGbk", Op::ToGbk, "ab", std::u16string(u"ab\0cd", 5)},
    // Code page 936 where glibc's GBK says otherwise.
    {"0x80 is the euro sign", Op::AnsiToWide, "\x80", u"\u20AC"},
    {"0xFF is U+F8F5", Op::AnsiToWide, "\xFF", u"\uF8F5"},
    {"euro sign and U+F8F5 back", Op::ToGbk, "\x80\xFF", u"\u20AC\uF8F5"},
    {"lone lead byte at the end", Op::AnsiToWide, "a\x81", u"a?"},
    {"lone lead byte before the end of the input", Op::Decode936, "\xFE", u"?"},
    {"lead byte before NUL keeps the NUL", Op::Decode936, std::string("\x81\0", 2),
     std::u16string(u"?\0", 2)},
    {"invalid trail byte is swallowed", Op::AnsiToWide, "\x81\x20z", u"?z"},
    {"invalid trail 0x7F is swallowed", Op::Decode936, "\x81\x7Fz", u"?z"},
    {"invalid trail 0xFF is swallowed", Op::Decode936, "\xA1\xFF", u"?"},
    {"lead byte starts a valid pair", Op::AnsiToWide, "a\x81\x62", u"a\u4E65"},
    {"CJK then lone lead byte", Op::AnsiToWide, "\xD6\xD0\x81", u"\u4E2D?"},
    {"GB18030 four-byte form is not 936", Op::Decode936, "\x81\x30\x81\x30", u"??"},
    {"user-defined cells", Op::Decode936, "\xAA\xA1\xF8\xFE\xFE\xFE\xA1\x40", u"\uE000\uE291\uE4C5\uE4C6"},
    {"unassigned cells", Op::Decode936, "\xA2\xE3\xFE\x50\xA2\xAB", u"\uE76C\uE815\uE766"},
    {"assigned cell among unassigned ones", Op::Decode936, "\xFE\x4F", u"\uFA29"},
    {"private-use characters back to their cells", Op::ToGbk, "\xAA\xA1\xFE\xA0\xA2\xE3",
     u"\uE000\uE864\uE76C"},
    {"best fit: capital E acute as small e acute", Op::ToGbk, "c:\\\xA8\xA6t\xA8\xA6", u"c:\\\u00C9t\u00E9"},
    {"best fit to single bytes", Op::ToGbk, "2|a", u"\u00B2\u00A6\u00AA"},
    {"best fit: cent sign", Op::ToGbk, "\xA1\xE9", u"\u00A2"},
    {"letters that GBK has", Op::ToGbk, "\xA8\xA1\xA1\xA4\xA1\xAA\xA8\x44", u"\u0101\u00B7\u2014\u2015"},
    {"surrogate pair to GBK", Op::ToGbk, "??", u"\U0001F600"},
    {"lone surrogate to GBK", Op::ToGbk, "?a",
     u"\xD83D"
     u"a"},
    {"surrogate pair to UTF-8", Op::ToUtf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"lone surrogate to UTF-8", Op::ToUtf8,
     "\xEF\xBF\xBD"
     "a",
     u"\xD83D"
     u"a"},
    // UTF-8 decoding.
    {"UTF-8 four-byte sequence", Op::DecodeUtf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"UTF-8 byte order mark is kept", Op::DecodeUtf8,
     "\xEF\xBB\xBF"
     "a",
     u"\uFEFF"
     u"a"},
    {"UTF-8 stray bytes", Op::DecodeUtf8,
     "\xFF\x80"
     "a",
     u"\uFFFD\uFFFD"
     u"a"},
    {"UTF-8 overlong two-byte form", Op::DecodeUtf8, "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"UTF-8 overlong three-byte form", Op::DecodeUtf8, "\xE0\x80\xAF", u"\uFFFD\uFFFD"},
    {"UTF-8 encoded surrogate", Op::DecodeUtf8, "\xED\xA0\x80", u"\uFFFD\uFFFD"},
    {"UTF-8 above U+10FFFF", Op::DecodeUtf8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"UTF-8 sequence cut by another byte", Op::DecodeUtf8,
     "a\xE4\xB8"
     "b",
     u"a\uFFFD"
     u"b"},
    {"UTF-8 sequence cut by the end", Op::DecodeUtf8, "\xE4\xB8", u"\uFFFD"},
    // Code page 1252.
    {"1252 letters and best fit", Op::To1252,
     "\xE9\xC9\x80\x9C"
     "a~",
     u"\u00E9\u00C9\u20AC\u0153\u0101\uFF5E"},
    {"1252 default character", Op::To1252, "??", u"\u4E2D\uE000"},
};

TEST(TextConversion, CasesMatchWindows)
{
    ASSERT_EQ(orv::platform::AnsiCodePage(), 936u) << "these cases are written for ANSI code page 936";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        switch (c.op) {
            case Op::AnsiToWide: {
                const std::u16string got = AnsiToWide(c.narrow);
                EXPECT_EQ(Hex(got), Hex(c.wide));
                EXPECT_EQ(Hex(AnsiToWide(c.narrow.c_str())), Hex(c.wide)) << "const char* overload";
                break;
            }
            case Op::Decode936: EXPECT_EQ(Hex(Decode(kCpGbk, c.narrow)), Hex(c.wide)); break;
            case Op::DecodeUtf8: EXPECT_EQ(Hex(Decode(kCpUtf8, c.narrow)), Hex(c.wide)); break;
            case Op::ToGbk: EXPECT_EQ(Hex(WideToGbk(c.wide)), Hex(c.narrow)); break;
            case Op::ToUtf8: EXPECT_EQ(Hex(WideToUtf8(c.wide)), Hex(c.narrow)); break;
            case Op::To1252: EXPECT_EQ(Hex(WideToCodePage(c.wide, 1252)), Hex(c.narrow)); break;
        }
    }
}

TEST(TextConversion, NullNarrowTextGivesEmptyText)
{
    EXPECT_EQ(AnsiToWide(static_cast<const char*>(nullptr)), u"");
}

TEST(TextConversion, UnknownCodePageGivesEmptyText)
{
    EXPECT_EQ(WideToCodePage(u"abc", 12345), "");
}

TEST(TextConversion, ThreadAnsiCodePageIsTheAnsiCodePage)
{
    const std::string gbk = "\xD6\xD0";
    EXPECT_EQ(Decode(kCpThreadAcp, gbk), Decode(kCpAcp, gbk));
    EXPECT_EQ(Decode(kCpAcp, gbk), u"\u4E2D");
}

}  // namespace
