#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/output_data.h"

namespace {

std::string Content(COutputData& data)
{
    int32_t length = -1;
    const uint8_t* bytes = data.GetData(&length);
    if (bytes == nullptr)
        return length == 0 ? std::string() : std::string("<null with length ") + std::to_string(length) + ">";
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

TEST(OutputData, EmptyBufferGivesNullAndZero)
{
    COutputDataImpl data;
    int32_t length = 77;
    EXPECT_EQ(data.GetData(&length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(static_cast<COutputData&>(data).Reserved3(), 1);
}

// The block is the length rounded down to a multiple of 8 plus 16 and is zero past the data; reading
// the whole block is checked by the address sanitizer on the POSIX build.
TEST(OutputData, BlockSizeAndZeroTail)
{
    const struct {
        int32_t length;
        size_t block;
    } cases[] = {{1, 16}, {7, 16}, {8, 24}, {9, 24}, {15, 24}, {16, 32}, {17, 32}, {1000, 1016}};
    for (const auto& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        EXPECT_EQ(COutputDataImpl::BlockSize(c.length), c.block);
        const std::string bytes(static_cast<size_t>(c.length), '\xA5');
        COutputDataImpl data;
        // An earlier, longer content leaves nothing behind in the new block.
        const std::string longer(64, '\x5A');
        data.SetData(longer.data(), static_cast<int32_t>(longer.size()));
        data.SetData(bytes.data(), c.length);
        int32_t length = 0;
        const uint8_t* block = data.GetData(&length);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(length, c.length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), static_cast<size_t>(length)), bytes);
        size_t nonZero = 0;
        for (size_t i = static_cast<size_t>(length); i < c.block; ++i)
            nonZero += block[i] != 0;
        EXPECT_EQ(nonZero, 0u);
    }
    EXPECT_EQ(COutputDataImpl::BlockSize(INT32_MAX), static_cast<size_t>(INT32_MAX) - 7 + 16);
}

TEST(OutputData, NothingToSetKeepsTheEarlierContent)
{
    COutputDataImpl data;
    data.SetData("abc", 3);
    int32_t length = 0;
    const uint8_t* before = data.GetData(&length);
    data.SetData("xyz", 0);
    data.SetData("xyz", -5);
    data.SetData(nullptr, 5);
    EXPECT_EQ(data.GetData(&length), before);
    EXPECT_EQ(Content(data), "abc");

    COutputDataImpl empty;
    empty.SetData(nullptr, 3);
    empty.SetData("abc", 0);
    EXPECT_EQ(Content(empty), "");
}

TEST(OutputData, ReplacesContentAndReadsAsText)
{
    std::unique_ptr<COutputData> data(new COutputDataImpl);
    data->SetData("first content", 13);
    data->SetData("{\"nRet\":1}", 10);
    EXPECT_EQ(Content(*data), "{\"nRet\":1}");
    int32_t length = 0;
    EXPECT_STREQ(reinterpret_cast<const char*>(data->GetData(&length)), "{\"nRet\":1}");

    // Wide text of 3 code units is NUL-terminated as well.
    const char16_t wide[] = u"a\u4E2Db";
    data->SetData(wide, 6);
    const auto* units = reinterpret_cast<const char16_t*>(data->GetData(&length));
    EXPECT_EQ(std::u16string(units), u"a\u4E2Db");

    // Its own content handed back in.
    data->SetData("abcdef", 6);
    const uint8_t* own = data->GetData(&length);
    data->SetData(own + 1, 4);
    EXPECT_EQ(Content(*data), "bcde");
}

}  // namespace
