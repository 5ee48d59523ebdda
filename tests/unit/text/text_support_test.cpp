#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/text.h"

namespace {

TEST(CAnsiToWideBuffer, NullTextGivesNull)
{
    const CAnsiToWideBuffer converted(nullptr);
    EXPECT_EQ(converted.Get(), nullptr);
    EXPECT_FALSE(converted.UsesHeap());
}

TEST(CAnsiToWideBuffer, InlineUpTo127BytesHeapFrom128)
{
    struct {
        size_t bytes;
        bool heap;
    } const cases[] = {{0, false}, {1, false}, {127, false}, {128, true}, {4000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string text;
        for (size_t i = 0; i < c.bytes; ++i)
            text += static_cast<char>('a' + i % 26);
        const CAnsiToWideBuffer converted(text.c_str());
        ASSERT_NE(converted.Get(), nullptr);
        EXPECT_EQ(converted.UsesHeap(), c.heap);
        EXPECT_EQ(std::u16string(converted.Get()), std::u16string(text.begin(), text.end()));
    }
}

TEST(CAnsiToWideBuffer, ConvertsInTheThreadAnsiCodePage)
{
    // 127 bytes of GBK pairs and ASCII: still inline, and fewer wide characters than bytes.
    std::string text;
    std::u16string expected;
    for (int i = 0; i < 42; ++i) {
        text += "\xD6\xD0"
                "a";
        expected += u"\u4E2D"
                    u"a";
    }
    text += "\x81";  // lone lead byte at the end
    expected += u"?";
    ASSERT_EQ(text.size(), 127u);
    const CAnsiToWideBuffer converted(text.c_str());
    EXPECT_FALSE(converted.UsesHeap());
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(converted)), expected);
}

TEST(HresultFromWin32, MapsPositiveCodesIntoTheWin32Facility)
{
    struct {
        uint32_t code;
        uint32_t hr;
    } const cases[] = {
        {87, 0x80070057u},          {122, 0x8007007Au}, {0x12345, 0x80072345u}, {0, 0},
        {0x80004005u, 0x80004005u},  // already an HRESULT
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(c.code)), c.hr);
    }
}

TEST(EqualsNoCase, FoldsOnlyAsciiLetters)
{
    struct {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    } const cases[] = {
        {u"EngSerivcePointer", u"ENGSERIVCEPOINTER", true},
        {u"EngSerivcePointer", u"engserivcepointer", true},
        {u"EngSerivcePointer", u"EngSerivcePointer", true},
        {u"EngSerivcePointer", u"EngSerivcePointes", false},
        {u"EngSerivcePointer", u"EngServicePointer", false},
        {u"EngSerivcePointer", u"EngSerivcePointe", false},
        {u"\u00E9t\u00E9", u"\u00C9T\u00C9", false},  // accented capitals are not folded
        {u"\u00C9T\u00C9", u"\u00C9t\u00C9", true},
        {u"[", u"{", false},  // neighbours of the letter ranges
        {u"@", u"`", false},
        {u"", u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)));
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
    }
}

static_assert(sizeof(SharedText) == 2 * sizeof(void*), "SharedText is two pointers");

TEST(SharedText, LayoutIsObjectPointerThenControlBlock)
{
    SharedText text;
    SetSharedText(text, "abc");
    ASSERT_TRUE(text);
    void* words[2];
    std::memcpy(words, &text, sizeof words);
    EXPECT_EQ(words[0], static_cast<const void*>(text.get()));
    EXPECT_NE(words[1], nullptr);
    EXPECT_NE(words[1], words[0]);
}

TEST(SharedText, NullLeavesTheFieldAndTextReplacesIt)
{
    SharedText field;
    SetSharedText(field, nullptr);
    EXPECT_FALSE(field);

    SetSharedText(field, "first");
    const SharedText copy = field;
    EXPECT_EQ(copy.get(), field.get()) << "copies share the text";
    SetSharedText(field, nullptr);
    EXPECT_EQ(field.get(), copy.get());
    EXPECT_EQ(*field, "first");

    SetSharedText(field, "second");
    EXPECT_EQ(*field, "second");
    EXPECT_EQ(*copy, "first") << "the old holder keeps its text";
    EXPECT_EQ(copy.use_count(), 1);
}

}  // namespace
