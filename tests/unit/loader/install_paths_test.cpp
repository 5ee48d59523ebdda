#include <gtest/gtest.h>

#include <string>

#include "support/install.h"
#include "tests/common/test_registry.h"

namespace {

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

struct Derived {
    std::u16string installDir;
    std::u16string engLogDir;
    std::u16string safeCheck;
    std::u16string manager;
    std::u16string dataDir;
};

Derived ReadDerived()
{
    return {GetInstallDir(), GetEngLogDir(), GetSafeCheckModulePath(), GetCollectionManagerPath(),
            GetCollectionDataDir()};
}

void ExpectDerived(const Derived& want, const Derived& got)
{
    EXPECT_EQ(Utf8(want.installDir), Utf8(got.installDir));
    EXPECT_EQ(Utf8(want.engLogDir), Utf8(got.engLogDir));
    EXPECT_EQ(Utf8(want.safeCheck), Utf8(got.safeCheck));
    EXPECT_EQ(Utf8(want.manager), Utf8(got.manager));
    EXPECT_EQ(Utf8(want.dataDir), Utf8(got.dataDir));
}

}  // namespace

TEST(InstallPaths, DerivedFromTheRegistryValue)
{
    const char16_t* kManager = u"\\RVEng\\CollectInfo\\CollectInfoManager.dll";
    const char16_t* kData = u"\\RVEng\\CollectInfo\\data";
    struct Case {
        const char* name;
        std::u16string value;
        Derived want;
    } cases[] = {
        {"backslashes",
         u"C:\\Program Files\\Product",
         {u"C:\\Program Files\\Product", u"C:/Program Files/Product/EngLog",
          u"C:\\Program Files\\Product\\FrameFile\\OrvSafeCheck32.dll",
          u"C:\\Program Files\\Product" + std::u16string(kManager),
          u"C:\\Program Files\\Product" + std::u16string(kData)}},
        {"trailing backslash",
         u"C:\\Program Files\\Product\\",
         {u"C:\\Program Files\\Product\\", u"C:/Program Files/Product/EngLog",
          u"C:\\Program Files\\Product\\FrameFile\\OrvSafeCheck32.dll",
          u"C:\\Program Files\\Product\\\\RVEng\\CollectInfo\\CollectInfoManager.dll",
          u"C:\\Program Files\\Product\\\\RVEng\\CollectInfo\\data"}},
        {"forward slashes",
         u"C:/Program Files/Product",
         {u"C:/Program Files/Product", u"C:/Program Files/Product/EngLog",
          u"C:\\Program Files\\Product\\FrameFile\\OrvSafeCheck32.dll",
          u"C:/Program Files/Product" + std::u16string(kManager),
          u"C:/Program Files/Product" + std::u16string(kData)}},
        {"mixed and doubled separators",
         u"C:\\Program Files//Product\\\\\\sub/\\",
         {u"C:\\Program Files//Product\\\\\\sub/\\", u"C:/Program Files/Product/sub/EngLog",
          u"C:\\Program Files\\Product\\sub\\FrameFile\\OrvSafeCheck32.dll",
          u"C:\\Program Files//Product\\\\\\sub/\\" + std::u16string(kManager),
          u"C:\\Program Files//Product\\\\\\sub/\\" + std::u16string(kData)}},
        {"network share",
         u"\\\\server\\share\\Product",
         {u"\\\\server\\share\\Product", u"/server/share/Product/EngLog",
          u"\\server\\share\\Product\\FrameFile\\OrvSafeCheck32.dll",
          u"\\\\server\\share\\Product" + std::u16string(kManager),
          u"\\\\server\\share\\Product" + std::u16string(kData)}},
        {"empty value", u"", {u"", u"EngLog", u"FrameFile\\OrvSafeCheck32.dll", kManager, kData}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orv::test::SetInstallDirValue(c.value);
        ExpectDerived(c.want, ReadDerived());
    }
}

TEST(InstallPaths, NoReadableValueGivesTheRelativeForms)
{
    const Derived relative{u"", u"EngLog", u"FrameFile\\OrvSafeCheck32.dll",
                           u"\\RVEng\\CollectInfo\\CollectInfoManager.dll", u"\\RVEng\\CollectInfo\\data"};
    {
        SCOPED_TRACE("value missing");
        orv::test::SetInstallDirValue(u"C:\\Product");
        orv::test::RemoveInstallDirValue();
        ExpectDerived(relative, ReadDerived());
    }
    {
        SCOPED_TRACE("REG_DWORD value");
        orv::test::SetRawValue(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\InterfaceLayer.exe",
                               u"Path", 4, {0x43, 0x00, 0x3a, 0x00});
        ExpectDerived(relative, ReadDerived());
    }
}

TEST(PathText, NormalizePath)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"", u""},
        {u"a", u"a/"},
        {u"a/", u"a/"},
        {u"a\\b\\", u"a/b/"},
        {u"a\\\\\\\\b", u"a/b/"},
        {u"a/\\/\\//b", u"a/b/"},
        {u"\\\\server\\share", u"/server/share/"},
        {u"///", u"/"},
        {u"C:", u"C:/"},
    };
    for (const Case& c : cases) {
        std::u16string text = c.in;
        NormalizePath(text);
        EXPECT_EQ(Utf8(c.out), Utf8(text)) << "input \"" << Utf8(c.in) << "\"";
    }
}

TEST(PathText, ReplaceAllTerminatesAndReplacesEveryOccurrence)
{
    struct Case {
        std::u16string text, from, to, out;
    } cases[] = {
        {u"a\\b\\c", u"\\", u"/", u"a/b/c"},
        {u"a/b/c", u"/", u"\\", u"a\\b\\c"},
        // A replacement that holds the searched text: replaced once each, and the call returns.
        {u"a/b/c", u"/", u"//", u"a//b//c"},
        {u"aaa", u"a", u"aa", u"aaaaaa"},
        {u"x", u"x", u"yxy", u"yxy"},
        // One pass halves a run; NormalizePath repeats while "//" remains.
        {u"a////b", u"//", u"/", u"a//b"},
        {u"aaaa", u"aa", u"b", u"bb"},
        {u"abc", u"b", u"", u"ac"},
        {u"abc", u"", u"x", u"abc"},
        {u"", u"a", u"b", u""},
        {u"abc", u"abcd", u"x", u"abc"},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        ReplaceAll(text, c.from, c.to);
        EXPECT_EQ(Utf8(c.out), Utf8(text))
            << "\"" << Utf8(c.text) << "\": \"" << Utf8(c.from) << "\" -> \"" << Utf8(c.to) << "\"";
    }
}

TEST(PathText, EnsureTrailingSlashAndContains)
{
    std::u16string text;
    EnsureTrailingSlash(text);
    EXPECT_EQ(u"", text);
    text = u"a";
    EnsureTrailingSlash(text);
    EXPECT_EQ(u"a/", text);
    EnsureTrailingSlash(text);
    EXPECT_EQ(u"a/", text);
    text = u"a\\";
    EnsureTrailingSlash(text);
    EXPECT_EQ(u"a\\/", text);

    EXPECT_TRUE(Contains(u"a//b", u"//"));
    EXPECT_FALSE(Contains(u"a/b/", u"//"));
    EXPECT_FALSE(Contains(u"", u"/"));
    EXPECT_TRUE(Contains(u"abc", u""));
}

TEST(PathText, GetFileNamePartFollowsPathFindFileName)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"C:\\d\\abc_tg_ext_1.dat", u"abc_tg_ext_1.dat"},
        {u"abc", u"abc"},
        {u"C:\\d\\", u"d\\"},
        {u"C:\\d\\\\", u"d\\\\"},
        {u"C:/x/y.dat", u"y.dat"},
        {u"\\\\server\\share", u"share"},
        {u"\\\\server\\share\\", u"share\\"},
        {u"", u""},
        {u"C:\\", u"C:\\"},
        {u"C:", u"C:"},
        {u"C:abc", u"abc"},
        {u"a:b", u"b"},
        {u"\\abc", u"abc"},
        {u"C:\\d/e\\f", u"f"},
        {u"C:\\d\\.", u"."},
        {u"C:\\d\\..", u".."},
        {u"\\\\?\\C:\\d\\f.dat", u"f.dat"},
        {u"C:\\d\\f.dat:stream", u"stream"},
        {std::u16string(u"C:\\d\\f\0g\\h", 10), u"f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(c.out), Utf8(GetFileNamePart(c.in))) << "input \"" << Utf8(c.in) << "\"";
    }
}

TEST(PathText, AppendFormat)
{
    std::u16string text = u"base";
    AppendFormat(text, u"%ld_%s", {int32_t{42}, u"x"});
    EXPECT_EQ(u"base42_x", text);

    AppendFormat(text, u"FrameFile/OrvSafeCheck32.dll");
    EXPECT_EQ(u"base42_xFrameFile/OrvSafeCheck32.dll", text);

    const std::u16string fits(2047, u'a');
    text = u"x";
    AppendFormat(text, u"%s", {fits});
    EXPECT_EQ(u"x" + fits, text) << "2047 characters fit";

    const std::u16string tooLong(2048, u'b');
    text = u"x";
    AppendFormat(text, u"%s", {tooLong});
    EXPECT_EQ(u"x", text) << "2048 characters append nothing";
    AppendFormat(text, u"%s%d", {fits, 1});
    EXPECT_EQ(u"x", text) << "2048 characters append nothing";

    AppendFormat(text, u"%d", {u"not a number"});
    EXPECT_EQ(u"x", text) << "an argument that does not fit its conversion appends nothing";
}
