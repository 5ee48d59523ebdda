// The wide formatter against msvcrt's wide printf rules (the win32 build also compares it with
// _snwprintf itself, see win32/).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "support/format.h"
#include "tests/common/printable.h"
#include "tests/unit/format/format_args.h"

namespace {

using orv::FormatError;
using orv::test::Args;
using orv::test::Printable;

struct Row {
    const char16_t* format;
    Args args;
    std::u16string expected;
};

const char16_t* const kNullWide = nullptr;
const char* const kNullNarrow = nullptr;

const Row kRows[] = {
    {u"%s add file %s reference  %d", {u"Fn", u"C:\\x.dat", -5}, u"Fn add file C:\\x.dat reference  -5"},
    {u"%s_%I64d.dat", {u"proc", int64_t{1700000000}}, u"proc_1700000000.dat"},
    {u"no conversions", {}, u"no conversions"},
    {u"", {}, u""},
    {u"100%%", {}, u"100%"},
    // Integers.
    {u"%d", {INT_MIN}, u"-2147483648"},
    {u"%d|%i|%+d|% d|%+ d|%05d|%-5d|%5d", {1, -2, 3, 4, 5, -6, 7, 8}, u"1|-2|+3| 4|+5|-0006|7    |    8"},
    {u"%.3d|%.0d|%5.3d|%-05d|%05.2d|%+.0d", {7, 0, -7, 9, 9, 0}, u"007|| -007|9    |00009|+"},
    {u"%+5d|%+05d|% 05d|%-+5d|%5.1d|%.5d", {3, 3, 3, 3, 0, -123}, u"   +3|+0003| 0003|+3   |    0|-00123"},
    {u"%u|%+u|% u|%#u|%#d", {4294967295u, 5u, 6u, 7u, 8}, u"4294967295|5|6|7|8"},
    {u"%u|%x|%d", {-1, -1, 4294967295u}, u"4294967295|ffffffff|-1"},
    {u"%x|%X|%#x|%#X|%#x", {0xabcu, 0xabcu, 0xabu, 0xabu, 0u}, u"abc|ABC|0xab|0XAB|0"},
    {u"%08x|%#08x|%-#8x|%#.4x|%#10.4x|%#010x",
     {0xabu, 0xabu, 0xabu, 0xabu, 0xabu, 0xabu},
     u"000000ab|0x0000ab|0xab    |0x00ab|    0x00ab|0x000000ab"},
    {u"%.0x|%.0u|%#.0x|%5.0d|", {0u, 0u, 0u, 0}, u"|||     |"},
    {u"%ld|%lu|%lx|%lX|%li", {-5, 5u, 255u, 255u, -3}, u"-5|5|ff|FF|-3"},
    {u"%I32d|%I32u", {-5, 6u}, u"-5|6"},
    {u"%hd|%hu", {70000, 70000}, u"4464|4464"},
    {u"%I64d|%I64u|%lld|%llu|%I64x|%I64X",
     {int64_t{-1234567890123}, UINT64_MAX, -42LL, 42ULL, uint64_t{0xabcdef012345}, uint64_t{0xabcdef}},
     u"-1234567890123|18446744073709551615|-42|42|abcdef012345|ABCDEF"},
    {u"%I64d|%+I64d|%020I64d|%I64i",
     {INT64_MIN, 5LL, -7LL, 7LL},
     u"-9223372036854775808|+5|-0000000000000000007|7"},
    {u"%*d|%-*d|%.*d|%*d", {4, 1, 4, 2, 3, 3, -4, 5}, u"   1|2   |003|5   "},
    {u"%0*d|%.*d", {-4, 1, -1, 2}, u"1   |2"},
    // Characters and strings.
    {u"%c|%3c|%-3c|%05c|%.0c|%lc|%wc", {u'x', u'y', u'z', u'a', u'c', u'l', u'w'}, u"x|  y|z  |0000a||l|w"},
    {u"%c", {0x4E2D}, u"\u4E2D"},
    {u"%5s|%-5s|%05s|%010s", {u"ab", u"ab", u"ab", u"ab"}, u"   ab|ab   |000ab|00000000ab"},
    {u"%.2s|%.0s|%5.1s|%06.2s|%-6.2s", {u"abc", u"abc", u"abc", u"abc", u"abc"}, u"ab||    a|0000ab|ab    "},
    {u"%s|%ls|%ws|%lS", {u"\u4E2D\u6587", u"l", u"w", u"S"}, u"\u4E2D\u6587|l|w|S"},
    {u"%S|%hs|%hS|%.1S|%05S", {"na", "nb", "nc", "xyz", "ab"}, u"na|nb|nc|x|000ab"},
    {u"%S", {"\xD6\xD0\xCE\xC4"}, u"\u4E2D\u6587"},  // read in the ANSI code page (936)
    {u"%.1S|%3S", {"\xD6\xD0\xCE\xC4", "\xD6\xD0"}, u"\u4E2D|  \u4E2D"},
    {u"%s|%S|%.3s|%-8s|", {kNullWide, kNullNarrow, kNullWide, kNullWide}, u"(null)|(null)|(nu|(null)  |"},
    {u"%#s|%+s|% s", {u"a", u"b", u"c"}, u"a|b|c"},
};

TEST(FormatWide, TableMatchesMsvcrt)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(Printable(row.format));
        const std::u16string text =
            row.args.Apply([&](orv::FormatArgs a) { return orv::FormatWide(row.format, a); });
        EXPECT_EQ(Printable(text), Printable(row.expected));
        const size_t measured =
            row.args.Apply([&](orv::FormatArgs a) { return orv::MeasureWide(row.format, a); });
        EXPECT_EQ(measured, row.expected.size());
    }
}

TEST(FormatWide, MeasuresTheDocumentedExamples)
{
    EXPECT_EQ(orv::MeasureWide(u"%s add file %s reference  %d", {u"Fn", u"C:\\x.dat", -5}), 34u);
    EXPECT_EQ(orv::MeasureWide(u"%I64d", {int64_t{-1234567890123}}), 14u);
    EXPECT_EQ(orv::MeasureWide(u"", {}), 0u);
}

// _vsnwprintf's contract: the length and a NUL when it fits with room to spare, the length and no NUL on
// an exact fit, -1 and no NUL when it does not fit; what fits is written either way.
TEST(WriteWide, FollowsTheVsnwprintfContract)
{
    struct {
        const char* name;
        size_t capacity;
        const char16_t* format;
        Args args;
        int result;
        std::u16string buffer;  // the first 12 units afterwards; the buffer starts as 12 '#'
    } const cases[] = {
        {"longer than count", 8, u"%s", {u"0123456789"}, -1, u"01234567####"},
        {"exactly count", 8, u"%s", {u"01234567"}, 8, u"01234567####"},
        {"shorter than count", 8, u"%s", {u"0123456"}, 7, std::u16string(u"0123456\0####", 12)},
        {"count 0", 0, u"abc", {}, -1, u"############"},
        {"count 0, empty text", 0, u"", {}, 0, u"############"},
        {"two integers cut", 8, u"%d-%d", {12345, 67890}, -1, u"12345-67####"},
        {"64-bit integer cut", 12, u"%I64d", {int64_t{-1234567890123}}, -1, u"-12345678901"},
        {"ll accepted", 12, u"%lld", {-42LL}, 3, std::u16string(u"-42\0########", 12)},
        {"INT_MIN", 12, u"%d", {INT_MIN}, 11, std::u16string(u"-2147483648\0", 12)},
        {"padding cut", 4, u"%8d", {1}, -1, u"    ########"},
        {"narrow text cut", 3, u"%S", {"abcdef"}, -1, u"abc#########"},
        {"GBK text cut", 3, u"a%Sb", {"\xD6\xD0\xCE\xC4\xD6\xD0"}, -1, u"a\u4E2D\u6587#########"},
        {"narrow text exact",
         3,
         u"%S",
         {"\xD6\xD0"
          "ab"},
         3,
         u"\u4E2D"
         u"ab#########"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const int result =
            c.args.Apply([&](orv::FormatArgs a) { return orv::WriteWide(buffer, c.capacity, c.format, a); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Printable(std::u16string(buffer, 12)), Printable(c.buffer));
    }
}

TEST(FormatError, RaisedForMissingOrMisfitArgumentsAndUnknownConversions)
{
    struct {
        const char* name;
        const char16_t* format;
        Args args;
    } const cases[] = {
        {"missing argument", u"%s and %d", {u"one"}},
        {"missing argument for *", u"%*d", {5}},
        {"wide text for %d", u"%d", {u"wide"}},
        {"integer for %s", u"%s", {5}},
        {"narrow text for %s", u"%s", {"narrow"}},
        {"wide text for %S", u"%S", {u"wide"}},
        {"64-bit value for %d", u"%d", {5LL}},
        {"64-bit value for %u", u"%u", {uint64_t{5}}},
        {"32-bit value for %I64d", u"%I64d", {5}},
        {"32-bit value for %lld", u"%lld", {5u}},
        {"text for *", u"%*d", {u"5", 1}},
        {"64-bit value for %c", u"%c", {5LL}},
        {"unknown conversion", u"%y", {1}},
        {"conversion cut off", u"abc%", {}},
        {"flags cut off", u"abc%-5", {}},
        {"width before %", u"%5%", {}},
        {"hh", u"%hhd", {1}},
        {"pointer-sized I", u"%Id", {1}},
        {"octal", u"%o", {8u}},
        {"narrow character", u"%C", {65}},
        {"width beyond 32 bits", u"%99999999999d", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.args.Apply([&](orv::FormatArgs a) { return orv::MeasureWide(c.format, a); }),
                     FormatError);
        char16_t buffer[16];
        EXPECT_THROW(c.args.Apply([&](orv::FormatArgs a) { return orv::WriteWide(buffer, 16, c.format, a); }),
                     FormatError);
        EXPECT_THROW(c.args.Apply([&](orv::FormatArgs a) { return orv::FormatWide(c.format, a); }),
                     FormatError);
    }
    EXPECT_THROW(orv::MeasureWide(nullptr, {}), FormatError);
}

TEST(FormatWide, ExtraArgumentsAreIgnored)
{
    EXPECT_EQ(orv::FormatWide(u"%d", {1, 2}), u"1");
}

TEST(FormatWide, LargeWidthIsCountedWithoutBeingStored)
{
    EXPECT_EQ(orv::MeasureWide(u"%100000d", {1}), 100000u);
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(orv::WriteWide(buffer, 3, u"%100000d", {1}), -1);
    EXPECT_EQ(std::u16string(buffer, 4), u"   #");
}

}  // namespace
