#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/json.h"

namespace {

TEST(ParseJsonText, EmptyTextFailsAndLeavesTheValue)
{
    Json::Value value(5);
    EXPECT_FALSE(ParseJsonText("", value));
    EXPECT_EQ(value, Json::Value(5));
}

TEST(ParseJsonText, AcceptsCommentsAndAnyRoot)
{
    const struct {
        const char* text;
        Json::ValueType type;
    } cases[] = {
        {"{\"a\" : 1}", Json::objectValue},
        {"// leading\n{ \"a\" : 1 /* inside */ } // trailing", Json::objectValue},
        {"[1, 2]", Json::arrayValue},
        {"\"text\"", Json::stringValue},
        {"42", Json::intValue},
        {"-1.5", Json::realValue},
        {"true", Json::booleanValue},
        {"null", Json::nullValue},
    };
    for (const auto& c : cases) {
        Json::Value value;
        EXPECT_TRUE(ParseJsonText(c.text, value)) << c.text;
        EXPECT_EQ(value.type(), c.type) << c.text;
    }
}

TEST(ParseJsonText, ResetsTheValueBeforeParsing)
{
    Json::Value value;
    value["old"] = 1;
    ASSERT_TRUE(ParseJsonText("{\"new\" : 2}", value));
    EXPECT_FALSE(value.isMember("old"));
    EXPECT_EQ(value["new"], 2);

    value["old"] = 1;
    EXPECT_FALSE(ParseJsonText("{\"x\" : ", value));
    EXPECT_FALSE(value.isObject() && value.isMember("old"));

    // A text that fails before the reader stores anything still leaves null behind.
    value["old"] = 1;
    EXPECT_FALSE(ParseJsonText("nope", value));
    EXPECT_TRUE(value.isNull());
}

TEST(ParseJsonText, RejectsWhatIsNotJson)
{
    for (const char* text : {"{", "nope", "{\"a\" 1}", "[1,,2]", "'single'", " "}) {
        Json::Value value;
        EXPECT_FALSE(ParseJsonText(text, value)) << "[" << text << "]";
    }
}

TEST(ParseJsonText, NestingBeyondTheReaderLimitFailsWithoutThrowing)
{
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    Json::Value value;
    bool ok = true;
    EXPECT_NO_THROW(ok = ParseJsonText(deep, value));
    EXPECT_FALSE(ok);
}

TEST(ParseJsonText, KeepsRawBytesOfStrings)
{
    Json::Value value;
    ASSERT_TRUE(ParseJsonText("{\"p\" : \"C:\\\\\xD6\xD0\xCE\xC4\"}", value));
    EXPECT_EQ(value["p"].asString(), "C:\\\xD6\xD0\xCE\xC4");
}

TEST(JsonMember, FoundOnlyInAnObject)
{
    Json::Value object;
    ASSERT_TRUE(ParseJsonText(R"({"n":1,"z":null,"o":{"n":2}})", object));
    const struct {
        const char* name;
        Json::Value value;
        const char* member;
        const Json::Value* expected;
    } cases[] = {
        {"number member", object, "n", &object["n"]},
        {"null member", object, "z", &object["z"]},
        {"object member", object, "o", &object["o"]},
        {"missing member", object, "missing", nullptr},
        {"member name differs in case", object, "N", nullptr},
        {"null name", object, nullptr, nullptr},
        {"null value", Json::Value(), "n", nullptr},
        {"array value", Json::Value(Json::arrayValue), "n", nullptr},
        {"string value", Json::Value("n"), "n", nullptr},
        {"number value", Json::Value(3), "n", nullptr},
    };
    for (const auto& c : cases) {
        const Json::Value* found = nullptr;
        EXPECT_NO_THROW(found = JsonMember(c.value, c.member)) << c.name;
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr) << c.name;
        } else {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(*found, *c.expected) << c.name;
        }
    }
}

TEST(GetWideMember, DefaultUnlessTheMemberIsAString)
{
    Json::Value object;
    ASSERT_TRUE(
        ParseJsonText(R"({"s":"abc","empty":"","n":1,"b":true,"z":null,"o":{"s":"x"},"a":["x"]})", object));
    const std::u16string def = u"default";
    const struct {
        const char* name;
        Json::Value value;
        std::u16string member;
        std::u16string expected;
    } cases[] = {
        {"string member", object, u"s", u"abc"},
        {"empty string member", object, u"empty", u""},
        {"missing member", object, u"missing", def},
        {"member name differs in case", object, u"S", def},
        {"number member", object, u"n", def},
        {"bool member", object, u"b", def},
        {"null member", object, u"z", def},
        {"object member", object, u"o", def},
        {"array member", object, u"a", def},
        {"null value", Json::Value(), u"s", def},
        {"array value", Json::Value(Json::arrayValue), u"s", def},
        {"string value", Json::Value("s"), u"s", def},
        {"number value", Json::Value(3), u"s", def},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetWideMember(c.value, c.member, def), c.expected) << c.name;
}

TEST(GetWideMember, ValueFromTheAnsiCodePageNameInUtf8)
{
    Json::Value object;
    object["info"] = "\xD6\xD0\xCE\xC4";  // GBK for U+4E2D U+6587
    object["\xE4\xB8\xAD"] = "utf8 name";  // UTF-8 for U+4E2D
    object["\xD6\xD0"] = "gbk name";  // GBK for U+4E2D
    object["cut"] = std::string("ab\0cd", 5);
    EXPECT_EQ(GetWideMember(object, u"info", u"-"), u"\u4E2D\u6587");
    EXPECT_EQ(GetWideMember(object, u"\u4E2D", u"-"), u"utf8 name");
    EXPECT_EQ(GetWideMember(object, u"cut", u"-"), u"ab");
}

TEST(GetNarrowMember, BytesOfAStringMemberElseTheDefault)
{
    Json::Value object;
    object["s"] = "\xD6\xD0";
    object["n"] = 1;
    object["z"] = Json::Value();
    EXPECT_EQ(GetNarrowMember(object, "s"), "\xD6\xD0");
    EXPECT_EQ(GetNarrowMember(object, "n", "d"), "d");
    EXPECT_EQ(GetNarrowMember(object, "z", "d"), "d");
    EXPECT_EQ(GetNarrowMember(object, "missing"), "");
    EXPECT_EQ(GetNarrowMember(object, nullptr, "d"), "d");
    EXPECT_EQ(GetNarrowMember(Json::Value("s"), "s", "d"), "d");
}

}  // namespace
