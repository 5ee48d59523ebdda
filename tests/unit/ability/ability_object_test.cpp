// The ability object as the plug-in client host sees it: the entry point, interface lookup, the host
// hand-over, events, context values and the slots that only answer.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/collect_manager.h"
#include "host/notify_message.h"
#include "host/plugin_client.h"
#include "tests/unit/ability/ability_fixture.h"

namespace orv::test {
namespace {

constexpr const char16_t* kInitFinishedLine =
    u"[OrvCollectInfoAblility::InitFinished]OrvCollectInfoAblility::InitFinished";

std::u16string RegisteredLine(int result)
{
    return u"[OrvCollectInfoAblility::InitFinished]OrvCollectInfoAblility::InitFinished  RegisterCallBack "
           u"result is " +
           std::u16string(1, static_cast<char16_t>(u'0' + result)) + u" ";
}

constexpr const char16_t* kNoSenderLine =
    u"[OrvCollectInfoAblility::InitFinished]OrvCollectInfoAblility::InitFinished query _notifySender is NULL";

TEST_F(AbilityTest, QueryInterfaceHandsOutExactlyTheTwoFacesByExactIdentifier)
{
    AbilityPtr ability = Create();
    ASSERT_TRUE(ability->InitFinished(&services.host));
    IAbilityInfo* requestFace = Callback();
    ASSERT_NE(requestFace, nullptr);

    void* engClient = nullptr;
    ASSERT_TRUE(ability->QueryInterface(Narrow(kIidTgEngClient).c_str(), &engClient));
    EXPECT_EQ(engClient, static_cast<void*>(ability.get()))
        << "the ITgEngClient face is the one the entry point gave";

    void* own = nullptr;
    ASSERT_TRUE(ability->QueryInterface(Narrow(kIidOrvCollectInfoAblility).c_str(), &own));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, engClient) << "each interface is its own sub-object";
    EXPECT_NE(own, static_cast<void*>(requestFace));

    // Through the handed-out face, the operation reaches the same object.
    log.Clear();
    static_cast<IOrvCollectInfoAblility*>(own)->SetContext("viaOwnFace", nullptr);
    EXPECT_EQ(
        Lines(),
        std::vector<LogEvent>{Progress(
            u"[OrvCollectInfoAblility::SetContext]OrvCollectInfoAblility::SetContext, key[viaOwnFace]")});
    log.Clear();

    const struct {
        const char* label;
        const char* iid;
    } refused[] = {
        {"ITgEngClient id in lower case", "4b4015ac-ed19-428a-a38b-8dbe9bef05fa"},
        {"ITgEngClient id in upper case", "4B4015AC-ED19-428A-A38B-8DBE9BEF05FA"},
        {"ITgEngClient id in braces", "{4B4015AC-ED19-428a-A38B-8DBE9BEF05FA}"},
        {"ITgEngClient id with a trailing blank", "4B4015AC-ED19-428a-A38B-8DBE9BEF05FA "},
        {"ITgEngClient id cut short", "4B4015AC-ED19-428a-A38B-8DBE9BEF05F"},
        {"own id in lower case", "b178db0c-0dfb-4e08-95ea-e4905d5c4a94"},
        {"the notify sender's service id", kSidNotifySender},
        {"the engine's IEngUnknown id", "AA981B9E-8F33-44aa-8A9C-72AB28F2FEF9"},
        {"empty", ""},
        {"null", nullptr},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.label);
        int sentinel = 0;
        void* out = &sentinel;
        EXPECT_FALSE(ability->QueryInterface(row.iid, &out));
        EXPECT_EQ(out, static_cast<void*>(&sentinel)) << "the out pointer stays as it was";
    }
    EXPECT_TRUE(Lines().empty()) << "interface lookup writes no log line";
}

TEST_F(AbilityTest, InitFinishedRegistersTheRequestFaceAndRepeatsOnASecondCall)
{
    AbilityPtr ability = Create();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first InitFinished" : "second InitFinished");
        log.Clear();
        EXPECT_TRUE(ability->InitFinished(&services.host));
        EXPECT_EQ(services.host.Queries(),
                  std::vector<std::string>(static_cast<size_t>(round), kSidNotifySender));
        EXPECT_EQ(
            services.notifySender.Calls(),
            std::vector<std::string>(static_cast<size_t>(round), "RegisterCallBack CollectInfo_S_Actor"));
        EXPECT_EQ(Lines(), (std::vector<LogEvent>{Progress(kInitFinishedLine), Progress(RegisteredLine(1))}));
    }

    // The registered callback is the request face of this very object.
    IAbilityInfo* requestFace = Callback();
    ASSERT_NE(requestFace, nullptr);
    EXPECT_EQ(requestFace->GetFuncType("{\"funcName\":\"DoOtherthing\"}"), 4);
}

TEST_F(AbilityTest, InitFinishedLogsTheRegistrationResultAsZeroOrOne)
{
    services.notifySender.SetRegisterResult(false);
    AbilityPtr ability = Create();
    EXPECT_TRUE(ability->InitFinished(&services.host));
    EXPECT_EQ(Lines(), (std::vector<LogEvent>{Progress(kInitFinishedLine), Progress(RegisteredLine(0))}));
}

TEST_F(AbilityTest, InitFinishedWithoutNotifySenderWritesTheFailureLineAndReleaseCallsNothing)
{
    FakeHostServices bare(/*withNotifySender=*/false);
    const struct {
        const char* label;
        IPluginHost* host;
        size_t queries;
    } rows[] = {
        {"host without notify sender", &bare.host, 1},
        {"null host", nullptr, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        AbilityPtr ability = Create();
        log.Clear();
        const size_t queriesBefore = bare.host.Queries().size();
        EXPECT_TRUE(ability->InitFinished(row.host));
        EXPECT_EQ(bare.host.Queries().size() - queriesBefore, row.queries);
        EXPECT_EQ(Lines(), (std::vector<LogEvent>{Progress(kInitFinishedLine), Failure(kNoSenderLine)}));

        log.Clear();
        EXPECT_TRUE(ability->OnEvent("before_release", 0, 0));
        EXPECT_TRUE(Lines().empty());
    }
    EXPECT_TRUE(bare.notifySender.Calls().empty());
}

TEST_F(AbilityTest, OnlyTheExactBeforeReleaseEventUnregistersAndEveryNamedEventIsTrue)
{
    AbilityPtr ability = Create();
    EXPECT_FALSE(ability->OnEvent(nullptr, 0, 0)) << "a null event name";
    EXPECT_TRUE(ability->OnEvent("before_release", 1, 2)) << "before any InitFinished";

    ASSERT_TRUE(ability->InitFinished(&services.host));
    log.Clear();
    const struct {
        const char* event;
        bool unregisters;
    } rows[] = {
        {"before_release", true},   {"before_release", true},
        {"before_releaseX", false}, {"before_releas", false},
        {"Before_release", false},  {" before_release", false},
        {"after_init", false},      {"", false},
    };
    size_t expectedCalls = 1;  // the registration
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("event \"") + row.event + "\"");
        EXPECT_TRUE(ability->OnEvent(row.event, 7, 8));
        if (row.unregisters) ++expectedCalls;
        const std::vector<std::string> calls = services.notifySender.Calls();
        ASSERT_EQ(calls.size(), expectedCalls);
        if (row.unregisters) {
            EXPECT_EQ(calls.back(), "UnRegisterCallBack CollectInfo_S_Actor");
        }
    }
    EXPECT_FALSE(ability->OnEvent(nullptr, 0, 0)) << "a null event name after registration";
    EXPECT_EQ(services.notifySender.Calls().size(), expectedCalls);
    EXPECT_TRUE(Lines().empty()) << "events write no log line";
}

TEST_F(AbilityTest, StartLogsItsNameAndAnswersTrue)
{
    AbilityPtr ability = Create();
    EXPECT_TRUE(ability->Start());
    EXPECT_EQ(Lines(), std::vector<LogEvent>{
                           Progress(u"[OrvCollectInfoAblility::Start]OrvCollectInfoAblility::Start")});
    EXPECT_TRUE(services.host.Queries().empty());
}

TEST_F(AbilityTest, AnswerOnlySlotsGiveTheirFixedAnswers)
{
    AbilityPtr ability = Create();
    ASSERT_TRUE(ability->InitFinished(&services.host));
    IAbilityInfo* requestFace = Callback();
    ASSERT_NE(requestFace, nullptr);
    log.Clear();

    EXPECT_TRUE(ability->ClientSlot2(-1, 5));
    EXPECT_TRUE(ability->ClientSlot5());
    EXPECT_TRUE(ability->ClientSlot7());
    EXPECT_FALSE(ability->ClientSlot11(0, 0));
    for (int32_t before : {0, -7, 1, 123456}) {
        int32_t value = before;
        EXPECT_TRUE(ability->ClientSlot9(&value));
        EXPECT_EQ(value, 1) << "slot 9 with " << before;
    }
    EXPECT_TRUE(requestFace->InfoSlot3(1, 2, 3));
    EXPECT_EQ(requestFace->InfoSlot5(), 0);
    EXPECT_FALSE(requestFace->InfoSlot6(1, 2, 3));

    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(services.notifySender.Calls().size(), 1u) << "only the registration";
}

TEST_F(AbilityTest, SetContextLogsTheKeyAndReachesTheManagerOnlyOnceItExists)
{
    ManagerModule manager = PlaceManager();
    AbilityPtr ability = Create();
    void* ownFace = nullptr;
    ASSERT_TRUE(ability->QueryInterface(Narrow(kIidOrvCollectInfoAblility).c_str(), &ownFace));
    auto* own = static_cast<IOrvCollectInfoAblility*>(ownFace);

    int32_t value = 0x04030201;
    ability->SetContext("EarlyKey", &value);
    EXPECT_EQ(Lines(),
              std::vector<LogEvent>{Progress(
                  u"[OrvCollectInfoAblility::SetContext]OrvCollectInfoAblility::SetContext, key[EarlyKey]")});

    ASSERT_TRUE(ability->Init());
    const std::string afterInit = "CreateObject kind=1\n";
    EXPECT_EQ(manager.Journal(), afterInit) << "the value before the manager existed is not kept";

    log.Clear();
    ability->SetContext("EngSerivcePointer", &value);  // through ITgEngClient slot 10
    own->SetContext(nullptr, &value);  // through IOrvCollectInfoAblility slot 1
    own->SetContext("\xd6\xd0\xce\xc4", &value);  // code page 936

    EXPECT_EQ(manager.Journal(),
              afterInit + "SetContext key=\"EngSerivcePointer\" length=4 data=\"\\x01\\x02\\x03\\x04\"\n"
                          "SetContext key=\"\" length=4 data=\"\\x01\\x02\\x03\\x04\"\n"
                          "SetContext key=\"\\u4e2d\\u6587\" length=4 data=\"\\x01\\x02\\x03\\x04\"\n");
    EXPECT_EQ(
        Lines(),
        (std::vector<LogEvent>{
            Progress(u"[OrvCollectInfoAblility::SetContext]OrvCollectInfoAblility::SetContext, "
                     u"key[EngSerivcePointer]"),
            Progress(u"[OrvCollectInfoAblility::SetContext]OrvCollectInfoAblility::SetContext, key[]"),
            Progress(u"[OrvCollectInfoAblility::SetContext]OrvCollectInfoAblility::SetContext, key[中文]"),
        }));
}

// The layout itself is held by static assertions in the header.
TEST(NotifyMessage, TextsStartAbsentAndTheModeIsOne)
{
    NotifyMessage message;
    EXPECT_FALSE(message.sourceActor);
    EXPECT_FALSE(message.payload);
    EXPECT_FALSE(message.auxText);
    EXPECT_EQ(message.auxMode, 1);
}

}  // namespace
}  // namespace orv::test
