#include "sandbox/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sandbox {
namespace {

TEST(SandboxOptions, ReadsEveryOptionInBothForms)
{
    Options options;
    std::string error;
    ASSERT_TRUE(
        ParseOptions({"--records", "10000", "--record-size=64", "--sessions", "3", "--rate=0",
                      "--install-dir", "/tmp/a b", "--keep", "--two-thread-floor", "--mark-module-calls"},
                     options, error))
        << error;
    EXPECT_EQ(options.records, 10000);
    EXPECT_EQ(options.recordSize, 64);
    EXPECT_EQ(options.sessions, 3);
    EXPECT_EQ(options.rate, 0);
    EXPECT_EQ(options.installDir, "/tmp/a b");
    EXPECT_TRUE(options.keep);
    EXPECT_TRUE(options.twoThreadFloor);
    EXPECT_TRUE(options.markModuleCalls);
    EXPECT_FALSE(options.help);

    Options again;
    ASSERT_TRUE(ParseOptions(ToArguments(options), again, error)) << error;
    EXPECT_EQ(again.records, 10000);
    EXPECT_EQ(again.recordSize, 64);
    EXPECT_EQ(again.sessions, 3);
    EXPECT_EQ(again.rate, 0);
    EXPECT_EQ(again.installDir, "/tmp/a b");
    EXPECT_TRUE(again.keep);
    EXPECT_TRUE(again.twoThreadFloor);
    EXPECT_TRUE(again.markModuleCalls);
}

TEST(SandboxOptions, RefusesWhatItCannotUseAndSaysWhich)
{
    struct Case {
        std::vector<std::string> args;
        const char* named;  // the error must mention it
    };
    const Case cases[] = {
        {{"--records"}, "--records needs a value"},
        {{"--records", "-5"}, "--records"},
        {{"--records", "12x"}, "'12x'"},
        {{"--records", "99999999999"}, "--records"},
        {{"--sessions", "0"}, "--sessions takes a whole number from 1"},
        {{"--rate=", "5"}, "--rate"},
        {{"--install-dir="}, "--install-dir"},
        {{"--keep=yes"}, "--keep takes no value"},
        {{"--two-thread-floor=1"}, "--two-thread-floor takes no value"},
        {{"--mark-module-calls=1"}, "--mark-module-calls takes no value"},
        {{"--frobnicate"}, "'--frobnicate'"},
        {{"records", "5"}, "'records'"},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_FALSE(ParseOptions(c.args, options, error)) << joined;
        EXPECT_NE(error.find(c.named), std::string::npos) << joined << "gave: " << error;
    }
}

TEST(SandboxOptions, HelpNeedsNothingElse)
{
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--help"}, options, error));
    EXPECT_TRUE(options.help);
    EXPECT_NE(UsageText().find("--record-size BYTES"), std::string::npos);
}

}  // namespace
}  // namespace sandbox
