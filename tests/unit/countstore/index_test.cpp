// The count store's index on its own: names found again after the table grew, every UTF-16 unit kept
// as it was, and nothing found that was not put in.
#include <gtest/gtest.h>

#include <string>

#include "countstore/count_index.h"

namespace {

using orv::countstore::CountIndex;

std::u16string Name(int i)
{
    const std::string text = "c:\\data\\rec_" + std::to_string(i) + ".dat";
    return std::u16string(text.begin(), text.end());
}

TEST(CountIndex, FindsEveryNameAfterGrowingAndNoOther)
{
    CountIndex index;
    constexpr int kNames = 5000;  // several times the first table's room
    for (int i = 0; i < kNames; ++i) {
        ASSERT_EQ(index.Find(Name(i)), -1);
        const uint32_t at = index.Insert(Name(i));
        index[at].count = i;
    }
    ASSERT_EQ(index.size(), static_cast<size_t>(kNames));
    for (int i = 0; i < kNames; ++i) {
        const int64_t at = index.Find(Name(i));
        ASSERT_GE(at, 0) << i;
        EXPECT_EQ(index[static_cast<size_t>(at)].count, i);
        EXPECT_EQ(index.NameOf(static_cast<size_t>(at)), Name(i));
    }
    EXPECT_EQ(index.Find(Name(kNames)), -1);
    EXPECT_EQ(index.Find(u"c:\\data\\rec_1.da"), -1) << "a prefix is another name";

    index.Reset(10, 100);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.Find(Name(1)), -1);
}

TEST(CountIndex, KeepsEveryUnitOfANameAsItWas)
{
    const std::u16string names[] = {
        u"a",
        u"\u00e9t\u00e9",  // two-byte units
        u"\u8fdb\u7a0b",  // three-byte units
        std::u16string(1, u'\xD800') + u"x",  // a lone surrogate
        std::u16string(u"nul\0inside", 10),
        u"",
    };
    CountIndex index;
    for (const std::u16string& name : names)
        index.Insert(name);
    for (size_t i = 0; i < std::size(names); ++i) {
        const int64_t at = index.Find(names[i]);
        ASSERT_EQ(at, static_cast<int64_t>(i));
        EXPECT_EQ(index.NameOf(static_cast<size_t>(at)), names[i]);
    }
    EXPECT_EQ(index.Find(u"\u00e9"), -1);
    EXPECT_EQ(index.Find(std::u16string(1, u'\xD801') + u"x"), -1);
}

}  // namespace
