#include "sandbox/figures.h"

#include <gtest/gtest.h>

#include "sandbox/utf.h"

namespace sandbox {
namespace {

TEST(SandboxFigures, PercentileIsTheNearestRank)
{
    EXPECT_EQ(Percentile({}, 50), 0);
    EXPECT_EQ(Percentile({7}, 99), 7);
    // Unsorted on purpose.
    const std::vector<double> ten = {10, 1, 9, 2, 8, 3, 7, 4, 6, 5};
    EXPECT_EQ(Percentile(ten, 50), 5);
    EXPECT_EQ(Percentile(ten, 99), 10);
    EXPECT_EQ(Percentile(ten, 10), 1);
    EXPECT_EQ(Percentile(ten, 11), 2);
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    EXPECT_EQ(Percentile(hundred, 99), 99);
    EXPECT_EQ(Percentile(hundred, 100), 100);
}

TEST(SandboxFigures, DurationsReadForPeople)
{
    EXPECT_EQ(FormatMicroseconds(850), "850 us");
    EXPECT_EQ(FormatMicroseconds(12345), "12.35 ms");
    EXPECT_EQ(FormatMicroseconds(999999), "1000.00 ms");
    EXPECT_EQ(FormatMicroseconds(4560000), "4.56 s");
}

TEST(SandboxFigures, Utf8AndUtf16BothWays)
{
    const std::u16string text = u"a\u00e9\u8fdb\u7a0b\U0001F600";
    EXPECT_EQ(Utf8(text), "a\xC3\xA9\xE8\xBF\x9B\xE7\xA8\x8B\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16(Utf8(text)), text);
    EXPECT_EQ(Utf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16("a\xE8\xBF"
                    "b\xC0\xAF"),
              u"a\uFFFDb\uFFFD");  // cut short; overlong
}

}  // namespace
}  // namespace sandbox

namespace sandbox {
namespace {

TEST(SandboxFigures, LogEntriesAreCountedByTheirStampNotByLines)
{
    const std::string log = "2026-12-22 16:30:03.767 pid 24156 tid 24157 DEBUG [A::B]A::B json data {\n"
                            "   \"funcName\" : \"Stop\"\n"
                            "}\n"
                            "\n"
                            "2026-12-22 16:30:03.768 pid 24156 tid 24157 ERROR [A::C]A::C\n"
                            "2026-12-22 16:30:03.768 pid 24156 tid 24158 FATAL [A::D]A::D 2026-12-22 "
                            "16:30:03.768 pid 1 tid 1 ERROR \n"
                            "  2026-12-22 16:30:03.768 pid 1 tid 1 ERROR indented: not an entry\n"
                            "2026-12-22 16:30:03.768 pid 24156 tid 24157 DEBUG [A::E]cut short";
    const LogCount count = CountLogEntries(log);
    EXPECT_EQ(count.entries, 4);
    EXPECT_EQ(count.failures, 2);
    EXPECT_EQ(count.textLines, 7);
    EXPECT_EQ(CountLogEntries("").entries, 0);
}

// The start-up line is the one failure-level line a good run has; any other fails the run, and is named.
TEST(SandboxFigures, FailureLinesApartFromTheStartUpLine)
{
    const std::string stamp = "2026-12-22 16:30:03.768 pid 24156 tid 24157 ";
    const std::string startup = stamp + "ERROR " + kStartupFailureLine;
    const struct {
        const char* name;
        std::string log;
        int64_t failures;
        int64_t startup;
        std::vector<std::string> others;
    } cases[] = {
        {"the start-up line alone", startup + "\n" + stamp + "DEBUG [A::B]A::B\n", 1, 1, {}},
        {"with CR LF, as under Wine", startup + "\r\n", 1, 1, {}},
        {"at the end without a line break", stamp + "DEBUG x\n" + startup, 1, 1, {}},
        {"the start-up text with more after it",
         startup + " and more\n",
         1,
         0,
         {std::string("ERROR ") + kStartupFailureLine + " and more"}},
        {"the start-up text at FATAL",
         stamp + "FATAL " + kStartupFailureLine + "\n",
         1,
         0,
         {std::string("FATAL ") + kStartupFailureLine}},
        {"others besides it, multi-line ones by their first line",
         startup + "\n" + stamp + "ERROR [A::C]count of x not stored\n" + stamp + "FATAL [A::D]one\ntwo\n",
         3,
         1,
         {"ERROR [A::C]count of x not stored", "FATAL [A::D]one"}},
        {"at most five kept",
         std::string() + stamp + "ERROR 1\n" + stamp + "ERROR 2\n" + stamp + "ERROR 3\n" + stamp +
             "ERROR 4\n" + stamp + "ERROR 5\n" + stamp + "ERROR 6\n",
         6,
         0,
         {"ERROR 1", "ERROR 2", "ERROR 3", "ERROR 4", "ERROR 5"}},
    };
    for (const auto& c : cases) {
        const LogCount count = CountLogEntries(c.log);
        EXPECT_EQ(count.failures, c.failures) << c.name;
        EXPECT_EQ(count.startupFailures, c.startup) << c.name;
        EXPECT_EQ(count.OtherFailures(), c.failures - c.startup) << c.name;
        EXPECT_EQ(count.otherFailures, c.others) << c.name;
    }
}

}  // namespace
}  // namespace sandbox
