// What the count store does besides keeping the profile functions' reading: names it refuses, one store
// per file, the lock, other writers, what a restart finds, and failing file operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdint>
#include <functional>
#include <iterator>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "countstore/count_store.h"
#include "platform/fault_hook.h"
#include "platform/locked_file.h"
#include "platform/profile.h"
#include "tests/common/os_codes.h"
#include "tests/common/temp_dir.h"

namespace {

using orv::countstore::CountStore;
using orv::platform::FileOp;

using orv::test::kDiskFull;
using orv::test::kIoError;

std::u16string CountText(const std::u16string& file, const std::u16string& section)
{
    char16_t buffer[32];
    const uint32_t n = orv::platform::ReadIniString(file, section.c_str(), u"count", u"(none)", buffer, 32);
    return std::u16string(buffer, n);
}

class CountStoreTest : public ::testing::Test {
protected:
    std::u16string File() const { return _dir.wide() + u"\\unref_file.ini"; }
    std::filesystem::path FileFs() const { return _dir.fs() / "unref_file.ini"; }

    orv::test::TempDir _dir;
};

TEST_F(CountStoreTest, RefusesNamesTheFileCannotHoldAsTheyAre)
{
    std::shared_ptr<CountStore> store = CountStore::ForFile(File());
    ASSERT_TRUE(store->Set(u"kept", 1));
    const std::string before = orv::test::ReadFileBytes(FileFs());
    const struct {
        const char* what;
        std::u16string name;
    } cases[] = {
        {"a letter code page 936 holds only best-fitted", u"c:\\data\\\u00C0_1.dat"},
        {"a surrogate pair", u"c:\\data\\\U0001F600.dat"},
        {"a line break", u"a]\r\n[b"},
        {"a lone line feed", u"a\n"},
        {"nothing but blanks", u"   "},
        {"the empty name", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(store->Set(c.name, 2));
        EXPECT_FALSE(store->MarkPendingDeletion(c.name, 0));
        EXPECT_FALSE(store->Count(c.name).has_value());
    }
    EXPECT_EQ(orv::test::ReadFileBytes(FileFs()), before);
    // A name it does hold, in code page 936, is kept as it is.
    EXPECT_TRUE(store->Set(u"c:\\\u6570\u636E\\a.dat", 3));
    EXPECT_EQ(CountText(File(), u"c:\\\u6570\u636E\\a.dat"), u"3");
}

TEST_F(CountStoreTest, OneStorePerFileInAProcessThatHoldsTheLockOnlyForItsChanges)
{
    std::shared_ptr<CountStore> first = CountStore::ForFile(File());
    std::shared_ptr<CountStore> second = CountStore::ForFile(File());
    EXPECT_EQ(first, second);
    EXPECT_NE(first, CountStore::ForFile(_dir.wide() + u"\\other.ini"));
    ASSERT_TRUE(first->Set(u"a", 2));

    // Between calls another writer (another process's store, an operator's tool) can have the lock.
    using orv::platform::LockedFile;
    std::unique_ptr<LockedFile> other = LockedFile::Open(File(), false);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->Lock(LockedFile::LockKind::kExclusive, 0));
    other.reset();
    // After a pending-deletion mark the store keeps it for the removal that follows.
    ASSERT_TRUE(first->MarkPendingDeletion(u"a", 0));
    other = LockedFile::Open(File(), false);
    EXPECT_FALSE(other->Lock(LockedFile::LockKind::kShared, 0));
    ASSERT_TRUE(first->FinishDeletion(u"a"));
    EXPECT_TRUE(other->Lock(LockedFile::LockKind::kShared, 0));
    other.reset();

    // Once every user let go, a new store reads what the old one wrote.
    ASSERT_TRUE(first->Set(u"b", 4));
    first.reset();
    second.reset();
    std::shared_ptr<CountStore> again = CountStore::ForFile(File());
    ASSERT_TRUE(again->Load());
    EXPECT_EQ(again->Count(u"b"), 4);
    EXPECT_EQ(again->Count(u"a"), std::nullopt);
}

// Another holder of the file's lock: a change waits for it and succeeds; held past the bound, the change
// fails (and says why), the file unchanged, and the next change after the release succeeds.
TEST_F(CountStoreTest, AChangeWaitsForAnotherHolderOfTheLockUpToItsBound)
{
    using orv::platform::LockedFile;
    std::shared_ptr<CountStore> store = CountStore::ForFile(File());
    ASSERT_TRUE(store->Set(u"a", 5));
    std::unique_ptr<LockedFile> holder = LockedFile::Open(File(), false);
    ASSERT_NE(holder, nullptr);
    for (const int holdMs : {200, 2600}) {
        SCOPED_TRACE(holdMs);
        ASSERT_TRUE(holder->Lock(LockedFile::LockKind::kExclusive, 0));
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            holder->Unlock();
        });
        const bool set = store->Set(u"a", holdMs < 2000 ? 4 : 2);
        const CountStore::Failure failure = CountStore::LastFailure();
        release.join();
        if (holdMs < 2000) {
            EXPECT_TRUE(set);
            EXPECT_EQ(CountText(File(), u"a"), u"4");
        } else {
            EXPECT_FALSE(set);
            EXPECT_EQ(failure, CountStore::Failure::kLockHeld);
            EXPECT_EQ(CountText(File(), u"a"), u"4") << "nothing of the failed change";
            ASSERT_TRUE(store->Set(u"a", 3));
            EXPECT_EQ(CountText(File(), u"a"), u"3");
        }
    }
}

TEST_F(CountStoreTest, AnotherWritersChangeIsSeenBeforeTheNextChange)
{
    std::shared_ptr<CountStore> store = CountStore::ForFile(File());
    ASSERT_TRUE(store->Set(u"a", 2));
    ASSERT_TRUE(store->Set(u"b", 5));
    // The file is shared with other programs' profile calls at every moment.
    ASSERT_TRUE(orv::platform::WriteIniString(File(), u"a", u"count", u"7"));
    EXPECT_EQ(store->Count(u"a"), 7);
    ASSERT_TRUE(store->Set(u"a", 6));
    EXPECT_EQ(CountText(File(), u"a"), u"6");
    EXPECT_EQ(CountText(File(), u"b"), u"5");
    // A removed section reads as no count afterwards.
    ASSERT_TRUE(orv::platform::WriteIniString(File(), u"b", nullptr, nullptr));
    EXPECT_EQ(store->Count(u"b"), std::nullopt);
    ASSERT_TRUE(store->Set(u"b", 5));
    // A change in place of the same size is seen as well.
    std::string bytes = orv::test::ReadFileBytes(FileFs());
    const size_t at = bytes.find("count=5");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 6] = '4';
    orv::test::WriteFileBytes(FileFs(), bytes);
    EXPECT_EQ(store->Count(u"b"), 4);
    ASSERT_TRUE(store->Set(u"b", 3));
    EXPECT_EQ(CountText(File(), u"b"), u"3");
    EXPECT_EQ(CountText(File(), u"a"), u"6");
}

TEST_F(CountStoreTest, LoadingTakesTheFirstOfDuplicateSectionsAndRemovalLeavesNone)
{
    orv::test::WriteFileBytes(FileFs(), "[a]\r\ncount=2\r\n[b]\r\ncount=1\r\n[A]\r\ncount=9\r\n");
    std::shared_ptr<CountStore> store = CountStore::ForFile(File());
    ASSERT_TRUE(store->Load());
    EXPECT_EQ(store->Count(u"a"), 2);
    EXPECT_EQ(CountText(File(), u"a"), u"2");
    // The profile functions would now find the second copy; the store leaves the section absent.
    ASSERT_TRUE(store->Remove(u"a"));
    EXPECT_EQ(CountText(File(), u"a"), u"(none)");
    EXPECT_EQ(CountText(File(), u"b"), u"1");
}

TEST_F(CountStoreTest, LoadingRemovesLeftoverTemporariesAndKeepsOtherFiles)
{
    orv::test::WriteFileBytes(FileFs(), "[a]\r\ncount=1\r\n");
    orv::test::WriteFileBytes(_dir.fs() / ".unref_file.ini.4242-7.tmp", "[a]\r\ncount=0\r\n");
    orv::test::WriteFileBytes(_dir.fs() / ".unref_file.ini.1-0.tmp", "");
    orv::test::WriteFileBytes(_dir.fs() / ".other.ini.1-0.tmp", "x");
    orv::test::WriteFileBytes(_dir.fs() / "unref_file.ini.tmp", "x");
    std::shared_ptr<CountStore> store = CountStore::ForFile(File());
    ASSERT_TRUE(store->Load());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(_dir.fs()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{".other.ini.1-0.tmp", "unref_file.ini", "unref_file.ini.tmp"}));
    EXPECT_EQ(store->Count(u"a"), 1);
}

TEST_F(CountStoreTest, ARestartFinishesTheDeletionsThatWereMarked)
{
    const std::u16string dataDir = _dir.wide() + u"\\Data";
    std::filesystem::create_directory(_dir.fs() / "Data");
    orv::test::WriteFileBytes(_dir.fs() / "Data" / "Gone_1.dat", "x");
    orv::test::WriteFileBytes(_dir.fs() / "Data" / "Below_2.dat", "x");
    orv::test::WriteFileBytes(_dir.fs() / "Data" / "Kept_3.dat", "x");
    const std::u16string ini = dataDir + u"\\unref_file.ini";
    const auto section = [&](const std::u16string& name) {
        return orv::countstore::FoldedName(dataDir + u"\\" + name);
    };
    {
        std::shared_ptr<CountStore> store = CountStore::ForFile(ini);
        ASSERT_TRUE(store->Set(section(u"Gone_1.dat"), 1));
        ASSERT_TRUE(store->Set(section(u"Below_2.dat"), 0));
        ASSERT_TRUE(store->Set(section(u"Kept_3.dat"), 0));
        // Two completions whose process ended after the mark and before the deletion.
        ASSERT_TRUE(store->MarkPendingDeletion(section(u"Gone_1.dat"), 0));
        ASSERT_TRUE(store->MarkPendingDeletion(section(u"Below_2.dat"), -1));
        ASSERT_TRUE(store->MarkPendingDeletion(section(u"missing.dat"), -1));
    }
    // The marks read as the counts they carry.
    EXPECT_EQ(CountText(ini, section(u"Gone_1.dat")), u"0");
    EXPECT_EQ(CountText(ini, section(u"Below_2.dat")), u"-1");

    std::shared_ptr<CountStore> store = CountStore::ForFile(ini);
    ASSERT_TRUE(store->Load());
    std::vector<std::u16string> deleted;
    const int finished =
        orv::countstore::FinishPendingDeletions(*store, dataDir, [&](const std::u16string& path) {
            deleted.push_back(path);
            std::filesystem::remove(_dir.fs() / "Data" / std::filesystem::path(path).filename());
        });
    EXPECT_EQ(finished, 3);
    // The listing gives the file's own spelling, also where letter case matters.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::u16string>{dataDir + u"\\Below_2.dat", dataDir + u"\\Gone_1.dat"}));
    EXPECT_EQ(CountText(ini, section(u"Gone_1.dat")), u"(none)");
    EXPECT_EQ(CountText(ini, section(u"Below_2.dat")), u"-1");
    EXPECT_EQ(CountText(ini, section(u"Kept_3.dat")), u"0");
    EXPECT_TRUE(store->PendingDeletions().empty());
    EXPECT_TRUE(std::filesystem::exists(_dir.fs() / "Data" / "Kept_3.dat"));
}

// ---- Failing file operations ---------------------------------------------------------------------------

// Fails the `failAt`-th operation of the store's file (counted from 1) with `code`; 0 fails nothing.
struct Faults {
    static inline int seen = 0;
    static inline int failAt = 0;
    static inline uint32_t code = 0;
    static uint32_t Hook(FileOp, const std::u16string& path)
    {
        if (path.size() < 14 || path.compare(path.size() - 14, 14, u"unref_file.ini") != 0) return 0;
        return ++seen == failAt ? code : 0;
    }
};

class CountStoreFaults : public CountStoreTest {
protected:
    void SetUp() override { orv::platform::SetFileOpHook(&Faults::Hook); }
    void TearDown() override { orv::platform::SetFileOpHook(nullptr); }
};

// Each call of a sequence, with every one of its file operations failing in turn: the call reports the
// failure, the file's bytes and what the profile functions and the store read are as before it, and the
// call succeeds once the fault is gone.
TEST_F(CountStoreFaults, ACallThatCannotStoreItsChangeFailsAndChangesNothing)
{
    const std::u16string a = u"c:\\d\\a.dat", b = u"c:\\d\\b.dat", c = u"c:\\d\\c.dat";
    const struct {
        const char* what;
        std::function<bool(CountStore&)> run;
    } calls[] = {
        {"loading a file in the profile functions' form", [&](CountStore& s) { return s.Load(); }},
        {"a new section", [&](CountStore& s) { return s.Set(a, 2); }},
        {"a second one", [&](CountStore& s) { return s.Set(b, 1); }},
        {"a decrement", [&](CountStore& s) { return s.Set(a, 1); }},
        {"the mark", [&](CountStore& s) { return s.MarkPendingDeletion(b, 0); }},
        {"the removal after it", [&](CountStore& s) { return s.FinishDeletion(b); }},
        {"a negative count", [&](CountStore& s) { return s.Set(b, -1); }},
        {"a removal", [&](CountStore& s) { return s.Remove(a); }},
        {"a count for a section that has a count key without a value",
         [&](CountStore& s) { return s.Set(u"bare", 4); }},
    };
    for (const uint32_t code : {kDiskFull, kIoError}) {
        SCOPED_TRACE(code == kDiskFull ? "disk full" : "I/O error");
        orv::test::TempDir dir;
        const std::u16string file = dir.wide() + u"\\unref_file.ini";
        const std::filesystem::path fs = dir.fs() / "unref_file.ini";
        orv::test::WriteFileBytes(fs, "[c:\\d\\c.dat]\r\ncount=3\r\n[bare]\r\ncount\r\n");
        std::shared_ptr<CountStore> store = CountStore::ForFile(file);
        int faults = 0;
        for (const auto& call : calls) {
            SCOPED_TRACE(call.what);
            Faults::failAt = 0;
            const std::string before = orv::test::ReadFileBytes(fs);
            std::vector<std::u16string> reads;
            std::vector<std::optional<int32_t>> counts;
            for (const std::u16string& name : {a, b, c, std::u16string(u"bare")}) {
                reads.push_back(CountText(file, name));
                counts.push_back(store->Count(name));
            }
            for (int failAt = 1;; ++failAt) {
                SCOPED_TRACE("failing operation " + std::to_string(failAt));
                Faults::seen = 0;
                Faults::failAt = failAt;
                Faults::code = code;
                const bool done = call.run(*store);
                const bool faulted = Faults::seen >= failAt;
                Faults::failAt = 0;
                // A fault after the change is in place (Windows takes the file again after replacing it)
                // may leave the call successful; the final counts below show that nothing was lost.
                if (!faulted || done) {
                    EXPECT_TRUE(done) << "without a fault";
                    break;
                }
                ++faults;
                EXPECT_FALSE(done);
                EXPECT_EQ(orv::test::ReadFileBytes(fs), before);
                size_t i = 0;
                for (const std::u16string& name : {a, b, c, std::u16string(u"bare")}) {
                    EXPECT_EQ(CountText(file, name), reads[i]);
                    EXPECT_EQ(store->Count(name), counts[i]);
                    ++i;
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
        EXPECT_GT(faults, static_cast<int>(std::size(calls))) << "every call met at least one fault";
        EXPECT_EQ(CountText(file, a), u"(none)");
        EXPECT_EQ(CountText(file, b), u"-1");
        EXPECT_EQ(CountText(file, c), u"3");
        EXPECT_EQ(CountText(file, u"bare"), u"4");
    }
}

// A flush fails, and so does the write (or the cut) that would take its change back: the file holds the
// change, so the call says it was stored (a caller told otherwise would make it again), and the next flush
// puts it on the disk.
struct FlushThenTakeBackFail {
    static inline bool armed = false;
    static inline bool flushFailed = false;
    static inline int takeBacksRefused = 0;
    static uint32_t Hook(FileOp op, const std::u16string& path)
    {
        if (!armed || path.find(u"unref_file.ini") == std::u16string::npos) return 0;
        if (op == FileOp::kFlush) {
            flushFailed = true;
            return kIoError;
        }
        if (!flushFailed || (op != FileOp::kWrite && op != FileOp::kTruncate)) return 0;
        ++takeBacksRefused;
        armed = false;
        return kIoError;
    }
};

TEST_F(CountStoreTest, AChangeThatAFailedFlushCannotTakeBackIsStoredAndFlushedNext)
{
    const struct {
        const char* what;
        const char16_t* section;
    } rows[] = {{"a count written over", u"old"}, {"a new section", u"new"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        orv::test::TempDir dir;
        const std::u16string file = dir.wide() + u"\\unref_file.ini";
        orv::test::WriteFileBytes(dir.fs() / "unref_file.ini", "[old]\r\ncount=1\r\n");
        std::shared_ptr<CountStore> store = CountStore::ForFile(file);
        ASSERT_TRUE(store->Load());
        orv::platform::SetFileOpHook(&FlushThenTakeBackFail::Hook);
        FlushThenTakeBackFail::takeBacksRefused = 0;
        FlushThenTakeBackFail::flushFailed = false;
        FlushThenTakeBackFail::armed = true;
        const bool stored = store->Set(row.section, 7);
        orv::platform::SetFileOpHook(nullptr);

        EXPECT_EQ(FlushThenTakeBackFail::takeBacksRefused, 1) << "the flush failed and its taking back too";
        EXPECT_TRUE(stored);
        EXPECT_EQ(CountText(file, row.section), u"7");
        EXPECT_EQ(store->Count(row.section), 7);
        EXPECT_TRUE(store->Set(u"other", 1)) << "its flush carries the change";
        store.reset();
        std::shared_ptr<CountStore> again = CountStore::ForFile(file);
        ASSERT_TRUE(again->Load());
        EXPECT_EQ(again->Count(row.section), 7);
        EXPECT_EQ(again->Count(u"other"), 1);
    }
}

// A new section goes into the blank lines an append leaves after itself, or where a removed section left
// its blank: the file keeps its size (a flush then writes no metadata), and the profile functions, and the
// store after a restart, read every count as before.
TEST_F(CountStoreTest, NewSectionsFillTheBlanksInPlace)
{
    std::shared_ptr<CountStore> store = CountStore::ForFile(File());
    ASSERT_TRUE(store->Set(u"c:\\d\\first.dat", 3));
    const uintmax_t size = std::filesystem::file_size(FileFs());
    ASSERT_TRUE(store->Set(u"c:\\d\\second.dat", 2));
    EXPECT_EQ(std::filesystem::file_size(FileFs()), size) << "in the lines the first one left";
    ASSERT_TRUE(store->Remove(u"c:\\d\\first.dat"));
    ASSERT_TRUE(store->Set(u"c:\\d\\third.dat", 1));
    EXPECT_EQ(std::filesystem::file_size(FileFs()), size);
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart == 0 ? "the same store" : "after a restart");
        EXPECT_EQ(CountText(File(), u"c:\\d\\first.dat"), u"(none)");
        EXPECT_EQ(CountText(File(), u"c:\\d\\second.dat"), u"2");
        EXPECT_EQ(CountText(File(), u"c:\\d\\third.dat"), u"1");
        EXPECT_EQ(store->Count(u"c:\\d\\first.dat"), std::nullopt);
        EXPECT_EQ(store->Count(u"c:\\d\\second.dat"), 2);
        EXPECT_EQ(store->Count(u"c:\\d\\third.dat"), 1);
        store.reset();
        store = CountStore::ForFile(File());
    }
    // Nothing but the sections and blank lines.
    const std::string text = orv::test::ReadFileBytes(FileFs());
    std::string rest = text;
    for (const std::string section :
         {"[c:\\d\\second.dat]\r\ncount=2           \r\n", "[c:\\d\\third.dat]\r\ncount=1           \r\n"}) {
        const size_t at = rest.find(section);
        ASSERT_NE(at, std::string::npos) << text;
        rest.erase(at, section.size());
    }
    EXPECT_EQ(rest.find_first_not_of(" \r\n"), std::string::npos) << text;
}

// A count field wider than the store's own (another writer's zeros or blanks) keeps its width; the
// pending-deletion mark written into it is still known after a restart, so the deletion is finished.
TEST_F(CountStoreTest, AMarkInAWiderFieldIsKnownAfterARestart)
{
    for (const char* field : {"0000000000001", "1            "}) {
        SCOPED_TRACE(field);
        orv::test::WriteFileBytes(FileFs(),
                                  std::string("[a]\r\ncount=") + field + "\r\n[b]\r\ncount=2           \r\n");
        {
            std::shared_ptr<CountStore> store = CountStore::ForFile(File());
            ASSERT_TRUE(store->Load());
            ASSERT_TRUE(store->MarkPendingDeletion(u"a", 0));
        }
        std::shared_ptr<CountStore> again = CountStore::ForFile(File());
        ASSERT_TRUE(again->Load());
        const std::vector<CountStore::Pending> pending = again->PendingDeletions();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].section, u"a");
        EXPECT_EQ(pending[0].count, 0);
        EXPECT_EQ(CountText(File(), u"a"), u"0");
    }
}

// A blank first line before text whose first bytes are those of a byte-order mark (FF FE is a character
// in code page 936): dropped by a compaction, the file would read as UTF-16 and hold no section, for the
// profile functions and for the next start alike. (Wine's own WritePrivateProfileStringW drops it.)
TEST_F(CountStoreTest, ACompactionKeepsTheBlankLineBeforeTextThatReadsAsAByteOrderMark)
{
    for (const char* mark : {"\xFF\xFE", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(mark);
        orv::test::WriteFileBytes(FileFs(),
                                  std::string("\r\n") + mark +
                                      "x\r\n[c:\\d\\a.dat]\r\ncount=2\r\n[c:\\d\\b.dat]\r\ncount=3\r\n");
        {
            std::shared_ptr<CountStore> store = CountStore::ForFile(File());
            ASSERT_TRUE(store->Load());
            EXPECT_GT(store->figures().compactions, 0u) << "the file is not in the store's form";
            ASSERT_TRUE(store->Set(u"c:\\d\\a.dat", 1));
            EXPECT_EQ(CountText(File(), u"c:\\d\\a.dat"), u"1");
            EXPECT_EQ(CountText(File(), u"c:\\d\\b.dat"), u"3");
        }
        std::shared_ptr<CountStore> again = CountStore::ForFile(File());
        ASSERT_TRUE(again->Load());
        EXPECT_EQ(again->Count(u"c:\\d\\a.dat"), 1);
        EXPECT_EQ(again->Count(u"c:\\d\\b.dat"), 3);
    }
}

}  // namespace
