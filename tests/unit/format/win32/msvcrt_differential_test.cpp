// The formatter against msvcrt's own _snwprintf, with the same format and arguments, for a roomy
// buffer, an exact fit and one unit too few. Narrow texts are ASCII here: msvcrt widens the bytes of a
// narrow text one by one (its C locale), while the module reads them in the ANSI code page. No format
// ends in %c: Wine's msvcrt reports a text cut inside a final %c as fitting (returns count, not -1).
#include <gtest/gtest.h>

#include <stdio.h>
#include <wchar.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>
#include <string>

#include "support/format.h"
#include "tests/unit/format/format_args.h"

namespace {

using orv::test::Args;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text is UTF-16 on Windows");

orv::FormatArg Arg(const wchar_t* s)
{
    return orv::FormatArg(reinterpret_cast<const char16_t*>(s));
}
orv::FormatArg Arg(const char* s)
{
    return orv::FormatArg(s);
}
orv::FormatArg Arg(int v)
{
    return orv::FormatArg(v);
}
orv::FormatArg Arg(unsigned v)
{
    return orv::FormatArg(v);
}
orv::FormatArg Arg(long long v)
{
    return orv::FormatArg(v);
}
orv::FormatArg Arg(unsigned long long v)
{
    return orv::FormatArg(v);
}

struct Row {
    const wchar_t* format;
    Args args;
    std::function<int(wchar_t*, size_t)> reference;
};

template <typename... T> Row Make(const wchar_t* format, T... values)
{
    return Row{format, Args{Arg(values)...},
               [=](wchar_t* out, size_t count) { return _snwprintf(out, count, format, values...); }};
}

const wchar_t* const kNullWide = nullptr;
const char* const kNullNarrow = nullptr;

std::vector<Row> Rows()
{
    return {
        Make(L"%s add file %s reference  %d", L"Fn", L"C:\\x.dat", -5),
        Make(L"%s_%I64d.dat", L"proc", 1700000000LL),
        Make(L"plain text"),
        Make(L"100%%"),
        Make(L"%d|%d|%d", INT_MIN, INT_MAX, 0),
        Make(L"%d|%i|%+d|% d|%+ d|%05d|%-5d|%5d", 1, -2, 3, 4, 5, -6, 7, 8),
        Make(L"%.3d|%.0d|%5.3d|%-05d|%05.2d|%+.0d", 7, 0, -7, 9, 9, 0),
        Make(L"%+5d|%+05d|% 05d|%-+5d|%5.1d|%.5d", 3, 3, 3, 3, 0, -123),
        Make(L"%u|%+u|% u|%#u|%#d", 4294967295u, 5u, 6u, 7u, 8),
        Make(L"%u|%x|%d", -1, -1, 4294967295u),
        Make(L"%x|%X|%#x|%#X|%#x", 0xabcu, 0xabcu, 0xabu, 0xabu, 0u),
        Make(L"%08x|%#08x|%-#8x|%#.4x|%#10.4x|%#010x", 0xabu, 0xabu, 0xabu, 0xabu, 0xabu, 0xabu),
        Make(L"%.0x|%.0u|%#.0x|%5.0d|", 0u, 0u, 0u, 0),
        Make(L"%ld|%lu|%lx|%lX|%li", -5, 5u, 255u, 255u, -3),
        Make(L"%I32d|%I32u|%hd|%hu", -5, 6u, 70000, 70000),
        Make(L"%I64d|%I64u|%lld|%llu|%I64x", -1234567890123LL, 18446744073709551615ULL, -42LL, 42ULL,
             0xabcdef012345ULL),
        Make(L"%I64d|%+I64d|%020I64d|%I64i|%#I64X", LLONG_MIN, 5LL, -7LL, 7LL, 0xabcULL),
        Make(L"%*d|%-*d|%.*d|%*d", 4, 1, 4, 2, 3, 3, -4, 5),
        Make(L"%0*d|%.*d|%.*s", -4, 1, -1, 2, -1, L"abc"),
        Make(L"%c|%3c|%-3c|%05c|%.0c|%lc|%wc|", int{L'x'}, int{L'y'}, int{L'z'}, int{L'a'}, int{L'c'},
             int{L'l'}, int{L'w'}),
        Make(L"%c|", 0x4E2D),
        Make(L"%5s|%-5s|%05s|%010s", L"ab", L"ab", L"ab", L"ab"),
        Make(L"%.2s|%.0s|%5.1s|%06.2s|%-6.2s", L"abc", L"abc", L"abc", L"abc", L"abc"),
        Make(L"%s|%ls|%ws|%lS", L"\x4E2D\x6587", L"l", L"w", L"S"),
        Make(L"%S|%hs|%hS|%.1S|%05S|%-4S|", "na", "nb", "nc", "xyz", "ab", "c"),
        Make(L"%s|%S|%.3s|%-8s|%.2S", kNullWide, kNullNarrow, kNullWide, kNullWide, kNullNarrow),
        Make(L"%#s|%+s|% s", L"a", L"b", L"c"),
        Make(L"%s", L"0123456789"),
        Make(L"%d-%d", 12345, 67890),
    };
}

std::string Show(const wchar_t* s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] >= 0x20 && s[i] < 0x7F) {
            out += static_cast<char>(s[i]);
        } else {
            char buf[10];
            snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(s[i]));
            out += buf;
        }
    }
    return out;
}

TEST(FormatWideAgainstMsvcrt, SameTextResultAndBufferAtEveryCapacity)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(Show(row.format, wcslen(row.format)));
        wchar_t roomy[128];
        const int length = row.reference(roomy, 128);
        ASSERT_GE(length, 0);
        ASSERT_LT(length, 120);
        const size_t measured = row.args.Apply([&](orv::FormatArgs a) {
            return orv::MeasureWide(reinterpret_cast<const char16_t*>(row.format), a);
        });
        EXPECT_EQ(measured, static_cast<size_t>(length));

        const size_t capacities[] = {128, static_cast<size_t>(length),
                                     static_cast<size_t>(length > 0 ? length - 1 : 0), 0};
        for (size_t capacity : capacities) {
            SCOPED_TRACE(capacity);
            wchar_t expected[130];
            wchar_t got[130];
            wmemset(expected, L'#', 130);
            wmemset(got, L'#', 130);
            const int expectedResult = row.reference(expected, capacity);
            const int gotResult = row.args.Apply([&](orv::FormatArgs a) {
                return orv::WriteWide(reinterpret_cast<char16_t*>(got), capacity,
                                      reinterpret_cast<const char16_t*>(row.format), a);
            });
            EXPECT_EQ(gotResult, expectedResult);
            EXPECT_EQ(Show(got, 130), Show(expected, 130));
        }
    }
}

}  // namespace
