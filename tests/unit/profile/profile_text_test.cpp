// The text side of the POSIX profile functions where it deliberately departs from Wine, which the
// table of both builds cannot show.
#include <gtest/gtest.h>

#include <string>

#include "platform/profile_text.h"

namespace {

namespace ini = orv::platform::ini;

// Wine cuts one character too many from a quoted value whose unquoted text exactly fills the buffer
// ("abc" read into 4 units gives "ab"); nothing documents that for Windows, so it is not copied.
TEST(ProfileText, QuotedValueThatJustFitsKeepsEveryCharacter) {
    const ini::Document doc = ini::Parse(u"[s]\r\nq=\"abc\"\r\n");
    char16_t out[8];
    EXPECT_EQ(ini::GetString(&doc, u"s", u"q", u"", out, 4), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(ini::GetString(&doc, u"s", u"q", u"", out, 3), 2u);
    EXPECT_EQ(std::u16string(out), u"ab");
}

}  // namespace
