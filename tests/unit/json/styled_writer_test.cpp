#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/json.h"

namespace {

// jsoncpp's own styled writer, deprecated in 1.9.5 but the layout the module's text must have.
std::string ReferenceStyled(const Json::Value& value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

Json::Value Parsed(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(ParseJsonText(text, value)) << text;
    return value;
}

Json::Value IntArray(int count, int first = 0)
{
    Json::Value array(Json::arrayValue);
    for (int i = 0; i < count; ++i)
        array.append(first + i);
    return array;
}

// An array of `count` strings whose one-line form "[ ... ]" is exactly `width` bytes.
Json::Value StringArrayOfWidth(int count, size_t width)
{
    Json::Value array(Json::arrayValue);
    size_t fixed = 4 + (count - 1) * 2 + count * 2;  // brackets, separators, quotes
    size_t letters = width - fixed;
    for (int i = 0; i < count; ++i) {
        size_t n = letters / (count - i);
        letters -= n;
        array.append(std::string(n, static_cast<char>('a' + i)));
    }
    return array;
}

struct NamedValue {
    const char* name;
    Json::Value value;
};

std::vector<NamedValue> HandCases()
{
    std::vector<NamedValue> cases;
    auto add = [&](const char* name, const Json::Value& value) { cases.push_back({name, value}); };

    add("null", Json::Value());
    add("true", true);
    add("false", false);
    add("zero", 0);
    add("negative int", -42);
    add("int64 min", Json::Value(std::numeric_limits<Json::Int64>::min()));
    add("int64 max", Json::Value(std::numeric_limits<Json::Int64>::max()));
    add("uint small", Json::Value(7u));
    add("uint64 max", Json::Value(std::numeric_limits<Json::UInt64>::max()));
    add("double half", 0.5);
    add("double tenth", 0.1);
    add("double integral", 3.0);
    add("double negative zero", -0.0);
    add("double huge", 1e300);
    add("double tiny", 1e-7);
    add("double denormal", 5e-324);
    add("double big integral", 123456789012345678.0);
    add("double negative", -2.5e-12);
    add("double nan", std::nan(""));
    add("double inf", std::numeric_limits<double>::infinity());
    add("double -inf", -std::numeric_limits<double>::infinity());
    add("empty string", "");
    add("string type without text", Json::Value(Json::stringValue));
    add("plain string", "hello world");
    add("quote and backslash", "say \"hi\" \\ C:\\dir\\");
    add("short escapes", "\b\f\n\r\t");
    add("other control characters", std::string("\x01\x02\x1b\x1f", 4));
    add("embedded NUL", std::string("a\0b", 3));
    add("slash and DEL", "a/b\x7f");
    add("empty object", Json::Value(Json::objectValue));
    add("empty array", Json::Value(Json::arrayValue));

    add("object with empty containers", Parsed(R"({"o":{},"a":[],"s":"x"})"));
    add("member order", Parsed(R"({"b":1,"a":2,"B":3,"_":4,"aa":5,"":6,"a b":7})"));
    add("escaped member names", Parsed(R"({"q\"n":1,"t\tn":2,"b\\n":3})"));
    add("nested objects", Parsed(R"({"a":{"b":{"c":{"d":null}}},"e":{"f":true}})"));
    add("short array", Parsed("[1,2,3]"));
    add("array of empty containers", Parsed(R"([[],{},1,"x"])"));
    add("nested arrays", Parsed("[[1,2],[3],[[4]],[]]"));
    add("array of objects", Parsed(R"([{"a":1},{"b":[1,2]},{}])"));
    add("object holding arrays", Parsed(R"({"k":[1,2],"l":[[1],[2]],"m":[{"x":1}]})"));
    add("24 ints fit on one line", IntArray(24));
    add("25 ints are too many for one line", IntArray(25));
    add("long ints wrap", IntArray(12, 1000000));
    add("one-line width 73", StringArrayOfWidth(3, 73));
    add("one-line width 74 wraps", StringArrayOfWidth(3, 74));
    add("single long string", StringArrayOfWidth(1, 74));
    add("wrapped array inside object",
        Parsed(R"({"a":{"list":[)" + std::string(60, '1') + "," + std::string(10, '2') + "]}}"));
    add("array of strings with separators", Parsed(R"(["a, b", "[ c ]", "d\"e"])"));
    add("Start request", Parsed(R"({"funcName":"Start","param":{"product":"P","combo":"C","mid":"M"}})"));

    // Comments collected by the reader are written back in their places.
    add("comment before root", Parsed("// leading\n{\"a\":1}"));
    add("comments on members",
        Parsed("{\n  // about a\n  \"a\" : 1, // after a\n  \"b\" : 2 /* after b */\n}"));
    add("multi-line comment before member", Parsed("{\n  // one\n  // two\n  \"a\" : 1\n}"));
    add("block comment before member", Parsed("{\n  /* one\n     two */\n  \"a\" : [1, 2]\n}"));
    add("comment in short array", Parsed("[1, // one\n 2]"));
    add("comment before array element", Parsed("[\n // first\n 1,\n 2\n]"));
    add("comment after root", Parsed("[1, 2] // tail"));
    add("comment in nested array", Parsed("{\"a\" : [[1], // inner\n [2]]}"));
    return cases;
}

TEST(StyledWriter, MatchesJsoncppOnHandCases)
{
    for (const NamedValue& c : HandCases())
        EXPECT_EQ(WriteStyledJson(c.value), ReferenceStyled(c.value)) << "case: " << c.name;
}

// Random values of every shape, ASCII only: control characters, NUL inside strings, comments.
class ValueGenerator {
public:
    explicit ValueGenerator(uint32_t seed) : _rng(seed) { }

    Json::Value Generate(int depth)
    {
        Json::Value value;
        const int kind = Pick(depth > 0 ? 12 : 8);
        switch (kind) {
            case 0: value = Json::Value(); break;
            case 1: value = Pick(2) == 0; break;
            case 2: value = Json::Value(static_cast<Json::Int64>(_rng()) - (Json::Int64(1) << 31)); break;
            case 3:
                value = Json::Value(static_cast<Json::Int64>((static_cast<uint64_t>(_rng()) << 32) | _rng()));
                break;
            case 4:
                value =
                    Json::Value(static_cast<Json::UInt64>((static_cast<uint64_t>(_rng()) << 32) | _rng()));
                break;
            case 5: value = RandomDouble(); break;
            case 6:
            case 7: value = RandomText(Pick(3) == 0 ? 40 : 8, true); break;
            case 8:
            case 9: value = RandomArray(depth); break;
            default: value = RandomObject(depth); break;
        }
        if (Pick(12) == 0) AddComment(value);
        return value;
    }

private:
    int Pick(int n) { return static_cast<int>(_rng() % static_cast<uint32_t>(n)); }

    double RandomDouble()
    {
        switch (Pick(5)) {
            case 0: return static_cast<double>(Pick(2001) - 1000);
            case 1: return (static_cast<double>(_rng()) - 2147483648.0) / 65536.0;
            case 2: return std::ldexp(static_cast<double>(_rng()), Pick(200) - 100);
            case 3: return -std::ldexp(1.0 + static_cast<double>(_rng()) / 4294967296.0, Pick(2000) - 1000);
            default: return static_cast<double>(_rng()) * 1e10;
        }
    }

    // Member names avoid NUL: jsoncpp cuts a name at its first NUL, the module writes it whole.
    std::string RandomText(int maxLength, bool allowNul)
    {
        std::string text;
        const int length = Pick(maxLength + 1);
        for (int i = 0; i < length; ++i) {
            int c = Pick(10) == 0 ? Pick(0x20) : 0x20 + Pick(0x5f);
            if (c == 0 && !allowNul) c = 'z';
            text += static_cast<char>(c);
        }
        return text;
    }

    Json::Value RandomArray(int depth)
    {
        Json::Value array(Json::arrayValue);
        const int length = Pick(5) == 0 ? 20 + Pick(10) : Pick(7);
        // Mostly scalars, so that many arrays are candidates for one line.
        for (int i = 0; i < length; ++i)
            array.append(Generate(Pick(3) == 0 ? depth - 1 : 0));
        return array;
    }

    Json::Value RandomObject(int depth)
    {
        Json::Value object(Json::objectValue);
        const int count = Pick(6);
        for (int i = 0; i < count; ++i)
            object[RandomText(6, false)] = Generate(depth - 1);
        return object;
    }

    void AddComment(Json::Value& value)
    {
        static const char* const kComments[] = {"// note", "/* block */", "// one\n// two", "/* a\n   b */"};
        static const Json::CommentPlacement kPlaces[] = {Json::commentBefore, Json::commentAfterOnSameLine,
                                                         Json::commentAfter};
        value.setComment(std::string(kComments[Pick(4)]), kPlaces[Pick(3)]);
    }

    std::mt19937 _rng;
};

TEST(StyledWriter, MatchesJsoncppOnRandomValues)
{
    ValueGenerator generator(20240611u);
    for (int i = 0; i < 600; ++i) {
        const Json::Value value = generator.Generate(4);
        const std::string expected = ReferenceStyled(value);
        ASSERT_EQ(WriteStyledJson(value), expected) << "random value #" << i;
    }
}

TEST(StyledWriter, ReplyWithNRetIsTheEighteenByteText)
{
    Json::Value reply;
    reply["nRet"] = 1;
    const std::string text = WriteStyledJson(reply);
    EXPECT_EQ(text, "{\n   \"nRet\" : 1\n}\n");
    EXPECT_EQ(text.size(), 18u);
}

TEST(StyledWriter, StartRequestLayout)
{
    Json::Value request;
    request["funcName"] = "Start";
    request["param"]["product"] = "P";
    request["param"]["combo"] = "C";
    request["param"]["mid"] = "M";
    EXPECT_EQ(WriteStyledJson(request), "{\n"
                                        "   \"funcName\" : \"Start\",\n"
                                        "   \"param\" : {\n"
                                        "      \"combo\" : \"C\",\n"
                                        "      \"mid\" : \"M\",\n"
                                        "      \"product\" : \"P\"\n"
                                        "   }\n"
                                        "}\n");
}

TEST(StyledWriter, NotificationWithWindowsPath)
{
    Json::Value notification;
    notification["path"] = "C:\\Program Files\\RVEng\\CollectInfo\\data\\abc_1700000000.dat";
    notification["info"] = "abc";
    EXPECT_EQ(WriteStyledJson(notification),
              "{\n"
              "   \"info\" : \"abc\",\n"
              "   \"path\" : \"C:\\\\Program Files\\\\RVEng\\\\CollectInfo\\\\data\\\\abc_1700000000.dat\"\n"
              "}\n");
}

TEST(StyledWriter, CodePage936BytesAreWrittenRaw)
{
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    Json::Value notification;
    notification["info"] = gbk;
    notification[gbk] = "\x81\x40\xFE\xFE";
    EXPECT_EQ(WriteStyledJson(notification), "{\n"
                                             "   \"info\" : \"\xD6\xD0\xCE\xC4\",\n"
                                             "   \"\xD6\xD0\xCE\xC4\" : \"\x81\x40\xFE\xFE\"\n"
                                             "}\n");

    // Raw bytes count once each towards the one-line width.
    Json::Value array(Json::arrayValue);
    array.append(gbk);
    array.append("\\");
    EXPECT_EQ(WriteStyledJson(array), "[ \"\xD6\xD0\xCE\xC4\", \"\\\\\" ]\n");
}

TEST(StyledWriter, DoublesAndEscapesSpelledTheSameOnEveryBuild)
{
    const struct {
        Json::Value value;
        const char* text;
    } cases[] = {
        {0.1, "0.10000000000000001\n"},
        {3.0, "3.0\n"},
        {-0.0, "-0.0\n"},
        {1e300, "1.0000000000000001e+300\n"},
        {1e-7, "9.9999999999999995e-08\n"},
        {5e-324, "4.9406564584124654e-324\n"},
        {std::numeric_limits<double>::infinity(), "1e+9999\n"},
        {std::nan(""), "null\n"},
        {Json::Value(std::numeric_limits<Json::Int64>::min()), "-9223372036854775808\n"},
        {Json::Value(std::numeric_limits<Json::UInt64>::max()), "18446744073709551615\n"},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\"\n"},
        {std::string("a\0b", 3), "\"a\\u0000b\"\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteStyledJson(c.value), c.text);
}

// jsoncpp lets whatever follows a same-line comment that ends in a blank run into the comment; the
// module starts the next line instead.
TEST(StyledWriter, CommentEndingInBlankDoesNotSwallowTheNextMember)
{
    const Json::Value value = Parsed("{\n \"a\" : 1, // note \n \"b\" : 2 // last \n}");
    const std::string text = WriteStyledJson(value);
    EXPECT_EQ(text, "{\n   \"a\" : 1, // note \n   \"b\" : 2 // last \n}\n");
    Json::Value reread;
    ASSERT_TRUE(ParseJsonText(text, reread)) << text;
    EXPECT_EQ(reread["a"], 1);
    EXPECT_EQ(reread["b"], 2);
}

}  // namespace
