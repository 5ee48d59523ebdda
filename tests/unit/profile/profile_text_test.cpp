// The text side of the POSIX profile functions where it deliberately departs from Wine, which the
// table of both builds cannot show.
#include <gtest/gtest.h>

#include <string>

#include "platform/profile_text.h"

namespace {

using namespace std::string_literals;
namespace ini = orv::platform::ini;

// Wine cuts one character too many from a quoted value whose unquoted text exactly fills the buffer
// ("abc" read into 4 units gives "ab"); nothing documents that for Windows, so it is not copied.
TEST(ProfileText, QuotedValueThatJustFitsKeepsEveryCharacter)
{
    const ini::Document doc = ini::Parse(u"[s]\r\nq=\"abc\"\r\n");
    char16_t out[8];
    EXPECT_EQ(ini::GetString(&doc, u"s", u"q", u"", out, 4), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(ini::GetString(&doc, u"s", u"q", u"", out, 3), 2u);
    EXPECT_EQ(std::u16string(out), u"ab");
}

// A single value is looked up in the text without building the document; it must find what the
// document holds, also where the first matching section or key decides.
TEST(ProfileText, LookupInTextAgreesWithTheDocument)
{
    const std::u16string text =
        u"top=1\r\n=\r\n[s]\x1a\r\n=a\r\n=b\r\nk\0x=1\r\nbare\r\n[d]\r\nk=first\r\n[D]\r\nk=second\r\n"
        u"only=2\r\n[]\r\ny=3\r\n[b\r\n[q]\r\nv='x'\r\nK=upper\r\nk=lower"s;
    const ini::Document doc = ini::Parse(text);
    const struct {
        const char16_t* section;
        const char16_t* key;
    } queries[] = {
        {u"", u"top"},  {u"", u""},      {u"", u"y"},   {u"s", u""},  {u"s", u"k"},   {u"s", u"bare"},
        {u" D ", u"k"}, {u"d", u"only"}, {u"q", u"[b"}, {u"q", u"v"}, {u"Q", u" k "}, {u"nope", u"k"},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(std::string(q.section, q.section + std::char_traits<char16_t>::length(q.section)) + "/" +
                     std::string(q.key, q.key + std::char_traits<char16_t>::length(q.key)));
        char16_t fromDoc[16];
        char16_t fromText[16];
        const uint32_t n = ini::GetString(&doc, q.section, q.key, u"def ", fromDoc, 16);
        EXPECT_EQ(ini::GetStringInText(text, q.section, q.key, u"def ", fromText, 16), n);
        EXPECT_EQ(std::u16string(fromText, n + 1), std::u16string(fromDoc, n + 1));
    }
}

}  // namespace
