// The "updatepolicy" and "ONCEKEY" actions.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/text.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

const std::u16string kUpdatePolicyFn = u"OrvCollectInfoAblility::_updatePolicy";
const std::u16string kSetOnceKeyFn = u"OrvCollectInfoAblility::_SetOnceKey";

// The lines after DoOtherthing's own.
std::vector<LogEvent> HandlerLines(const std::vector<LogEvent>& lines)
{
    return lines.empty() ? lines : std::vector<LogEvent>(lines.begin() + 1, lines.end());
}

std::string PolicyRequest(const std::string& contextJson)
{
    return "{\"funcName\":\"DoOtherthing\",\"param\":{\"action\":\"updatepolicy\",\"context\":" +
           contextJson + "}}";
}

TEST_F(DataFileTest, APointFrequencyPolicyHandsItsOpenValueToTheService)
{
    const LogEvent first = ProgressOf(kUpdatePolicyFn, kUpdatePolicyFn);
    const struct {
        const char* label;
        std::string context;
        bool queried;  // the tgRBD service was looked up
        std::vector<int32_t> handed;  // the values SetPolicyItem received
    } rows[] = {
        {"15", "{\"info_type\":\"r_mon_point_freq\",\"open\":\"15\"}", true, {15}},
        {"blanks, a negative number, letters",
         "{\"info_type\":\"r_mon_point_freq\",\"open\":\"  -12abc\"}",
         true,
         {-12}},
        {"a letter first", "{\"info_type\":\"r_mon_point_freq\",\"open\":\"abc\"}", true, {0}},
        {"open missing", "{\"info_type\":\"r_mon_point_freq\"}", true, {0}},
        {"above the 32-bit range",
         "{\"info_type\":\"r_mon_point_freq\",\"open\":\"99999999999\"}",
         true,
         {2147483647}},
        {"below the 32-bit range",
         "{\"info_type\":\"r_mon_point_freq\",\"open\":\"-99999999999\"}",
         true,
         {-2147483647 - 1}},
        {"open as a number", "{\"info_type\":\"r_mon_point_freq\",\"open\":15}", true, {0}},
        {"open as a boolean", "{\"info_type\":\"r_mon_point_freq\",\"open\":true}", true, {0}},
        {"open as an object", "{\"info_type\":\"r_mon_point_freq\",\"open\":{\"v\":\"15\"}}", true, {0}},
        {"type in capitals", "{\"info_type\":\"R_MON_POINT_FREQ\",\"open\":\"15\"}", false, {}},
        {"tg_related_data", "{\"info_type\":\"tg_related_data\",\"open\":\"15\"}", false, {}},
        {"info_type as a number", "{\"info_type\":7,\"open\":\"15\"}", false, {}},
        {"info_type as an array", "{\"info_type\":[\"r_mon_point_freq\"],\"open\":\"15\"}", false, {}},
        {"context as an array", "[\"r_mon_point_freq\"]", false, {}},
        {"context as text", "\"r_mon_point_freq\"", false, {}},
        {"null context", "null", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        const size_t queriesBefore = services.host.Queries().size();
        const size_t itemsBefore = services.tgRBD.Items().size();
        CompleteRequest(PolicyRequest(row.context));

        const std::vector<std::string> queries = services.host.Queries();
        EXPECT_EQ(std::vector<std::string>(queries.begin() + static_cast<std::ptrdiff_t>(queriesBefore),
                                           queries.end()),
                  row.queried ? std::vector<std::string>{"6F95DBDD-70CF-4469-9475-EA367C1DE35A"}
                              : std::vector<std::string>{});
        const std::vector<sandbox::TgRBDService::Item> items = services.tgRBD.Items();
        std::vector<int32_t> handed;
        std::vector<LogEvent> expected{first};
        for (size_t i = itemsBefore; i < items.size(); ++i) {
            EXPECT_EQ(items[i].name, "D_S15");
            handed.push_back(items[i].value);
        }
        EXPECT_EQ(handed, row.handed);
        for (const int32_t value : row.handed)
            expected.push_back(ProgressOf(kUpdatePolicyFn, u" " + kUpdatePolicyFn +
                                                               u" update polity for r_mon_point_freq " +
                                                               Widen(std::to_string(value))));
        EXPECT_EQ(HandlerLines(Lines()), expected);
    }
}

TEST_F(DataFileTest, WithoutTheTgRBDServiceThePolicyIsDroppedWithOneFailureLine)
{
    FakeHostServices noService(true, true, false);
    ASSERT_TRUE(ability->InitFinished(&noService.host));
    IAbilityInfo* other = noService.notifySender.Registered();
    ASSERT_NE(other, nullptr);
    log.Clear();

    const std::string request =
        PolicyRequest("{\"info_type\":\"r_mon_point_freq\",\"open\":{\"malformed\":[1]}}");
    ASSERT_TRUE(other->DoOtherthing(request.c_str(), nullptr));
    EXPECT_EQ(HandlerLines(Lines()),
              (std::vector<LogEvent>{
                  ProgressOf(kUpdatePolicyFn, kUpdatePolicyFn),
                  FailureOf(kUpdatePolicyFn, kUpdatePolicyFn + u" Get _tgRBDService failed  "),
              }));
    EXPECT_EQ(noService.host.Queries().back(), "6F95DBDD-70CF-4469-9475-EA367C1DE35A");
    EXPECT_TRUE(services.tgRBD.Items().empty());
}

TEST_F(DataFileTest, TheOnceKeyReachesTheManagerAsItsBytesAndNeverTheLog)
{
    const struct {
        const char* label;
        std::string context;  // JSON
        std::string journal;  // the manager's line
        std::string secret;  // must appear in no log line; empty for none
    } rows[] = {
        {"five bytes", "\"k3y!5\"", "SetContext key=\"ONCEKEY\" length=5 data=\"k3y!5\"\n", "k3y!5"},
        {"code page 936 bytes, as they are", "\"\xd6\xd0\xce\xc4x\"",
         "SetContext key=\"ONCEKEY\" length=5 data=\"\\xd6\\xd0\\xce\\xc4x\"\n", ""},
        {"an embedded NUL", "\"ab\\u0000cd\"", "SetContext key=\"ONCEKEY\" length=5 data=\"ab\\x00cd\"\n",
         "cd"},
        {"null context: the empty key", "null", "SetContext key=\"ONCEKEY\" length=0 data=\"\"\n", ""},
        {"a number: the empty key", "12345", "SetContext key=\"ONCEKEY\" length=0 data=\"\"\n", ""},
        {"an object: the empty key", "{\"k\":\"v\"}", "SetContext key=\"ONCEKEY\" length=0 data=\"\"\n", ""},
    };
    std::string journal;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        CompleteRequest("{\"param\":{\"action\":\"ONCEKEY\",\"context\":" + row.context + "}}");
        journal += row.journal;
        EXPECT_EQ(NewJournal(), journal);
        const std::vector<LogEvent> lines = Lines();
        EXPECT_EQ(HandlerLines(lines),
                  std::vector<LogEvent>{ProgressOf(kSetOnceKeyFn, kSetOnceKeyFn + u" once key arrived")});
        if (!row.secret.empty()) {
            for (const LogEvent& line : lines)
                EXPECT_EQ(line.line.value_or(u"").find(Widen(row.secret)), std::u16string::npos)
                    << ::testing::PrintToString(line);
        }
    }
}

TEST_F(AbilityTest, AOnceKeyWithoutAManagerIsOnlyLogged)
{
    AbilityPtr ability = Create();
    ASSERT_TRUE(ability->InitFinished(&services.host));
    log.Clear();
    ASSERT_TRUE(
        Callback()->DoOtherthing("{\"param\":{\"action\":\"ONCEKEY\",\"context\":\"k3y!5\"}}", nullptr));
    const std::vector<LogEvent> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], ProgressOf(u"OrvCollectInfoAblility::_SetOnceKey",
                                   u"OrvCollectInfoAblility::_SetOnceKey once key arrived"));
}

}  // namespace
}  // namespace orv::test
