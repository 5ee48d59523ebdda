// Collected records delivered by the manager: data files, their counts and their announcements.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"
#include "platform/os_error.h"
#include "tests/common/os_codes.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

// The JSON text's form of a path: every backslash doubled.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string StyledAnnouncement(const std::string& info, const std::string& path)
{
    return "{\n   \"info\" : \"" + info + "\",\n   \"path\" : \"" + Escaped(path) + "\"\n}\n";
}

// Every file below `root`, as relative paths.
std::vector<std::string> FilesBelow(const std::filesystem::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), root).u8string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(DataFileTest, ARecordOfTypeOneBecomesACountedAndAnnouncedDataFile)
{
    SetSessions(2);
    // Parsing stops at the NUL; the file receives every delivered byte.
    const std::string record = kRecordTypeOne + std::string("\0tail\xff", 6);
    const long long before = static_cast<long long>(std::time(nullptr));
    EXPECT_EQ(Deliver(u"abc", record), 1);
    const long long after = static_cast<long long>(std::time(nullptr));

    const std::u16string path = LastAnnouncedPath();
    const std::u16string prefix = DataDir() + u"\\abc_";
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << WideToUtf8(path);
    ASSERT_GT(path.size(), prefix.size() + 4);
    ASSERT_EQ(path.substr(path.size() - 4), u".dat");
    const std::u16string digits = path.substr(prefix.size(), path.size() - prefix.size() - 4);
    ASSERT_EQ(digits.find_first_not_of(u"0123456789"), std::u16string::npos) << WideToUtf8(digits);
    ASSERT_NE(digits.front(), u'0') << "no leading zeros";
    const long long seconds = std::stoll(WideToUtf8(digits));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    EXPECT_EQ(ReadFileBytes(FsPath(path)), record);
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"2"));
    EXPECT_EQ(services.encClient.Calls(), std::vector<std::string>{"get_sessions_count"});

    const std::vector<SentNotification> sent = services.notifySender.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sourceActor, std::string("CollectInfo_S_Actor"));
    EXPECT_EQ(sent[0].targetActor, std::string("CollectInfo_C_Product_Actor"));
    EXPECT_EQ(sent[0].auxText, std::string()) << "set to the empty text, not absent";
    EXPECT_EQ(sent[0].payload, StyledAnnouncement("abc", WideToGbk(path)));
    EXPECT_EQ(sent[0].auxValue, 8);
    EXPECT_EQ(sent[0].auxMode, 1);
    EXPECT_TRUE(sent[0].hadOutBuffer);

    EXPECT_EQ(Lines(), (std::vector<LogEvent>{
                           ProgressOf(kSendInfoFn, kSendInfoFn + u"  data arrived abc"),
                           ProgressOf(kSendInfoFn, kSendInfoFn + u" create file " + path),
                           ProgressOf(kAddRefFileFn, kAddRefFileFn + u" add file " + path + u" reference  2"),
                       }));
}

TEST_F(DataFileTest, ARecordNeverReplacesAnExistingDataFileOfTheSameName)
{
    SetSessions(1);
    // Files as an earlier record of the same type in this second (or the next few) left them.
    const long long now = static_cast<long long>(std::time(nullptr));
    std::vector<std::filesystem::path> earlier;
    for (long long s = now; s <= now + 3; ++s) {
        earlier.push_back(DataFs() / ("dup_" + std::to_string(s) + ".dat"));
        WriteFileBytes(earlier.back(), "earlier record");
    }
    // Two more records of that type: each gets a name of its own and keeps its bytes.
    const std::string first = kRecordTypeOne + std::string(" first");
    const std::string second = kRecordTypeOne + std::string(" second");
    ASSERT_EQ(Deliver(u"dup", first), 1);
    const std::u16string firstPath = LastAnnouncedPath();
    ASSERT_EQ(Deliver(u"dup", second), 1);
    const std::u16string secondPath = LastAnnouncedPath();

    EXPECT_NE(firstPath, secondPath);
    EXPECT_EQ(firstPath.substr(firstPath.size() - 6), u"_1.dat") << WideToUtf8(firstPath);
    EXPECT_EQ(ReadFileBytes(FsPath(firstPath)), first);
    EXPECT_EQ(ReadFileBytes(FsPath(secondPath)), second);
    for (const auto& file : earlier)
        EXPECT_EQ(ReadFileBytes(file), "earlier record") << file.u8string();
    EXPECT_EQ(CountOf(Lowered(firstPath)), std::u16string(u"1"));
    EXPECT_EQ(CountOf(Lowered(secondPath)), std::u16string(u"1"));
}

TEST_F(DataFileTest, ANonAsciiTypeNameStandsInTheAnnouncementAsCodePage936Bytes)
{
    EXPECT_EQ(Deliver(u"\u4e2d\u6587", kRecordTypeOne), 1);
    const std::u16string path = LastAnnouncedPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(ReadFileBytes(FsPath(path)), kRecordTypeOne);
    const std::vector<SentNotification> sent = services.notifySender.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, StyledAnnouncement("\xd6\xd0\xce\xc4", WideToGbk(path)));
    EXPECT_NE(sent[0].payload->find("\"info\" : \"\xd6\xd0\xce\xc4\""), std::string::npos);
}

TEST_F(DataFileTest, ARecordOfTypeTwoAnnouncesTheFileItNames)
{
    SetSessions(3);
    TempDir elsewhere;
    const std::u16string file = elsewhere.wide(u"kept by the manager.json");
    WriteFileBytes(FsPath(file), "data");

    EXPECT_EQ(Announce(file), 1);
    EXPECT_EQ(DataDirEntries(), std::vector<std::string>{"unref_file.ini"}) << "nothing is written";
    EXPECT_EQ(ReadFileBytes(FsPath(file)), "data");
    EXPECT_EQ(CountOf(Lowered(file)), std::u16string(u"3"));
    const std::vector<SentNotification> sent = services.notifySender.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, StyledAnnouncement("ref", WideToGbk(file)));

    SetSessions(1);
    EXPECT_EQ(Announce(file), 1);
    EXPECT_EQ(CountOf(Lowered(file)), std::u16string(u"1")) << "a new announcement sets the count";
}

TEST_F(DataFileTest, RecordsThatNameNothingAreAnsweredOneAndGoNowhere)
{
    // Parsed up to the NUL, the record ends inside the file name.
    static const char kCutInFileName[] =
        "{\"collect_info\":{\"report_type\":2,\"detail\":{\"file\":\"C:\\\\a\0.dat\"}}}";
    const struct {
        const char* label;
        std::string record;
    } rows[] = {
        {"report type 3", "{\"collect_info\":{\"report_type\":3}}"},
        {"no collect_info", "{\"report_type\":1}"},
        {"not JSON", "report_type 1"},
        {"empty", ""},
        {"NUL before the record", std::string(1, '\0') + kRecordTypeOne},
        {"record cut at a NUL inside the file name", std::string(kCutInFileName, sizeof kCutInFileName - 1)},
        {"type 2 without detail", "{\"collect_info\":{\"report_type\":2}}"},
        {"type 2 with an empty file", "{\"collect_info\":{\"report_type\":2,\"detail\":{\"file\":\"\"}}}"},
        {"report_type as text", "{\"collect_info\":{\"report_type\":\"1\"}}"},
        {"report_type as an array", "{\"collect_info\":{\"report_type\":[1]}}"},
        {"report_type beyond 32 bits", "{\"collect_info\":{\"report_type\":4294967297}}"},
        {"collect_info as an array", "{\"collect_info\":[{\"report_type\":1}]}"},
        {"record as an array", "[{\"collect_info\":{\"report_type\":1}}]"},
        {"file as a number", "{\"collect_info\":{\"report_type\":2,\"detail\":{\"file\":5}}}"},
        {"detail as text", "{\"collect_info\":{\"report_type\":2,\"detail\":\"C:\\\\a.dat\"}}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        EXPECT_EQ(Deliver(u"abc", row.record), 1);
        EXPECT_EQ(Lines(), (std::vector<LogEvent>{
                               ProgressOf(kSendInfoFn, kSendInfoFn + u"  data arrived abc"),
                               ProgressOf(kSendInfoFn, kSendInfoFn + u" create file "),
                           }));
    }
    EXPECT_TRUE(DataDirEntries().empty());
    EXPECT_TRUE(services.encClient.Calls().empty());
    EXPECT_TRUE(services.notifySender.Sent().empty());
}

TEST_F(DataFileTest, TheSessionCountIsTheEncClientsCountOrZero)
{
    const struct {
        const char* answer;
        const char16_t* count;
    } rows[] = {
        {"{\"count\":3}", u"3"},
        {"{\"count\":-2}", u"-2"},
        {"", u"0"},
        {"{}", u"0"},
        {"not json", u"0"},
        {"{\"count\":\"3\"}", u"0"},
        {"{\"count\":[3]}", u"0"},
        {"{\"count\":4294967296}", u"0"},
        {"[3]", u"0"},
    };
    TempDir elsewhere;
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        services.encClient.SetAnswer(row.answer);
        const std::u16string file = elsewhere.wide(u"f" + Widen(std::to_string(n++)) + u".json");
        EXPECT_EQ(Announce(file), 1);
        EXPECT_EQ(CountOf(Lowered(file)), std::u16string(row.count));
        EXPECT_EQ(LastAnnouncedPath(), file) << "announced whatever the count";
    }
}

TEST_F(DataFileTest, WithoutAnEncClientNothingIsCountedOrAnnounced)
{
    FakeHostServices noEncClient(true, false, true);
    ASSERT_TRUE(ability->InitFinished(&noEncClient.host));
    log.Clear();

    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 0);
    const std::vector<std::string> entries = DataDirEntries();
    ASSERT_EQ(entries.size(), 1u) << "the data file stays";
    EXPECT_EQ(entries[0].rfind("abc_", 0), 0u);
    const std::u16string path = DataDir() + u"\\" + Widen(entries[0]);
    EXPECT_TRUE(noEncClient.notifySender.Sent().empty());
    EXPECT_TRUE(services.notifySender.Sent().empty());
    EXPECT_EQ(Lines(), (std::vector<LogEvent>{
                           ProgressOf(kSendInfoFn, kSendInfoFn + u"  data arrived abc"),
                           ProgressOf(kSendInfoFn, kSendInfoFn + u" create file " + path),
                           FailureOf(kSendInfoFn, kSendInfoFn + u" get encClient failed "),
                       }));
}

// The notify sender and the host are set through InitFinished only, which is also how the request
// callback is registered; these abilities reach DoStart through the object itself.
TEST_F(DataFileTest, WithoutANotifySenderTheFileIsCountedButNotAnnounced)
{
    FakeHostServices noSender(false, true, true);
    noSender.encClient.SetAnswer("{\"count\":2}");
    AbilityPtr other = Create();
    ASSERT_TRUE(other->Init());
    ASSERT_TRUE(other->InitFinished(&noSender.host));
    IAbilityInfo* otherInfo = dynamic_cast<IAbilityInfo*>(other.get());
    ASSERT_NE(otherInfo, nullptr);
    ASSERT_TRUE(otherInfo->DoStart("{}", nullptr));

    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 1);
    const std::vector<std::string> entries = DataDirEntries();
    ASSERT_EQ(entries.size(), 2u);
    const std::u16string path = DataDir() + u"\\" + Widen(entries[0]);
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"2"));
    EXPECT_EQ(noSender.encClient.Calls(), std::vector<std::string>{"get_sessions_count"});
    EXPECT_TRUE(services.notifySender.Sent().empty());
}

TEST_F(DataFileTest, WithoutAHostTheDeliveryAnswersZero)
{
    AbilityPtr other = Create();
    ASSERT_TRUE(other->Init());
    IAbilityInfo* otherInfo = dynamic_cast<IAbilityInfo*>(other.get());
    ASSERT_NE(otherInfo, nullptr);
    ASSERT_TRUE(otherInfo->DoStart("{}", nullptr));

    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 0);
    const std::vector<std::string> entries = DataDirEntries();
    ASSERT_EQ(entries.size(), 1u) << "the data file is written, nothing else";
    EXPECT_TRUE(services.encClient.Calls().empty());
    EXPECT_TRUE(services.notifySender.Sent().empty());
}

TEST_F(DataFileTest, ATypeNameThatWouldLeaveTheDataDirectoryWritesNothing)
{
    const struct {
        const char* label;
        std::u16string type;
    } rows[] = {
        {"parent by backslash", u"..\\escaped"},
        {"parent by slash", u"../escaped"},
        {"subdirectory", u"sub\\name"},
        {"slash", u"a/b"},
        {"dots", u".."},
        {"dots inside", u"a..b"},
        {"drive", u"C:"},
        {"stream", u"name:stream"},
        {"line feed", u"a\nb"},
        {"carriage return", u"a\r"},
        {"tab", u"\ta"},
        {"too long for the name buffer", std::u16string(2040, u'n')},
    };
    const std::vector<std::string> filesBefore = FilesBelow(tree.fs());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        EXPECT_EQ(Deliver(row.type, kRecordTypeOne), 0);
        EXPECT_EQ(Lines(), (std::vector<LogEvent>{
                               ProgressOf(kSendInfoFn, kSendInfoFn + u"  data arrived " + row.type),
                               FailureOf(kSendInfoFn, kSendInfoFn + u" invalid type name " + row.type),
                               ProgressOf(kSendInfoFn, kSendInfoFn + u" create file "),
                           }));
    }
    EXPECT_EQ(FilesBelow(tree.fs()), filesBefore) << "no file anywhere in the tree";
    EXPECT_TRUE(services.encClient.Calls().empty());
    EXPECT_TRUE(services.notifySender.Sent().empty());

    // Names that merely look unusual still deliver; the longest that fits as well.
    log.Clear();
    EXPECT_EQ(Deliver(u"a.b c", kRecordTypeOne), 1);
    EXPECT_EQ(Deliver(std::u16string(200, u'n'), kRecordTypeOne), 1);
    EXPECT_EQ(services.notifySender.Sent().size(), 2u);
}

TEST_F(DataFileTest, ADataFileThatCannotBeWrittenIsNeitherCountedNorAnnounced)
{
    std::filesystem::remove_all(DataFs());
    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 0);
    EXPECT_FALSE(std::filesystem::exists(DataFs()));
    EXPECT_TRUE(services.encClient.Calls().empty());
    EXPECT_TRUE(services.notifySender.Sent().empty());

    const std::vector<LogEvent> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], ProgressOf(kSendInfoFn, kSendInfoFn + u"  data arrived abc"));
    const std::u16string createLine = u"[" + kSendInfoFn + u"]" + kSendInfoFn + u" create file ";
    ASSERT_TRUE(lines[1].line.has_value());
    ASSERT_EQ(lines[1].line->compare(0, createLine.size(), createLine), 0);
    const std::u16string path = lines[1].line->substr(createLine.size());
    EXPECT_EQ(path.compare(0, DataDir().size() + 5, DataDir() + u"\\abc_"), 0) << WideToUtf8(path);
    // The line names the system's reason: the directory is gone.
    EXPECT_EQ(lines[2],
              FailureOf(kSendInfoFn, kSendInfoFn + u" write file " + path + u" failed (" +
                                         orv::platform::DescribeOsError({orv::test::kPathNotFound}) + u")"));
}

TEST_F(DataFileTest, AReferencedPathWithAControlCharacterTouchesNoCount)
{
    const std::u16string victim = DataDir() + u"\\victim.dat";
    SetSessions(2);
    ASSERT_EQ(Announce(victim), 1);
    const std::string iniBefore = ReadFileBytes(FsPath(IniPath()));
    // Were the path cut at its NUL, the victim's count would become 5.
    SetSessions(5);
    const size_t sentBefore = services.notifySender.Sent().size();

    const struct {
        const char* label;
        std::string file;
    } rows[] = {
        {"NUL after a counted path", WideToGbk(victim) + std::string("\0.other", 7)},
        {"CR LF and a section", WideToGbk(DataDir()) + "\\x.dat\r\n[evil]\r\ncount=9"},
        {"LF alone", "C:\\x\ny.dat"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        Json::Value record(Json::objectValue);
        record["collect_info"]["report_type"] = 2;
        record["collect_info"]["detail"]["file"] = row.file;
        EXPECT_EQ(Deliver(u"ref", WriteStyledJson(record)), 0);
        EXPECT_EQ(Lines(), (std::vector<LogEvent>{
                               ProgressOf(kSendInfoFn, kSendInfoFn + u"  data arrived ref"),
                               FailureOf(kSendInfoFn, kSendInfoFn + u" invalid file path for type ref"),
                               ProgressOf(kSendInfoFn, kSendInfoFn + u" create file "),
                           }));
    }
    EXPECT_EQ(ReadFileBytes(FsPath(IniPath())), iniBefore);
    EXPECT_EQ(services.notifySender.Sent().size(), sentBefore);
}

}  // namespace
}  // namespace orv::test
