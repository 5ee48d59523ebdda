// The text rules behind the data files, on their own.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "ability/data_file_rules.h"
#include "support/json.h"
#include "support/text.h"

namespace orv::ability {
namespace {

TEST(DataFileRules, LeadingDecimalReadsAsStrtol)
{
    const struct {
        const char* text;
        int32_t value;
    } rows[] = {
        {"7", 7},
        {" \t 7", 7},
        {"+7", 7},
        {"-7", -7},
        {"  -12abc", -12},
        {"x7", 0},
        {"", 0},
        {"-", 0},
        {"+-1", 0},
        {"- 1", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"99999999999999999999999999", 2147483647},
        {"1e3", 1},
        {"0x10", 0},
        {"\n\r\v\f5", 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(LeadingDecimal(std::string(row.text)), row.value);
        EXPECT_EQ(
            LeadingDecimal(std::u16string(row.text, row.text + std::char_traits<char>::length(row.text))),
            row.value);
    }
    EXPECT_EQ(LeadingDecimal(u"\u00a07"), 0) << "only the C locale's blanks are skipped";
    EXPECT_EQ(LeadingDecimal(u"\uff17"), 0) << "only ASCII digits count";
}

TEST(DataFileRules, SectionsLowerAsciiLettersOnly)
{
    EXPECT_EQ(RefCountSectionOf(u"C:\\Prog\\RVEng\\A_1.DAT"), u"c:\\prog\\rveng\\a_1.dat");
    EXPECT_EQ(RefCountSectionOf(u"C:\\\u0414\u00c9\u03a3\\Z.dat"), u"c:\\\u0414\u00c9\u03a3\\z.dat");
    EXPECT_EQ(RefCountSectionOf(u"@[`{"), u"@[`{") << "the neighbours of the letter ranges stay";
}

TEST(DataFileRules, DataFileNamesAndTheirSameSecondSuffixes)
{
    using orv::ability::DataFileName;
    EXPECT_EQ(DataFileName(u"abc", 1700000000, 0), u"abc_1700000000.dat");
    EXPECT_EQ(DataFileName(u"abc", 1700000000, 3), u"abc_1700000000_3.dat");
    EXPECT_EQ(DataFileName(u"\u8FDB\u7A0B", 0, 0), u"\u8FDB\u7A0B_0.dat");
    EXPECT_EQ(DataFileName(u"", -5, 0), u"_-5.dat") << "signed seconds, as %I64d writes them";
    // The wide buffer holds 2047 units: a name that does not fit is not formed at all.
    const std::u16string fits(2047 - sizeof("_1700000000.dat") + 1, u'n');
    EXPECT_EQ(DataFileName(fits, 1700000000, 0).size(), 2047u);
    EXPECT_TRUE(DataFileName(fits + u"n", 1700000000, 0).empty());
    EXPECT_TRUE(DataFileName(fits, 1700000000, 1).empty()) << "the suffix must fit as well";
}

TEST(DataFileRules, TypeNamesThatStayInTheDataDirectory)
{
    const struct {
        std::u16string name;
        bool usable;
    } rows[] = {
        {u"abc", true},          {u"", true},        {u"a.b", true},   {u"with blank", true},
        {u"\u4e2d\u6587", true}, {u".hidden", true}, {u"a\\b", false}, {u"a/b", false},
        {u"..", false},          {u"a..b", false},   {u"C:", false},   {u"a:b", false},
        {u"a\nb", false},        {u"\r", false},     {u"\x1f", false}, {u"a\tb", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.name));
        EXPECT_EQ(IsUsableTypeName(row.name), row.usable);
    }
}

TEST(DataFileRules, WhatLiesBelowTheDataDirectory)
{
    const std::u16string dir = u"C:\\Prog\\RVEng\\CollectInfo\\data";
    const struct {
        std::u16string path;
        bool below;
    } rows[] = {
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\a_1.dat", true},
        {u"c:\\prog\\rveng\\collectinfo\\DATA\\a_1.dat", true},
        {u"C:/Prog/RVEng/CollectInfo/data/a_1.dat", true},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\sub\\a_1.dat", true},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\\\a_1.dat", true},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\.x", true},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\a..b", true},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\\\", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data2\\a_1.dat", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\dat\\a_1.dat", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\..\\a_1.dat", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\sub\\..\\..\\a_1.dat", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\..", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\.. \\a_1.dat", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\...\\a_1.dat", false},
        {u"C:\\Prog\\RVEng\\CollectInfo\\data\\.\\a_1.dat", false},
        {u"D:\\Prog\\RVEng\\CollectInfo\\data\\a_1.dat", false},
        {u"\\\\?\\C:\\Prog\\RVEng\\CollectInfo\\data\\a_1.dat", false},
        {u"Prog\\RVEng\\CollectInfo\\data\\a_1.dat", false},
        {u"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.path));
        EXPECT_EQ(LiesBelow(dir, row.path), row.below);
    }
    EXPECT_TRUE(LiesBelow(dir + u"\\", dir + u"\\a.dat")) << "a trailing separator of the directory";
    EXPECT_FALSE(LiesBelow(u"", u"\\a.dat"));
    EXPECT_FALSE(LiesBelow(u"\\", u"\\a.dat")) << "a directory of separators only";
}

TEST(DataFileRules, SpellingsOfPathsBelowTheDataDirectoryThatTheModuleNeverAnnounces)
{
    // A POSIX install directory holds `/` of its own; only what follows the data directory counts.
    const std::u16string dir = u"/opt/orv\\RVEng\\CollectInfo\\data";
    const struct {
        std::u16string rest;  // after the data directory
        bool ambiguous;
    } rows[] = {
        {u"\\a_1.dat", false},         {u"\\sub\\a_1.dat", false}, {u"\\.x", false},
        {u"\\a b.dat", false},         {u"\\a..b", false},         {u"\\\u4e2d_1.dat", false},
        {u"/a_1.dat", true},           {u"\\sub/a_1.dat", true},   {u"\\a_1.dat ", true},
        {u"\\a_1.dat.", true},         {u"\\a_1.dat. .", true},    {u"\\a_1.dat\t", false},
        {u"\\\\a_1.dat", true},        {u"\\a_1.dat\\", true},     {u"\\.\\a_1.dat", true},
        {u"\\sub\\..\\a_1.dat", true}, {u"\\a_1.dat:s", true},     {u"\\a_1.dat::$DATA", true},
        {u"\\sub \\a_1.dat", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.rest));
        EXPECT_EQ(HasAmbiguousSpellingBelow(dir, dir + row.rest), row.ambiguous);
    }
    EXPECT_FALSE(HasAmbiguousSpellingBelow(dir, u"/opt/orv\\RVEng\\x.dat")) << "not below the directory";
    EXPECT_FALSE(HasAmbiguousSpellingBelow(dir, dir)) << "the directory itself";
    EXPECT_TRUE(HasAmbiguousSpellingBelow(dir + u"\\", dir + u"/a_1.dat"))
        << "the directory with a separator";
}

TEST(DataFileRules, TheReferenceCountFileUnderItsSpellings)
{
    const std::u16string dir = u"C:\\d\\data";
    EXPECT_TRUE(orv::countstore::IsRefCountFile(dir, u"C:\\d\\data\\unref_file.ini"));
    EXPECT_TRUE(orv::countstore::IsRefCountFile(dir, u"c:/D/DATA/UNREF_FILE.INI"));
    EXPECT_TRUE(orv::countstore::IsRefCountFile(dir, u"C:\\d\\data\\unref_file.ini. . "));
    EXPECT_TRUE(orv::countstore::IsRefCountFile(dir, u"C:\\d\\data\\unref_file.ini::$DATA"));
    EXPECT_TRUE(orv::countstore::IsRefCountFile(dir, u"C:\\d\\data\\\\unref_file.ini"));
    EXPECT_FALSE(orv::countstore::IsRefCountFile(dir, u"C:\\d\\data\\unref_file.ini.bak"));
    EXPECT_FALSE(orv::countstore::IsRefCountFile(dir, u"C:\\d\\data\\sub\\unref_file.ini"));
    EXPECT_FALSE(orv::countstore::IsRefCountFile(dir, u"C:\\d\\unref_file.ini"));
    EXPECT_FALSE(orv::countstore::IsRefCountFile(dir, u"C:\\d\\data\\a_1.dat"));
}

TEST(DataFileRules, IntegerMembersAsAsIntWouldGiveThemOrZero)
{
    const struct {
        const char* json;
        int32_t value;
    } rows[] = {
        {"{\"n\":3}", 3},
        {"{\"n\":-3}", -3},
        {"{\"n\":2147483647}", 2147483647},
        {"{\"n\":2.9}", 2},
        {"{\"n\":true}", 1},
        {"{\"n\":null}", 0},
        {"{}", 0},
        {"{\"n\":\"3\"}", 0},
        {"{\"n\":[3]}", 0},
        {"{\"n\":{\"n\":3}}", 0},
        {"{\"n\":2147483648}", 0},
        {"{\"n\":-2147483649}", 0},
        {"{\"n\":1e300}", 0},
        {"[3]", 0},
        {"3", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        Json::Value value;
        ASSERT_TRUE(ParseJsonText(row.json, value));
        EXPECT_EQ(Int32MemberOr0(value, "n"), row.value);
    }
}

}  // namespace
}  // namespace orv::ability
