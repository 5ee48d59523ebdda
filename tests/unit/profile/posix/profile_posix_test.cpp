// What only the POSIX implementation promises: whole-file replacement that survives a crash, and the
// permission bits of the file kept.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/profile.h"
#include "tests/common/temp_dir.h"

namespace {

using orv::platform::WriteIniString;

// The file's sections before the one the writers change: large enough that writing it takes a while.
std::string Padding()
{
    std::string padding;
    for (int i = 0; i < 4000; ++i)
        padding += "[c:\\data\\pad_" + std::to_string(i) + ".dat]\r\ncount=7\r\n";
    return padding;
}

// The count of [target] when `bytes` is exactly `padding` followed by that section; -1 otherwise.
long WholeFileCount(const std::string& bytes, const std::string& padding)
{
    const std::string head = "[target]\r\ncount=";
    if (bytes.size() < padding.size() + head.size() + 3 || bytes.compare(0, padding.size(), padding) != 0 ||
        bytes.compare(padding.size(), head.size(), head) != 0 ||
        bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
        return -1;
    }
    const std::string digits =
        bytes.substr(padding.size() + head.size(), bytes.size() - padding.size() - head.size() - 2);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}

void WriteCount(const std::u16string& file, long count)
{
    const std::string digits = std::to_string(count);
    WriteIniString(file, u"target", u"count", std::u16string(digits.begin(), digits.end()).c_str());
}

// A writer that dies while the new contents are half written (the file-size limit stops it there with
// SIGXFSZ) leaves the old file as it was.
TEST(ProfilePosix, WriterDyingHalfwayLeavesOldFile)
{
    orv::test::TempDir dir;
    const auto native = dir.fs() / "unref_file.ini";
    const std::u16string file = dir.wide(u"unref_file.ini");
    const std::string padding = Padding();
    const std::string old = padding + "[target]\r\ncount=0\r\n";
    orv::test::WriteFileBytes(native, old);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{old.size() / 2, old.size() / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        WriteCount(file, 1);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the writer was not stopped halfway";
    EXPECT_EQ(orv::test::ReadFileBytes(native), old);
}

// A writer killed at random moments leaves, every time, exactly the file of one completed write: the
// count is the old one or a newer one, and nothing else changed.
TEST(ProfilePosix, WriterKilledAtAnyMomentLeavesOldOrNewFile)
{
    orv::test::TempDir dir;
    const auto native = dir.fs() / "unref_file.ini";
    const std::u16string file = dir.wide(u"unref_file.ini");
    const std::string padding = Padding();
    orv::test::WriteFileBytes(native, padding + "[target]\r\ncount=0\r\n");

    std::mt19937 random(12345);
    long last = 0;
    for (long round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (long i = 1;; ++i)
                WriteCount(file, round * 1000000L + i);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        const long count = WholeFileCount(orv::test::ReadFileBytes(native), padding);
        ASSERT_NE(count, -1) << "the file is not the result of a whole write";
        EXPECT_TRUE(count == last || (count > round * 1000000L && count < (round + 1) * 1000000L))
            << "count " << count << " after " << last;
        last = count;
    }
}

TEST(ProfilePosix, RewriteKeepsPermissionBits)
{
    orv::test::TempDir dir;
    const auto native = dir.fs() / "t.ini";
    const std::u16string file = dir.wide(u"t.ini");
    ASSERT_TRUE(WriteIniString(file, u"s", u"k", u"1"));
    ASSERT_EQ(chmod(native.c_str(), 0640), 0);
    ASSERT_TRUE(WriteIniString(file, u"s", u"k", u"2"));
    struct stat st;
    ASSERT_EQ(stat(native.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(orv::test::ReadFileBytes(native), "[s]\r\nk=2\r\n");
}

// The mode bits decide for root as well, as they do for the other file-system functions.
TEST(ProfilePosix, DirectoryWithoutWriteBitRefusesWrites)
{
    orv::test::TempDir dir;
    const auto sub = dir.fs() / "locked";
    ASSERT_TRUE(std::filesystem::create_directory(sub));
    const std::u16string file = dir.wide(u"locked/t.ini");
    ASSERT_TRUE(WriteIniString(file, u"s", u"k", u"1"));
    ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
    EXPECT_FALSE(WriteIniString(file, u"s", u"k", u"2"));
    EXPECT_FALSE(WriteIniString(dir.wide(u"locked/new.ini"), u"s", u"k", u"2"));
    EXPECT_EQ(orv::test::ReadFileBytes(sub / "t.ini"), "[s]\r\nk=1\r\n");
    EXPECT_FALSE(std::filesystem::exists(sub / "new.ini"));
}

}  // namespace
