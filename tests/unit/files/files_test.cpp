// The file-system helpers on the real file system of each build.
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/files_test_support.h"
#include "tests/common/os_codes.h"

namespace {

namespace fs = std::filesystem;
using orv::platform::OsError;
using orv::test::PinnedFile;
using orv::test::ReadFileBytes;
using orv::test::ScheduledDeletions;
using orv::test::TempDir;
using orv::test::WriteFileBytes;

std::string Narrow(const std::u16string& text)
{
    return fs::path(text).u8string();
}

bool IsReadOnly(const std::u16string& path)
{
    return (fs::status(fs::path(path)).permissions() & fs::perms::owner_write) == fs::perms::none;
}

void MakeReadOnly(const std::u16string& path)
{
    fs::permissions(fs::path(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(IsReadOnly(path));
}

std::vector<std::string> Entries(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.fs()))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t FixedTick()
{
    return 1234;
}

TEST(PathExists, FilesAndDirectoriesAlike)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "a.txt", "x");
    fs::create_directory(dir.fs() / "sub");
    struct Row {
        const char* what;
        std::u16string path;
        bool exists;
        bool directory;
    };
    const Row rows[] = {
        {"file", dir.wide(u"a.txt"), true, false},
        {"directory", dir.wide(u"sub"), true, true},
        {"directory with a trailing separator", dir.wide(u"sub") + u"\\", true, true},
        {"directory with a trailing slash", dir.wide(u"sub") + u"/", true, true},
        {"file through a backslash", dir.wide() + u"\\a.txt", true, false},
        {"missing", dir.wide(u"missing"), false, false},
        {"below a missing directory", dir.wide(u"missing") + u"\\a.txt", false, false},
        {"file with a trailing separator", dir.wide(u"a.txt") + u"\\", false, false},
        {"below a file", dir.wide(u"a.txt") + u"\\x", false, false},
        {"empty", u"", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.exists, PathExists(row.path)) << row.what;
        EXPECT_EQ(row.directory, IsDirectory(row.path)) << row.what;
    }
}

TEST(RenamePath, MovesButNeverReplaces)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "a", "A");
    WriteFileBytes(dir.fs() / "b", "B");
    fs::create_directory(dir.fs() / "d");

    const struct {
        const char* what;
        std::u16string from;
        std::u16string to;
        uint32_t code;
    } refused[] = {
        {"onto an existing file", dir.wide(u"a"), dir.wide(u"b"), orv::test::kAlreadyExists},
        {"onto an existing directory", dir.wide(u"a"), dir.wide(u"d"), orv::test::kAlreadyExists},
        {"missing source", dir.wide(u"missing"), dir.wide(u"c"), orv::test::kFileNotFound},
    };
    for (const auto& row : refused) {
        OsError error;
        EXPECT_FALSE(RenamePath(row.from, row.to, &error)) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
    }
    EXPECT_EQ("A", ReadFileBytes(dir.fs() / "a"));
    EXPECT_EQ("B", ReadFileBytes(dir.fs() / "b"));

    EXPECT_TRUE(RenamePath(dir.wide(u"a"), dir.wide(u"c")));
    EXPECT_FALSE(fs::exists(dir.fs() / "a"));
    EXPECT_EQ("A", ReadFileBytes(dir.fs() / "c"));

    MakeReadOnly(dir.wide(u"c"));
    EXPECT_TRUE(RenamePath(dir.wide(u"c"), dir.wide(u"ro"))) << "a read-only file can be moved";
    EXPECT_TRUE(IsReadOnly(dir.wide(u"ro"))) << "and keeps its attribute";

    EXPECT_TRUE(RenamePath(dir.wide(u"d"), dir.wide(u"e"))) << "a directory";
    EXPECT_TRUE(fs::is_directory(dir.fs() / "e"));
}

TEST(MakeUniqueName, AppendsTickCountThenCounters)
{
    TempDir dir;
    const std::u16string base = dir.wide(u"f.bk");
    EXPECT_EQ(base + u"1234", MakeUniqueName(base, 1234)) << "first candidate free";
    EXPECT_EQ(base + u"-2147483648", MakeUniqueName(base, 0x80000000u)) << "a tick count of 2^31 is negative";
    EXPECT_EQ(base + u"-1", MakeUniqueName(base, 0xFFFFFFFFu));

    WriteFileBytes(dir.fs() / "f.bk1234", "");
    fs::create_directory(dir.fs() / "f.bk12340");  // a directory counts as taken too
    EXPECT_EQ(base + u"123401", MakeUniqueName(base, 1234)) << "first two candidates taken";

    // The real tick count is what the one-argument form uses.
    uint32_t before = orv::platform::TickCount();
    std::u16string name = MakeUniqueName(base);
    uint32_t after = orv::platform::TickCount();
    std::string suffix = Narrow(name.substr(base.size()));
    ASSERT_TRUE(std::regex_match(suffix, std::regex("-?[0-9]+"))) << suffix;
    uint32_t tick = static_cast<uint32_t>(std::stol(suffix));
    EXPECT_LE(tick - before, after - before)
        << "tick " << tick << " outside [" << before << ", " << after << "]";
}

TEST(MakeUniqueName, AfterAHundredCandidatesTheLastIsReturnedUntested)
{
    TempDir dir;
    // A short base and tick keep the longest name (base + 192 characters) within MAX_PATH under Wine.
    const std::u16string base = dir.wide(u"b");
    std::u16string candidate = base + u"7";
    for (int i = 0; i < 100; ++i) {
        WriteFileBytes(fs::path(candidate), "");
        ASSERT_TRUE(fs::exists(fs::path(candidate))) << "cannot create candidate " << i;
        std::string counter = std::to_string(i);
        candidate += std::u16string(counter.begin(), counter.end());
    }
    WriteFileBytes(fs::path(candidate), "");  // exists as well: the last name is not tested
    EXPECT_EQ(candidate, MakeUniqueName(base, 7));
}

TEST(DeleteOnReboot, ClearsTheAttributesAndSchedules)
{
    TempDir dir;
    ScheduledDeletions scheduled;
    const std::u16string file = dir.wide(u"keep.dat");
    WriteFileBytes(fs::path(file), "x");
    MakeReadOnly(file);
    EXPECT_TRUE(DeleteOnReboot(file));
    EXPECT_TRUE(fs::exists(fs::path(file))) << "nothing is deleted before the restart";
    EXPECT_FALSE(IsReadOnly(file));
    const std::u16string missing = dir.wide(u"missing.dat");
    EXPECT_TRUE(DeleteOnReboot(missing)) << "a path that does not exist is recorded as well";
    EXPECT_EQ((std::vector<std::u16string>{file, missing}), scheduled.Paths());
}

class DeletePathTest : public ::testing::Test {
protected:
    TempDir _dir;
    ScheduledDeletions _scheduled;
};

TEST_F(DeletePathTest, MissingPathIsDone)
{
    EXPECT_TRUE(DeletePath(_dir.wide(u"missing.dat")));
    EXPECT_TRUE(Entries(_dir).empty());
    EXPECT_TRUE(_scheduled.Paths().empty());
}

TEST_F(DeletePathTest, FileAndEmptyDirectoryAreRemoved)
{
    WriteFileBytes(_dir.fs() / "a.dat", "x");
    fs::create_directory(_dir.fs() / "empty");
    EXPECT_TRUE(DeletePath(_dir.wide(u"a.dat")));
    EXPECT_TRUE(DeletePath(_dir.wide(u"empty")));
    EXPECT_TRUE(Entries(_dir).empty());
    EXPECT_TRUE(_scheduled.Paths().empty());
}

TEST_F(DeletePathTest, DirectoryWithContentsStaysAndIsScheduled)
{
    fs::create_directory(_dir.fs() / "full");
    WriteFileBytes(_dir.fs() / "full" / "inner.dat", "x");
    EXPECT_TRUE(DeletePath(_dir.wide(u"full")));
    EXPECT_EQ(std::vector<std::string>{"full"}, Entries(_dir)) << "never moved";
    EXPECT_EQ("x", ReadFileBytes(_dir.fs() / "full" / "inner.dat"));
    EXPECT_EQ(std::vector<std::u16string>{_dir.wide(u"full")}, _scheduled.Paths());
}

TEST_F(DeletePathTest, ReadOnlyFileIsMovedAsideAndScheduled)
{
    // Under Wine this holds for root as well: the server refuses DeleteFileW of a read-only file (error 5)
    // although it lets root open one for writing. The POSIX backend checks the mode bits itself.
    const std::u16string path = _dir.wide(u"a.dat");
    WriteFileBytes(fs::path(path), "payload");
    MakeReadOnly(path);
    uint32_t before = orv::platform::TickCount();
    EXPECT_TRUE(DeletePath(path));
    uint32_t after = orv::platform::TickCount();

    EXPECT_FALSE(PathExists(path)) << "the caller's path is free";
    std::vector<std::string> entries = Entries(_dir);
    ASSERT_EQ(1u, entries.size());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(entries[0], match, std::regex("a\\.dat\\.bk(-?[0-9]+)"))) << entries[0];
    uint32_t tick = static_cast<uint32_t>(std::stol(match[1].str()));
    EXPECT_LE(tick - before, after - before)
        << "tick " << tick << " outside [" << before << ", " << after << "]";

    const std::u16string moved = _dir.wide(fs::u8path(entries[0]).u16string());
    EXPECT_EQ("payload", ReadFileBytes(fs::path(moved)));
    EXPECT_FALSE(IsReadOnly(moved)) << "the moved file gets normal attributes";
    EXPECT_EQ(std::vector<std::u16string>{moved}, _scheduled.Paths());
}

TEST_F(DeletePathTest, TakenNamesGetCounters)
{
    const std::u16string path = _dir.wide(u"a.dat");
    WriteFileBytes(fs::path(path), "payload");
    MakeReadOnly(path);
    WriteFileBytes(_dir.fs() / "a.dat.bk1234", "older");
    EXPECT_TRUE(DeletePath(path, &FixedTick));
    EXPECT_FALSE(PathExists(path));
    EXPECT_EQ("older", ReadFileBytes(_dir.fs() / "a.dat.bk1234"));
    EXPECT_EQ("payload", ReadFileBytes(_dir.fs() / "a.dat.bk12340"));
    EXPECT_EQ(std::vector<std::u16string>{_dir.wide(u"a.dat.bk12340")}, _scheduled.Paths());
}

TEST_F(DeletePathTest, FileThatCanNeitherBeDeletedNorMovedStays)
{
    const std::u16string path = _dir.wide(u"a.dat");
    WriteFileBytes(fs::path(path), "payload");
    MakeReadOnly(path);
    {
        PinnedFile pin(path);
        EXPECT_FALSE(DeletePath(path, &FixedTick));
    }
    EXPECT_EQ(std::vector<std::string>{"a.dat"}, Entries(_dir)) << "nothing moved";
    EXPECT_EQ("payload", ReadFileBytes(fs::path(path)));
    EXPECT_TRUE(IsReadOnly(path)) << "attributes kept";
    EXPECT_TRUE(_scheduled.Paths().empty());
}

TEST(CreateDirTree, CreatesEveryMissingParent)
{
    TempDir dir;
    struct Row {
        const char* what;
        std::u16string path;
        std::vector<const char*> created;
    };
    const Row rows[] = {
        {"backslashes", dir.wide() + u"\\a\\b\\c", {"a", "a/b", "a/b/c"}},
        {"mixed separators", dir.wide() + u"/m\\n/o", {"m", "m/n", "m/n/o"}},
        {"trailing separator", dir.wide() + u"\\t\\u\\", {"t", "t/u"}},
        {"doubled separators", dir.wide() + u"\\\\x\\\\y", {"x", "x/y"}},
        {"existing", dir.wide() + u"\\a\\b", {"a/b"}},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(CreateDirTree(row.path)) << row.what;
        for (const char* sub : row.created)
            EXPECT_TRUE(fs::is_directory(dir.fs() / sub)) << row.what << ": " << sub;
    }

    WriteFileBytes(dir.fs() / "file", "x");
    EXPECT_TRUE(CreateDirTree(dir.wide(u"file"))) << "an existing file is an existing path";
    OsError error;
    EXPECT_FALSE(CreateDirTree(dir.wide(u"file") + u"\\below", &error)) << "below a file";
    EXPECT_EQ(error.code, orv::test::kNotADirectory) << "below a file";
    EXPECT_TRUE(fs::is_regular_file(dir.fs() / "file"));
}

#ifdef _WIN32
TEST(CreateDirTree, ExistingPathMakesNoDirectory)
{
    // Windows resolves ".." in the text, so this path exists although "ghost" does not: a walk over
    // the prefixes would create "ghost".
    TempDir dir;
    fs::create_directory(dir.fs() / "real");
    EXPECT_TRUE(CreateDirTree(dir.wide() + u"\\ghost\\..\\real"));
    EXPECT_FALSE(fs::exists(dir.fs() / "ghost"));
}
#endif

TEST(WriteBufferToFile, WritesExactlyTheBytes)
{
    TempDir dir;
    const std::u16string path = dir.wide(u"out.dat");
    const char data[] = {'a', 'b', '\0', 'c'};
    EXPECT_TRUE(WriteBufferToFile(path, data, 4));
    EXPECT_EQ(std::string(data, 4), ReadFileBytes(fs::path(path)));

    WriteFileBytes(fs::path(path), std::string(1000, 'z'));
    EXPECT_TRUE(WriteBufferToFile(path, "new", 3));
    EXPECT_EQ("new", ReadFileBytes(fs::path(path))) << "a longer file is truncated";
}

TEST(WriteBufferToFile, RefusesWithoutTouchingAFile)
{
    TempDir dir;
    const std::u16string path = dir.wide(u"out.dat");
    struct Row {
        const char* what;
        std::u16string path;
        const void* data;
        int32_t length;
        uint32_t code;
    };
    const Row rows[] = {
        {"length 0", path, "x", 0, orv::test::kInvalidArgument},
        {"negative length", path, "x", -1, orv::test::kInvalidArgument},
        {"no data", path, nullptr, 1, orv::test::kInvalidArgument},
        {"empty path", u"", "x", 1, orv::test::kInvalidArgument},
        {"missing directory", dir.wide(u"missing") + u"\\out.dat", "x", 1, orv::test::kPathNotFound},
        {"a directory", dir.wide(), "x", 1, orv::test::kIsDirectory},
    };
    for (const Row& row : rows) {
        OsError error;
        EXPECT_FALSE(WriteBufferToFile(row.path, row.data, row.length, &error)) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
        EXPECT_TRUE(Entries(dir).empty()) << row.what;
    }
}

TEST(WriteBufferToNewFile, NeverReplacesAndSaysWhy)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "taken.dat", "old");
    const struct {
        const char* what;
        std::u16string path;
        int32_t length;
        NewFileResult outcome;
        uint32_t code;
    } rows[] = {
        {"a name in use", dir.wide(u"taken.dat"), 3, NewFileResult::AlreadyExists, orv::test::kFileExists},
        {"a missing directory", dir.wide(u"missing") + u"\\new.dat", 3, NewFileResult::Failed,
         orv::test::kPathNotFound},
        {"length 0", dir.wide(u"new.dat"), 0, NewFileResult::Failed, orv::test::kInvalidArgument},
    };
    for (const auto& row : rows) {
        OsError error;
        EXPECT_EQ(WriteBufferToNewFile(row.path, "new", row.length, &error), row.outcome) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
    }
    EXPECT_EQ(ReadFileBytes(dir.fs() / "taken.dat"), "old");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"taken.dat"});
}

#if !defined(_WIN32)
// Natively a new file appears under its name only once it is written whole, so that a session that finds
// it never reads a part of it. (Windows creates the file before it writes it.)
TEST(WriteBufferToNewFile, NeverShowsAPartWrittenFile)
{
    TempDir dir;
    const std::string data(16 << 20, 'd');
    const fs::path file = dir.fs() / "big.dat";
    std::atomic<bool> done{false};
    std::atomic<int> sightings{0};
    std::atomic<int> partial{0};
    std::thread watcher([&] {
        while (!done) {
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            if (ec) continue;
            ++sightings;
            if (size != data.size()) ++partial;
        }
    });
    const NewFileResult result =
        WriteBufferToNewFile(dir.wide(u"big.dat"), data.data(), static_cast<int32_t>(data.size()));
    // Seen whole at least once before the watcher stops.
    while (result == NewFileResult::Written && sightings == 0)
        std::this_thread::yield();
    done = true;
    watcher.join();
    EXPECT_EQ(result, NewFileResult::Written);
    EXPECT_EQ(partial, 0) << "seen part-written " << partial << " times of " << sightings;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"big.dat"});
}
#endif

}  // namespace
