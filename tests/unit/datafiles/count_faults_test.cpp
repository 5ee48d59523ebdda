// Deliveries and completions while the count file cannot be written (a full disk, an I/O error): a
// count that is not stored is a failure, and no file is ever deleted before its sessions are done.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_hook.h"
#include "platform/locked_file.h"
#include "platform/os_error.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/common/os_codes.h"
#include "tests/common/temp_dir.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

// Writes and flushes of the count file fail: all of them (`period` 1), none (0), or about one in
// `period`, chosen by a fixed pseudo-random sequence (a strict cycle could fail every retry alike).
struct CountFileFaults {
    static inline int period = 0;
    static inline uint32_t seen = 0;
    static uint32_t Hook(orv::platform::FileOp op, const std::u16string& path)
    {
        const std::u16string name = u"unref_file.ini";
        if (period == 0 || path.size() < name.size() ||
            path.compare(path.size() - name.size(), name.size(), name) != 0)
            return 0;
        if (op != orv::platform::FileOp::kWrite && op != orv::platform::FileOp::kFlush) return 0;
        if (period == 1) return kDiskFull;
        seen = seen * 1103515245u + 12345u;
        return (seen >> 16) % static_cast<uint32_t>(period) == 0 ? kDiskFull : 0;
    }
};

// How a failure line names the injected fault's cause.
std::u16string DiskFull()
{
    return u" (" + orv::platform::DescribeOsError(orv::platform::OsError{kDiskFull}) + u")";
}

class CountFaultTest : public DataFileTest {
protected:
    void SetUp() override
    {
        DataFileTest::SetUp();
        CountFileFaults::period = 0;
        CountFileFaults::seen = 0;
        orv::platform::SetFileOpHook(&CountFileFaults::Hook);
    }
    void TearDown() override
    {
        orv::platform::SetFileOpHook(nullptr);
        DataFileTest::TearDown();
    }

    std::vector<std::string> DataFiles() const
    {
        std::vector<std::string> files;
        for (const std::string& name : DataDirEntries()) {
            if (name != "unref_file.ini") files.push_back(name);
        }
        return files;
    }
};

TEST_F(CountFaultTest, ADeliveryWhoseCountIsNotStoredLeavesNoFileAndAnnouncesNothing)
{
    SetSessions(2);
    CountFileFaults::period = 1;
    log.Clear();
    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 0);
    EXPECT_TRUE(DataFiles().empty());
    EXPECT_TRUE(services.notifySender.Sent().empty());
    EXPECT_TRUE(Sections().empty());

    const std::vector<LogEvent> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    const std::u16string createLine = u"[" + kSendInfoFn + u"]" + kSendInfoFn + u" create file ";
    ASSERT_TRUE(lines[1].line.has_value());
    ASSERT_EQ(lines[1].line->compare(0, createLine.size(), createLine), 0);
    const std::u16string path = lines[1].line->substr(createLine.size());
    EXPECT_EQ(lines[2], ProgressOf(kAddRefFileFn, kAddRefFileFn + u" add file " + path + u" reference  2"));
    EXPECT_EQ(lines[3], FailureOf(kSendInfoFn, kSendInfoFn + u" count of " + path +
                                                   u" not stored, nothing announced" + DiskFull()));

    // The manager's own file is the manager's: it stays, unannounced.
    const std::u16string own = DataDir() + u"\\tg_ext_own.dat";
    WriteFileBytes(FsPath(own), "data");
    EXPECT_EQ(Announce(own), 0);
    EXPECT_TRUE(std::filesystem::exists(FsPath(own)));
    EXPECT_TRUE(services.notifySender.Sent().empty());

    // Once the disk has room again, deliveries are counted and announced as before.
    CountFileFaults::period = 0;
    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 1);
    EXPECT_EQ(CountOf(Lowered(LastAnnouncedPath())), std::u16string(u"2"));
    EXPECT_EQ(services.notifySender.Sent().size(), 1u);
}

// Another program holds the count file's lock past the store's bound: the delivery fails as any count
// that is not stored does, and one more line says why; once the lock is let go, deliveries count again.
TEST_F(CountFaultTest, ADeliveryWhileAnotherProgramHoldsTheCountFilesLockFailsAndSaysWhy)
{
    SetSessions(1);
    ASSERT_EQ(Deliver(u"abc", kRecordTypeOne), 1);
    std::unique_ptr<orv::platform::LockedFile> holder = orv::platform::LockedFile::Open(IniPath(), false);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->Lock(orv::platform::LockedFile::LockKind::kExclusive, 0));
    log.Clear();
    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 0);
    EXPECT_EQ(DataFiles().size(), 1u) << "the new file is removed again";
    const std::vector<LogEvent> lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], FailureOf(kAddRefFileFn, kAddRefFileFn + u" count file " + IniPath() +
                                                     u" locked by another program for too long"));
    holder->Unlock();
    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 1);
    EXPECT_EQ(DataFiles().size(), 2u);
}

TEST_F(CountFaultTest, ACompletionWhoseCountIsNotStoredKeepsTheFile)
{
    SetSessions(2);
    ASSERT_EQ(Deliver(u"abc", kRecordTypeOne), 1);
    const std::u16string path = LastAnnouncedPath();

    CountFileFaults::period = 1;
    log.Clear();
    Complete(path);
    EXPECT_TRUE(std::filesystem::exists(FsPath(path)));
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"2")) << "the report changed nothing";
    const std::vector<LogEvent> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), FailureOf(kCompletedFileFn, kCompletedFileFn + u" count of " + path +
                                                            u" not stored, file kept" + DiskFull()));

    // The engine does not report again (the reply is fixed): the kept decrement is stored before the
    // next change, here the second session's report, which then finishes the file.
    CountFileFaults::period = 0;
    Complete(path);
    EXPECT_FALSE(std::filesystem::exists(FsPath(path)));
    EXPECT_TRUE(Sections().empty());
}

// A decrement that could not be stored waits for the next change that can be, a delivery included, and at
// the latest for the object's end; it is never stored twice.
TEST_F(CountFaultTest, AKeptDecrementIsStoredWithTheNextChangeAndAtTheEnd)
{
    SetSessions(1);
    ASSERT_EQ(Deliver(u"abc", kRecordTypeOne), 1);
    const std::u16string first = LastAnnouncedPath();
    ASSERT_EQ(Deliver(u"abc", kRecordTypeOne), 1);
    const std::u16string second = LastAnnouncedPath();

    CountFileFaults::period = 1;
    Complete(first);
    EXPECT_EQ(Deliver(u"abc", kRecordTypeOne), 0) << "the fault is still there";
    EXPECT_TRUE(std::filesystem::exists(FsPath(first)));
    CountFileFaults::period = 0;
    ASSERT_EQ(Deliver(u"abc", kRecordTypeOne), 1);
    EXPECT_FALSE(std::filesystem::exists(FsPath(first))) << "stored before the delivery's count";
    EXPECT_EQ(CountOf(Lowered(LastAnnouncedPath())), std::u16string(u"1"));

    CountFileFaults::period = 1;
    Complete(second);
    CountFileFaults::period = 0;
    EXPECT_TRUE(std::filesystem::exists(FsPath(second)));
    ability.reset();
    EXPECT_FALSE(std::filesystem::exists(FsPath(second))) << "one more try at the object's end";
    EXPECT_EQ(CountOf(Lowered(second)), std::nullopt);
}

// About every third write of the count file failing: whatever was announced survives its first session's
// report, and only a stored count lets a file go.
TEST_F(CountFaultTest, UnderIntermittentFaultsNoFileGoesBeforeItsLastSession)
{
    SetSessions(2);
    CountFileFaults::period = 3;
    std::vector<std::u16string> announced;
    for (int i = 0; i < 30; ++i) {
        const size_t before = services.notifySender.Sent().size();
        const int32_t answer = Deliver(u"rec", kRecordTypeOne);
        const bool sent = services.notifySender.Sent().size() > before;
        EXPECT_EQ(answer == 1, sent) << "answered 1 exactly when announced";
        if (sent) announced.push_back(LastAnnouncedPath());
    }
    EXPECT_EQ(DataFiles().size(), announced.size()) << "a record that was not announced leaves no file";
    ASSERT_GT(announced.size(), 5u);
    ASSERT_LT(announced.size(), 30u) << "some deliveries met a fault";

    // Each session reports each file once, as the engine does; reports whose count is not stored are
    // kept and stored later, never twice.
    for (const std::u16string& path : announced) {
        Complete(path);
        EXPECT_TRUE(std::filesystem::exists(FsPath(path))) << "gone after its first session's report";
    }
    for (const std::u16string& path : announced)
        Complete(path);
    // Once the fault is gone, the next change stores what was kept; every reported file goes.
    CountFileFaults::period = 0;
    ASSERT_EQ(Deliver(u"rec", kRecordTypeOne), 1);
    const std::u16string last = LastAnnouncedPath();
    EXPECT_EQ(DataFiles().size(), 1u);
    EXPECT_EQ(CountOf(Lowered(last)), std::u16string(u"2"));
    // A removal that failed after its file was deleted leaves the section at 0 with the pending mark,
    // which the next start finishes; every other section is gone.
    for (const std::u16string& section : Sections()) {
        if (section != Lowered(last)) {
            EXPECT_EQ(CountOf(section), std::u16string(u"0")) << WideToUtf8(section);
        }
    }
}

}  // namespace
}  // namespace orv::test
