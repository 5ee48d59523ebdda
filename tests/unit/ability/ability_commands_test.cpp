// Loading the collection manager and the requests that reach the ability through IAbilityInfo.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/output_data.h"
#include "platform/module.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"
#include "tests/unit/ability/ability_fixture.h"

namespace orv::test {
namespace {

constexpr const char16_t* kDoStartLine = u"[OrvCollectInfoAblility::DoStart]OrvCollectInfoAblility::DoStart";

std::u16string DoStopLine(int started)
{
    return u"[OrvCollectInfoAblility::DoStop]OrvCollectInfoAblility::DoStop start: " +
           std::u16string(1, static_cast<char16_t>(u'0' + started));
}

std::u16string DoOtherthingLine(const std::u16string& request)
{
    return u"[OrvCollectInfoAblility::DoOtherthing]OrvCollectInfoAblility::DoOtherthing json data " + request;
}

std::u16string Widen(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

const std::string kStartRequest =
    "{\"funcName\":\"Start\",\"param\":{\"product\":\"ProductA\",\"combo\":\"ComboB\"}}";
const std::string kStartJournal =
    "SetCollectParam product=\"ProductA\" combo=\"ComboB\"\nStartCollect callback=set\n";

std::filesystem::path DataDir(const InstallTree& tree)
{
    return tree.fs() / "RVEng" / "CollectInfo" / "data";
}

TEST_F(AbilityTest, GetFuncTypeClassifiesByExactFuncName)
{
    AbilityPtr ability = Create();
    ASSERT_TRUE(ability->InitFinished(&services.host));
    IAbilityInfo* info = Callback();
    ASSERT_NE(info, nullptr);
    log.Clear();

    const struct {
        const char* request;
        int32_t type;
    } rows[] = {
        {"{\"funcName\":\"Start\"}", 1},
        {"{\"funcName\":\"Stop\"}", 2},
        {"{\"funcName\":\"DoOtherthing\",\"param\":{\"action\":\"unrefile\"}}", 4},
        {"// a comment\n{\"funcName\" : \"Stop\" /* allowed */}", 2},
        {nullptr, 0},
        {"", 0},
        {"not json", 0},
        {"{}", 0},
        {"[]", 0},
        {"[\"Start\"]", 0},
        {"\"Start\"", 0},
        {"{\"funcName\":\"start\"}", 0},
        {"{\"funcName\":\" Start\"}", 0},
        {"{\"funcName\":\"Start \"}", 0},
        {"{\"funcName\":\"DoOtherThing\"}", 0},
        {"{\"funcName\":1}", 0},
        {"{\"funcName\":{\"Start\":1}}", 0},
        {"{\"funcName\":[\"Start\"]}", 0},
        {"{\"funcName\":null}", 0},
        {"{\"FuncName\":\"Start\"}", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request != nullptr ? row.request : "(null request)");
        EXPECT_EQ(info->GetFuncType(row.request), row.type);
    }
    EXPECT_TRUE(Lines().empty()) << "GetFuncType writes no log line";
}

TEST_F(AbilityTest, InitLoadsTheManagerOnceAndMakesTheDataDirectory)
{
    ManagerModule manager = PlaceManager();
    AbilityPtr ability = Create();
    log.Clear();

    EXPECT_TRUE(ability->Init());
    EXPECT_EQ(manager.Journal(), "CreateObject kind=1\n");
    EXPECT_TRUE(std::filesystem::is_directory(DataDir(tree)));

    EXPECT_TRUE(ability->Init());
    EXPECT_EQ(manager.Journal(), "CreateObject kind=1\n") << "a second Init loads and creates nothing";
    EXPECT_TRUE(Lines().empty()) << "Init writes no log line";
}

// A process ended between a data file's write and its count leaves a file nobody will report. The next
// Init deletes such files, but only those of the ability's own naming, old enough that no other process
// on the install can still be about to count them.
TEST_F(AbilityTest, InitRemovesOldDataFilesThatWereNeverCounted)
{
    PlaceManager();
    const std::filesystem::path data = DataDir(tree);
    std::filesystem::create_directories(data);
    const struct {
        const char* name;
        bool old;
        bool removed;
    } files[] = {
        {"rec_1700000000.dat", true, true},
        {"rec_1700000000_3.dat", true, true},
        {"_1700000000.dat", true, true},
        {"a_b_1700000000_12.dat", true, true},
        {"rec_1700000001.dat", false, false},  // young: another process may be about to count it
        {"rec_1700000002.dat", true, false},  // counted
        {"tg_ext_manager.dat", true, false},  // another naming (the manager's own files)
        {"rec_1700000003.DAT", true, false},
        {"rec_1700000000.dat.tmp", true, false},
        {"rec_.dat", true, false},
        {"1700000000.dat", true, false},
    };
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const auto& file : files) {
        orv::test::WriteFileBytes(data / file.name, "x");
        if (file.old) std::filesystem::last_write_time(data / file.name, past);
    }
    const std::string counted =
        std::string(WideToUtf8(tree.dir())) + "\\rveng\\collectinfo\\data\\rec_1700000002.dat";
    std::string section;
    for (const char c : counted)
        section += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    orv::test::WriteFileBytes(data / "unref_file.ini", "[" + section + "]\r\ncount=1\r\n");

    AbilityPtr ability = Create();
    log.Clear();
    ASSERT_TRUE(ability->Init());
    for (const auto& file : files)
        EXPECT_EQ(std::filesystem::exists(data / file.name), !file.removed) << file.name;
    EXPECT_EQ(Lines(),
              std::vector<LogEvent>{Progress(u"[OrvCollectInfoAblility::Init]OrvCollectInfoAblility::Init "
                                             u"removed 4 data files that were never counted")});
}

TEST_F(AbilityTest, InitRefusesAMissingOrUnsignedManager)
{
    AbilityPtr ability = Create();
    EXPECT_FALSE(ability->Init()) << "no manager module in the tree";

    const std::u16string placed = tree.Place(ProductModule::CollectionManager, UnsignedManagerModulePath());
    EXPECT_FALSE(ability->Init());
    EXPECT_FALSE(ability->Init()) << "the next Init tries again and fails again";
    EXPECT_EQ(orv::platform::FindLoadedModule(placed), nullptr) << "an unsigned manager is never loaded";
    EXPECT_FALSE(std::filesystem::exists(DataDir(tree)));
}

TEST_F(AbilityTest, InitFailsWhileTheManagerLeavesItsObjectNullAndCallsAgainNextTime)
{
    ManagerModule manager = PlaceManager();
    manager.SetLeaveNull(true);
    AbilityPtr ability = Create();

    EXPECT_FALSE(ability->Init());
    EXPECT_FALSE(ability->Init());
    EXPECT_EQ(manager.Journal(), "CreateObject kind=1\nCreateObject kind=1\n");
    EXPECT_FALSE(std::filesystem::exists(DataDir(tree)));

    manager.SetLeaveNull(false);
    EXPECT_TRUE(ability->Init());
    EXPECT_EQ(manager.Journal(), "CreateObject kind=1\nCreateObject kind=1\nCreateObject kind=1\n");
    EXPECT_TRUE(std::filesystem::is_directory(DataDir(tree)));
}

TEST_F(AbilityTest, StartAndStopFollowTheStateTable)
{
    ManagerModule manager = PlaceManager();
    AbilityPtr ability = Create();
    ASSERT_TRUE(ability->InitFinished(&services.host));
    IAbilityInfo* info = Callback();
    ASSERT_NE(info, nullptr);
    std::string journal;

    {
        SCOPED_TRACE("not loaded: DoStart");
        log.Clear();
        COutputDataImpl reply;
        reply.SetData("abc", 3);
        EXPECT_FALSE(info->DoStart(kStartRequest.c_str(), &reply));
        EXPECT_EQ(Content(reply), "abc");
        EXPECT_EQ(Lines(), std::vector<LogEvent>{Progress(kDoStartLine)});
    }
    {
        SCOPED_TRACE("not started: DoStop");
        log.Clear();
        EXPECT_FALSE(info->DoStop(kStartRequest.c_str(), nullptr));
        EXPECT_EQ(Lines(), std::vector<LogEvent>{Progress(DoStopLine(0))});
    }

    ASSERT_TRUE(ability->Init());
    journal = "CreateObject kind=1\n";
    ASSERT_EQ(manager.Journal(), journal);

    {
        SCOPED_TRACE("loaded, not started: DoStart");
        log.Clear();
        COutputDataImpl reply;
        EXPECT_TRUE(info->DoStart(kStartRequest.c_str(), &reply));
        EXPECT_EQ(Content(reply), kReplyOne);
        journal += kStartJournal;
        EXPECT_EQ(manager.Journal(), journal);
        EXPECT_EQ(Lines(), std::vector<LogEvent>{Progress(kDoStartLine)});
    }
    {
        SCOPED_TRACE("started: DoStart");
        log.Clear();
        COutputDataImpl reply;
        EXPECT_TRUE(info->DoStart("{\"param\":{\"product\":\"Other\",\"combo\":\"Other\"}}", &reply));
        EXPECT_EQ(Content(reply), kReplyOne);
        EXPECT_EQ(manager.Journal(), journal) << "the manager is not called again";
        EXPECT_EQ(Lines(), std::vector<LogEvent>{Progress(kDoStartLine)});
        EXPECT_FALSE(info->DoStart(kStartRequest.c_str(), nullptr)) << "the reply's own result";
    }
    {
        SCOPED_TRACE("started: DoStop");
        log.Clear();
        COutputDataImpl reply;
        reply.SetData("abc", 3);
        EXPECT_TRUE(info->DoStop("", &reply));
        EXPECT_EQ(Content(reply), "abc") << "DoStop writes no reply";
        journal += "StopCollect\n";
        EXPECT_EQ(manager.Journal(), journal);
        EXPECT_EQ(Lines(), std::vector<LogEvent>{Progress(DoStopLine(1))});
    }
    {
        SCOPED_TRACE("stopped: DoStop");
        EXPECT_FALSE(info->DoStop(nullptr, nullptr));
        EXPECT_EQ(manager.Journal(), journal);
    }
    {
        SCOPED_TRACE("stopped: DoStart hands parameters and callback again; no param gives empty texts");
        const ISendCallback* firstCallback = manager.Callback();
        COutputDataImpl reply;
        EXPECT_TRUE(info->DoStart("{\"funcName\":\"Start\"}", &reply));
        EXPECT_EQ(Content(reply), kReplyOne);
        journal += "SetCollectParam product=\"\" combo=\"\"\nStartCollect callback=set\n";
        EXPECT_EQ(manager.Journal(), journal);
        EXPECT_EQ(manager.Callback(), firstCallback) << "the same callback each time";
    }
    {
        SCOPED_TRACE("stop, then a start with code-page-936 texts and a null reply buffer");
        EXPECT_TRUE(info->DoStop(nullptr, nullptr));
        EXPECT_TRUE(info->DoStart("{\"param\":{\"product\":\"\xd6\xd0\",\"combo\":\"\xce\xc4\"}}", nullptr));
        journal +=
            "StopCollect\nSetCollectParam product=\"\\u4e2d\" combo=\"\\u6587\"\nStartCollect callback=set\n";
        EXPECT_EQ(manager.Journal(), journal);
    }
}

TEST_F(AbilityTest, TheReplyIsTheEighteenByteStyledText)
{
    PlaceManager();
    AbilityPtr ability = CreateReady();
    COutputDataImpl reply;
    ASSERT_TRUE(Callback()->DoOtherthing("{}", &reply));
    int32_t length = 0;
    const uint8_t* data = reply.GetData(&length);
    ASSERT_EQ(length, 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 18), std::string("{\n   \"nRet\" : 1\n}\n"));
}

TEST_F(AbilityTest, DoOtherthingLogsTheRequestAndAlwaysRepliesOne)
{
    PlaceManager();
    AbilityPtr ability = CreateReady();
    IAbilityInfo* info = Callback();

    const struct {
        const char* label;
        const char* request;
        std::u16string logged;
    } rows[] = {
        {"policy update",
         "{\"funcName\":\"DoOtherthing\",\"param\":{\"action\":\"updatepolicy\",\"context\":{\"info_type\":"
         "\"x\"}}}",
         u"{\"funcName\":\"DoOtherthing\",\"param\":{\"action\":\"updatepolicy\",\"context\":{\"info_type\":"
         u"\"x\"}}}"},
        {"action in capitals", "{\"param\":{\"action\":\"UPDATEPOLICY\"}}",
         u"{\"param\":{\"action\":\"UPDATEPOLICY\"}}"},
        {"completion", "{\"param\":{\"action\":\"unrefile\",\"context\":{\"file\":\"C:\\\\d\\\\a.dat\"}}}",
         u"{\"param\":{\"action\":\"unrefile\",\"context\":{\"file\":\"C:\\\\d\\\\a.dat\"}}}"},
        {"unknown action", "{\"param\":{\"action\":\"whatever\",\"context\":\"kept\"}}",
         u"{\"param\":{\"action\":\"whatever\",\"context\":\"kept\"}}"},
        {"code page 936 text", "{\"param\":{\"action\":\"x\",\"context\":\"\xd6\xd0\xce\xc4\"}}",
         u"{\"param\":{\"action\":\"x\",\"context\":\"中文\"}}"},
        {"not JSON", "not json", u"not json"},
        {"empty", "", u""},
        {"null", nullptr, u""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        COutputDataImpl reply;
        EXPECT_TRUE(info->DoOtherthing(row.request, &reply));
        EXPECT_EQ(Content(reply), kReplyOne);
        // The request line comes first; the action's handler may log after it.
        const std::vector<LogEvent> lines = Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), Progress(DoOtherthingLine(row.logged)));
        EXPECT_TRUE(info->DoOtherthing(row.request, nullptr)) << "a null reply buffer";
    }
}

TEST_F(AbilityTest, TheOnceKeyOfARequestAppearsInNoLogLine)
{
    PlaceManager();
    AbilityPtr ability = CreateReady();
    IAbilityInfo* info = Callback();
    const std::string secret = "s3cr3t-0nce-k3y";

    const struct {
        const char* label;
        std::string request;
        std::u16string logged;
    } rows[] = {
        {"once-key request",
         "{\"funcName\":\"DoOtherthing\",\"param\":{\"action\":\"ONCEKEY\",\"context\":\"" + secret + "\"}}",
         u"{\n   \"funcName\" : \"DoOtherthing\",\n   \"param\" : {\n      \"action\" : \"ONCEKEY\",\n"
         u"      \"context\" : \"***\"\n   }\n}"},
        {"request cut short after the key",
         "{\"param\":{\"action\":\"ONCEKEY\",\"context\":\"" + secret + "\"",
         u"{\n   \"param\" : {\n      \"action\" : \"ONCEKEY\",\n      \"context\" : \"***\"\n   }\n}"},
        {"once key that is not text",
         "{\"param\":{\"context\":{\"k\":\"" + secret + "\"},\"action\":\"ONCEKEY\"}}",
         u"{\n   \"param\" : {\n      \"action\" : \"ONCEKEY\",\n      \"context\" : \"***\"\n   }\n}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        COutputDataImpl reply;
        EXPECT_TRUE(info->DoOtherthing(row.request.c_str(), &reply));
        EXPECT_EQ(Content(reply), kReplyOne);
        const std::vector<LogEvent> lines = Lines();
        for (const LogEvent& line : lines)
            EXPECT_EQ(line.line.value_or(u"").find(Widen(secret)), std::u16string::npos)
                << ::testing::PrintToString(line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), Progress(DoOtherthingLine(row.logged)));
    }
}

TEST_F(AbilityTest, MembersOfTheWrongTypeCountAsMissing)
{
    ManagerModule manager = PlaceManager();
    AbilityPtr ability = CreateReady();
    IAbilityInfo* info = Callback();

    const struct {
        const char* request;
        const char* product;  // what the manager receives
        const char* combo;
    } rows[] = {
        {"[1,2,3]", "", ""},
        {"[{\"param\":{\"product\":\"P\"}}]", "", ""},
        {"42", "", ""},
        {"\"text\"", "", ""},
        {"null", "", ""},
        {"{\"param\":\"P\"}", "", ""},
        {"{\"param\":[\"P\",\"C\"]}", "", ""},
        {"{\"param\":7}", "", ""},
        {"{\"param\":null}", "", ""},
        {"{\"param\":{\"product\":5,\"combo\":\"C\"}}", "", "C"},
        {"{\"param\":{\"product\":\"P\",\"combo\":{\"a\":1}}}", "P", ""},
        {"{\"param\":{\"product\":[\"P\"],\"combo\":true}}", "", ""},
        {"{\"param\":{\"product\":null,\"combo\":1.5}}", "", ""},
        {"{\"param\":{\"action\":5,\"context\":\"x\"}}", "", ""},
        {"{\"param\":{\"action\":{\"ONCEKEY\":1},\"context\":[1]}}", "", ""},
        {"{\"param\":{\"action\":[\"unrefile\"]}}", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        const std::string before = manager.Journal();
        COutputDataImpl startReply;
        bool started = false;
        EXPECT_NO_THROW(started = info->DoStart(row.request, &startReply));
        EXPECT_TRUE(started);
        EXPECT_EQ(Content(startReply), kReplyOne);
        EXPECT_EQ(manager.Journal().substr(before.size()), std::string("SetCollectParam product=\"") +
                                                               row.product + "\" combo=\"" + row.combo +
                                                               "\"\nStartCollect callback=set\n");

        COutputDataImpl otherReply;
        bool handled = false;
        EXPECT_NO_THROW(handled = info->DoOtherthing(row.request, &otherReply));
        EXPECT_TRUE(handled);
        EXPECT_EQ(Content(otherReply), kReplyOne);

        int32_t type = -1;
        EXPECT_NO_THROW(type = info->GetFuncType(row.request));
        EXPECT_EQ(type, 0);

        EXPECT_NO_THROW(EXPECT_TRUE(info->DoStop(row.request, nullptr)));
    }
}

}  // namespace
}  // namespace orv::test
