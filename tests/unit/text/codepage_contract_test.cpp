// The platform conversion's contract: measuring, lengths, errors and short buffers, as the Win32
// functions behave with no flags.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {

using orv::platform::Conversion;
using orv::platform::kErrorInsufficientBuffer;
using orv::platform::kErrorInvalidParameter;
using orv::platform::kNulTerminated;
using orv::platform::MultiByteToWide;
using orv::platform::WideToMultiByte;

constexpr uint32_t kCodePages[] = {orv::platform::kCodePageAnsi, 936, 65001};

TEST(CodePageContract, MeasuringCountsUpToAndIncludingTheFirstNul)
{
    for (uint32_t cp : kCodePages) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(MultiByteToWide(cp, "", kNulTerminated, nullptr, 0).count, 1);
        EXPECT_EQ(MultiByteToWide(cp, "ab\0cd", kNulTerminated, nullptr, 0).count, 3);
        EXPECT_EQ(MultiByteToWide(cp, "ab\0cd", 5, nullptr, 0).count, 5);
        EXPECT_EQ(WideToMultiByte(cp, u"", kNulTerminated, nullptr, 0).count, 1);
        EXPECT_EQ(WideToMultiByte(cp, u"ab\0cd", kNulTerminated, nullptr, 0).count, 3);
        EXPECT_EQ(WideToMultiByte(cp, u"ab\0cd", 5, nullptr, 0).count, 5);
    }
}

TEST(CodePageContract, ExplicitLengthConvertsEmbeddedNulAndAddsNoTerminator)
{
    char16_t out[8];
    std::fill(std::begin(out), std::end(out), u'#');
    const Conversion c = MultiByteToWide(936, "ab\0cd", 5, out, 8);
    EXPECT_EQ(c.count, 5);
    EXPECT_EQ(std::u16string(out, 6), std::u16string(u"ab\0cd#", 6));

    char bytes[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(WideToMultiByte(936, u"abc", 3, bytes, 4).count, 3);
    EXPECT_EQ(bytes[3], '#');
}

TEST(CodePageContract, InvalidArgumentsFailWithInvalidParameter)
{
    char16_t wide[4];
    char narrow[4];
    struct {
        const char* name;
        Conversion result;
    } const cases[] = {
        {"empty explicit length", MultiByteToWide(936, "abc", 0, wide, 4)},
        {"unknown code page", MultiByteToWide(12345, "abc", kNulTerminated, wide, 4)},
        {"empty explicit length, wide", WideToMultiByte(936, u"abc", 0, narrow, 4)},
        {"unknown code page, wide", WideToMultiByte(12345, u"abc", kNulTerminated, narrow, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.count, 0);
        EXPECT_EQ(c.result.error, kErrorInvalidParameter);
    }
}

TEST(CodePageContract, ShortBufferFailsAndHoldsWhatFits)
{
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    const Conversion w = MultiByteToWide(936,
                                         "ab\xD6\xD0"
                                         "cdef",
                                         kNulTerminated, wide, 4);
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(w.error, kErrorInsufficientBuffer);
    EXPECT_EQ(std::u16string(wide, 5), u"ab\u4E2D"
                                       u"c#");

    char narrow[8];
    std::fill(std::begin(narrow), std::end(narrow), '#');
    const Conversion n = WideToMultiByte(936, u"a\u4E2D\u6587", kNulTerminated, narrow, 4);
    EXPECT_EQ(n.count, 0);
    EXPECT_EQ(n.error, kErrorInsufficientBuffer);
    EXPECT_EQ(std::string(narrow, 4), "a\xD6\xD0#") << "a character that does not fit whole is not written";
}

TEST(CodePageContract, SuccessReportsNoError)
{
    char16_t wide[4];
    const Conversion c = MultiByteToWide(936, "ab", kNulTerminated, wide, 4);
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.error, 0u);
}

}  // namespace
