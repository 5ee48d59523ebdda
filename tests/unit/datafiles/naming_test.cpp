// Which names a data file may take, and which spellings of a path a completion may use: a count is
// never shared by two files, and a file goes only after every session has read it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "countstore/count_store.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

class NamingTest : public DataFileTest {
protected:
    // Both sessions read `path` and report it; the file must be there for each read and gone after the
    // second report.
    void BothSessionsRead(const std::u16string& path, const std::string& content)
    {
        SCOPED_TRACE(WideToUtf8(path));
        for (int session = 1; session <= 2; ++session) {
            EXPECT_EQ(ReadFileBytes(FsPath(path)), content) << "session " << session << " reads its file";
            Complete(path);
        }
        EXPECT_FALSE(std::filesystem::exists(FsPath(path)));
    }
};

TEST_F(NamingTest, TypesThatDifferOnlyInCaseGetFilesWithCountsOfTheirOwn)
{
    SetSessions(2);
    const std::string upperRecord = kRecordTypeOne + std::string(" A");
    const std::string lowerRecord = kRecordTypeOne + std::string(" a");
    // Several pairs, so that at least one falls within one second.
    std::vector<std::pair<std::u16string, std::string>> files;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Deliver(u"A", upperRecord), 1);
        files.emplace_back(LastAnnouncedPath(), upperRecord);
        ASSERT_EQ(Deliver(u"a", lowerRecord), 1);
        files.emplace_back(LastAnnouncedPath(), lowerRecord);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(CountOf(Lowered(files[i].first)), std::u16string(u"2")) << WideToUtf8(files[i].first);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(Lowered(files[i].first), Lowered(files[j].first)) << "one section for two files";
    }
    for (const auto& file : files)
        BothSessionsRead(file.first, file.second);
    EXPECT_TRUE(Sections().empty());
}

TEST_F(NamingTest, ATypeNameThatCodePage936CannotHoldIsRefused)
{
    SetSessions(2);
    for (const std::u16string& type :
         {std::u16string(u"\u00C0"), std::u16string(u"x\u00C9y"), std::u16string(u"\U0001F600")}) {
        SCOPED_TRACE(WideToUtf8(type));
        log.Clear();
        EXPECT_EQ(Deliver(type, kRecordTypeOne), 0);
        EXPECT_TRUE(log.Has(5, u"[" + kSendInfoFn + u"]" + kSendInfoFn + u" invalid type name " + type));
    }
    EXPECT_EQ(DataDirEntries(), std::vector<std::string>{}) << "no data file, no count file";
    EXPECT_TRUE(services.notifySender.Sent().empty());

    // A name it does hold goes through, read by both sessions before it is deleted.
    ASSERT_EQ(Deliver(u"\u8FDB\u7A0B", kRecordTypeOne), 1);
    BothSessionsRead(LastAnnouncedPath(), kRecordTypeOne);
}

TEST_F(NamingTest, AnotherSpellingOfAnAnnouncedPathIsRefused)
{
    SetSessions(2);
    ASSERT_EQ(Deliver(u"x", kRecordTypeOne), 1);
    const std::u16string path = LastAnnouncedPath();
    std::u16string slashed = path;
    for (char16_t& c : slashed) {
        if (c == u'\\') c = u'/';
    }
    for (const std::u16string& variant : {path + u" ", u" " + path, path + u"  ", slashed}) {
        SCOPED_TRACE(WideToUtf8(variant));
        log.Clear();
        Complete(variant);
        EXPECT_TRUE(
            log.Has(5, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" invalid file path " + variant));
        EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"2")) << "the announced count is untouched";
        EXPECT_TRUE(std::filesystem::exists(FsPath(path)));
    }
    BothSessionsRead(path, kRecordTypeOne);

    // A referenced file whose path has blanks around it cannot be counted apart: it is not announced.
    const std::u16string blank = DataDir() + u"\\blank.dat ";
    log.Clear();
    EXPECT_EQ(Announce(blank), 0);
    EXPECT_TRUE(log.Has(5, u"[" + kSendInfoFn + u"]" + kSendInfoFn + u" invalid file path for type ref"));
    EXPECT_EQ(services.notifySender.Sent().size(), 1u);
}

TEST_F(NamingTest, ASectionTheModuleDidNotWriteIsNotEnoughToDeleteAFileOutside)
{
    TempDir elsewhere;
    const std::u16string outside = elsewhere.wide(u"planted.txt");
    WriteFileBytes(FsPath(outside), "precious");
    // As an editor, another program or an earlier run could have left it.
    std::shared_ptr<orv::countstore::CountStore> counts = orv::countstore::CountStore::ForFile(IniPath());
    ASSERT_TRUE(counts->Set(Lowered(outside), 1));

    log.Clear();
    Complete(outside);
    EXPECT_EQ(ReadFileBytes(FsPath(outside)), "precious");
    EXPECT_TRUE(log.Has(5, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" not a data file, " +
                               outside + u" kept"));
    EXPECT_EQ(CountOf(Lowered(outside)), std::nullopt) << "counted down to 0 and removed";
}

}  // namespace
}  // namespace orv::test
