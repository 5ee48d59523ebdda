// What only the POSIX backend has: mode bits standing for attributes, the pending-deletion list and
// the tool that carries it out, and write failures that can be provoked for real.
#include "support/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orv_revision.h"
#include "orv_version.h"
#include "tests/common/temp_dir.h"
#include "tests/common/files_test_support.h"
#include "tests/common/os_codes.h"

namespace {

namespace fs = std::filesystem;
using orv::platform::OsError;
using orv::test::ReadFileBytes;
using orv::test::ScheduledDeletions;
using orv::test::TempDir;
using orv::test::WriteFileBytes;

std::u16string Wide(const fs::path& path)
{
    return path.u16string();
}

TEST(PosixAttributes, OwnerWriteBitIsTheReadOnlyAttribute)
{
    // Checked by the backend itself: as root the kernel would allow every one of these.
    TempDir dir;
    WriteFileBytes(dir.fs() / "ro", "x");
    chmod((dir.fs() / "ro").c_str(), 0444);
    OsError error;
    EXPECT_FALSE(WriteBufferToFile(Wide(dir.fs() / "ro"), "new", 3, &error))
        << "a read-only file is not opened for writing";
    EXPECT_EQ(error.code, static_cast<uint32_t>(EACCES)) << "as the kernel denies others";
    EXPECT_EQ("x", ReadFileBytes(dir.fs() / "ro"));

    ScheduledDeletions scheduled;
    WriteFileBytes(dir.fs() / "owner-only", "x");
    chmod((dir.fs() / "owner-only").c_str(), 0644);
    EXPECT_TRUE(DeletePath(Wide(dir.fs() / "owner-only")));
    WriteFileBytes(dir.fs() / "group-only", "x");
    chmod((dir.fs() / "group-only").c_str(), 0464);
    EXPECT_TRUE(DeletePath(Wide(dir.fs() / "group-only")));
    EXPECT_EQ(1u, scheduled.Paths().size()) << "only the owner's bit counts: deleted at once, moved aside";

    fs::create_directory(dir.fs() / "locked");
    chmod((dir.fs() / "locked").c_str(), 0555);
    OsError newEntry;
    EXPECT_FALSE(WriteBufferToFile(Wide(dir.fs() / "locked" / "new"), "x", 1, &newEntry)) << "no new entry";
    EXPECT_EQ(newEntry.code, static_cast<uint32_t>(EACCES)) << "no new entry";
    OsError newDirectory;
    EXPECT_FALSE(CreateDirTree(Wide(dir.fs() / "locked" / "sub"), &newDirectory));
    EXPECT_EQ(newDirectory.code, static_cast<uint32_t>(EACCES)) << "no new directory";
    EXPECT_TRUE(fs::is_empty(dir.fs() / "locked"));
    chmod((dir.fs() / "locked").c_str(), 0755);
}

TEST(PosixAttributes, LinksAreRemovedNotFollowed)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "target", "x");
    chmod((dir.fs() / "target").c_str(), 0444);
    fs::create_symlink(dir.fs() / "target", dir.fs() / "link");
    EXPECT_TRUE(DeletePath(Wide(dir.fs() / "link")));
    EXPECT_FALSE(fs::is_symlink(dir.fs() / "link"));
    EXPECT_EQ("x", ReadFileBytes(dir.fs() / "target"));
}

TEST(PendingDeletionList, FullPathsOneALine)
{
    TempDir dir;
    ScheduledDeletions scheduled;
    fs::create_directory(dir.fs() / "d");
    fs::path cwd = fs::current_path();
    fs::current_path(dir.fs());
    bool relative = DeleteOnReboot(u"d\\..\\rel.dat");
    fs::current_path(cwd);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(DeleteOnReboot(Wide(dir.fs()) + u"\\d\\x.dat"));
    EXPECT_TRUE(DeleteOnReboot(Wide(dir.fs() / "d") + u"/"));
    EXPECT_TRUE(DeleteOnReboot(Wide(dir.fs() / u"\x4E2D.dat")));
    OsError lineBreak;
    EXPECT_FALSE(DeleteOnReboot(Wide(dir.fs()) + u"/line\nbreak", &lineBreak)) << "would break the list";
    EXPECT_EQ(lineBreak.code, orv::test::kInvalidArgument) << "would break the list";
    EXPECT_EQ((std::vector<std::u16string>{Wide(dir.fs() / "rel.dat"), Wide(dir.fs() / "d" / "x.dat"),
                                           Wide(dir.fs() / "d"), Wide(dir.fs() / u"\x4E2D.dat")}),
              scheduled.Paths());
}

TEST(PendingDeletionList, UnwritableListFailsTheScheduling)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "file", "x");
    const char* old = getenv("ORV_PENDING_DELETIONS");
    std::string saved = old != nullptr ? old : "";
    // A list whose directory would have to be below a file cannot be created.
    setenv("ORV_PENDING_DELETIONS", (dir.fs() / "file" / "list").c_str(), 1);
    OsError error;
    EXPECT_FALSE(DeleteOnReboot(Wide(dir.fs() / "x"), &error));
    EXPECT_EQ(error.code, static_cast<uint32_t>(ENOTDIR)) << "the list's directory is a file";
    fs::create_directory(dir.fs() / "full");
    WriteFileBytes(dir.fs() / "full" / "inner", "x");
    EXPECT_TRUE(DeletePath(Wide(dir.fs() / "full"))) << "the answer of DeletePath stays true";
    if (old != nullptr) {
        setenv("ORV_PENDING_DELETIONS", saved.c_str(), 1);
    } else {
        unsetenv("ORV_PENDING_DELETIONS");
    }
}

// The tool's exit status; its standard output goes to `out` when given.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr)
{
    TempDir scratch;
    std::string command = ORV_PENDING_DELETE_TOOL;
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " >'" + (scratch.fs() / "out").string() + "' 2>/dev/null";
    int status = std::system(command.c_str());
    if (out != nullptr) *out = ReadFileBytes(scratch.fs() / "out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PendingDeleteTool, VersionNamesTheSourceRevisionAndDeletesNothing)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "list", (dir.fs() / "kept").string() + "\n");
    WriteFileBytes(dir.fs() / "kept", "x");
    std::string out;
    EXPECT_EQ(0, RunTool({"--list", (dir.fs() / "list").string(), "--version"}, &out));
    EXPECT_EQ("orv-pending-delete " ORV_VERSION_TEXT "+" ORV_SOURCE_REVISION "\n", out);
    EXPECT_TRUE(fs::exists(dir.fs() / "kept"));
    EXPECT_NE(0u, fs::file_size(dir.fs() / "list"));
}

TEST(PendingDeleteTool, CarriesOutTheListAndTruncatesIt)
{
    TempDir dir;
    ScheduledDeletions scheduled;
    WriteFileBytes(dir.fs() / "file.bk1", "x");
    chmod((dir.fs() / "file.bk1").c_str(), 0444);
    fs::create_directory(dir.fs() / "empty");
    fs::create_directory(dir.fs() / "full");
    WriteFileBytes(dir.fs() / "full" / "inner", "x");
    for (const char* name : {"file.bk1", "empty", "full", "missing"}) {
        ASSERT_TRUE(DeleteOnReboot(Wide(dir.fs() / name)));
    }
    const std::string list = getenv("ORV_PENDING_DELETIONS");

    EXPECT_EQ(1, RunTool({"--list", list})) << "the full directory stayed";
    EXPECT_FALSE(fs::exists(dir.fs() / "file.bk1"));
    EXPECT_FALSE(fs::exists(dir.fs() / "empty"));
    EXPECT_TRUE(fs::exists(dir.fs() / "full" / "inner"));
    EXPECT_TRUE(fs::exists(list));
    EXPECT_EQ(0u, fs::file_size(list));

    ASSERT_TRUE(DeleteOnReboot(Wide(dir.fs() / "full" / "inner")));
    EXPECT_EQ(0, RunTool({})) << "the list named by ORV_PENDING_DELETIONS";
    EXPECT_FALSE(fs::exists(dir.fs() / "full" / "inner"));
    EXPECT_EQ(0, RunTool({"--list", (dir.fs() / "no-list").string()})) << "no list, nothing to do";
    EXPECT_EQ(2, RunTool({"--bogus"}));
    EXPECT_EQ(0, RunTool({"--help"}));
}

TEST(WriteBufferToFileFailure, PartialFileIsRemoved)
{
    // A file-size limit makes the kernel refuse the write past it, after a partial write.
    TempDir dir;
    const fs::path path = dir.fs() / "big.dat";
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    struct rlimit limit = saved;
    limit.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    std::string data(10000, 'x');
    OsError error;
    bool written = WriteBufferToFile(Wide(path), data.data(), static_cast<int32_t>(data.size()), &error);
    bool small = WriteBufferToFile(Wide(dir.fs() / "small.dat"), data.data(), 100);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(error.code, static_cast<uint32_t>(EFBIG)) << "the write's code, not the removal's";
    EXPECT_FALSE(fs::exists(path)) << "the partial file is gone";
    EXPECT_TRUE(small) << "a write within the limit still succeeds";
}

TEST(WriteBufferToFileFailure, DeviceIsNotRemoved)
{
    struct stat st;
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
    OsError error;
    EXPECT_FALSE(WriteBufferToFile(u"/dev/full", "x", 1, &error));
    EXPECT_EQ(error.code, orv::test::kDiskFull);
    ASSERT_EQ(0, stat("/dev/full", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
