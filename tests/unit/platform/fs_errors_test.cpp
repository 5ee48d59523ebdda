// Why a file-system primitive failed: the code the system gives for each cause, on both builds.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/common/temp_dir.h"
#include "tests/common/os_codes.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using orv::platform::OsError;

struct Failure {
    const char* what;
    std::function<bool(OsError*)> run;  // false expected
    uint32_t code;
};

void ExpectFailures(const std::vector<Failure>& rows)
{
    for (const Failure& row : rows) {
        OsError error;
        EXPECT_FALSE(row.run(&error)) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
    }
}

// A tree of every kind of entry the rows fail on; the failures leave it as it is.
class FsErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileBytes(_dir.fs() / "file", "x");
        WriteFileBytes(_dir.fs() / "other", "y");
        fs::create_directory(_dir.fs() / "empty");
        fs::create_directory(_dir.fs() / "full");
        WriteFileBytes(_dir.fs() / "full" / "inner", "z");
        WriteFileBytes(_dir.fs() / "read-only", "r");
        fs::permissions(_dir.fs() / "read-only",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    void TearDown() override
    {
        fs::permissions(_dir.fs() / "read-only", fs::perms::owner_write, fs::perm_options::add);
    }

    std::u16string At(const std::u16string& name) const { return _dir.wide() + u"\\" + name; }

    TempDir _dir;
};

TEST_F(FsErrors, EachPrimitiveReportsTheCause)
{
    using namespace orv::platform;
    ExpectFailures({
        {"deleting a missing file", [&](OsError* e) { return DeleteFileAt(At(u"missing"), e); },
         kFileNotFound},
        {"deleting below a missing directory",
         [&](OsError* e) { return DeleteFileAt(At(u"missing\\file"), e); }, kPathNotFound},
        {"deleting a directory as a file", [&](OsError* e) { return DeleteFileAt(At(u"empty"), e); },
         kIsDirectory},
        // Under Wine as root as well: the server refuses to delete a read-only file.
        {"deleting a read-only file", [&](OsError* e) { return DeleteFileAt(At(u"read-only"), e); },
         kAccessDenied},
        {"removing a directory that is not empty",
         [&](OsError* e) { return RemoveEmptyDirectory(At(u"full"), e); }, kNotEmpty},
        {"removing a missing directory", [&](OsError* e) { return RemoveEmptyDirectory(At(u"missing"), e); },
         kFileNotFound},
        {"moving onto an existing file", [&](OsError* e) { return MovePath(At(u"file"), At(u"other"), e); },
         kAlreadyExists},
        {"moving a missing file", [&](OsError* e) { return MovePath(At(u"missing"), At(u"new"), e); },
         kFileNotFound},
        {"moving into a missing directory",
         [&](OsError* e) { return MovePath(At(u"file"), At(u"missing\\new"), e); }, kPathNotFound},
        {"creating an existing directory", [&](OsError* e) { return CreateOneDirectory(At(u"empty"), e); },
         kAlreadyExists},
        {"creating a directory in a missing one",
         [&](OsError* e) { return CreateOneDirectory(At(u"missing\\sub"), e); }, kPathNotFound},
        {"writing a file where a directory is",
         [&](OsError* e) { return WriteWholeFile(At(u"empty"), "x", 1, e); }, kIsDirectory},
        {"writing a file in a missing directory",
         [&](OsError* e) { return WriteWholeFile(At(u"missing\\new"), "x", 1, e); }, kPathNotFound},
        {"clearing the attributes of a missing file",
         [&](OsError* e) { return SetNormalAttributes(At(u"missing"), e); }, kFileNotFound},
    });
    EXPECT_EQ(ReadFileBytes(_dir.fs() / "file"), "x");
    EXPECT_EQ(ReadFileBytes(_dir.fs() / "other"), "y");
    EXPECT_EQ(ReadFileBytes(_dir.fs() / "read-only"), "r");
    EXPECT_TRUE(fs::is_directory(_dir.fs() / "empty"));
    EXPECT_FALSE(fs::exists(_dir.fs() / "new"));
}

TEST_F(FsErrors, WhatAlreadyExistsIsBothTheOutcomeAndTheCode)
{
    OsError error;
    EXPECT_EQ(orv::platform::WriteNewFile(At(u"file"), "new", 3, &error),
              orv::platform::NewFileResult::AlreadyExists);
    EXPECT_EQ(error.code, kFileExists);
    EXPECT_EQ(ReadFileBytes(_dir.fs() / "file"), "x");
}

TEST_F(FsErrors, EntriesBelowADirectorySayWhyTheyAreRefused)
{
    using namespace orv::platform;
    fs::create_directory(_dir.fs() / "in");
    WriteFileBytes(_dir.fs() / "in" / "a", "a");
    WriteFileBytes(_dir.fs() / "in" / "b", "b");
    const std::u16string in = At(u"in");
    ExpectFailures({
        {"removing an entry outside", [&](OsError* e) { return RemoveEntryBelow(in, At(u"file"), e); },
         kAccessDenied},
        {"removing a missing entry", [&](OsError* e) { return RemoveEntryBelow(in, in + u"\\missing", e); },
         kFileNotFound},
        {"removing a path that names no entry",
         [&](OsError* e) { return RemoveEntryBelow(in, in + u"\\", e); }, kInvalidArgument},
        {"removing below a directory that is missing",
         [&](OsError* e) { return RemoveEntryBelow(At(u"missing"), At(u"missing\\a"), e); }, kFileNotFound},
        {"renaming onto an existing entry",
         [&](OsError* e) { return RenameEntryBelow(in, in + u"\\a", u"b", e); }, kAlreadyExists},
        {"renaming to a name with a separator",
         [&](OsError* e) { return RenameEntryBelow(in, in + u"\\a", u"x\\y", e); }, kInvalidArgument},
        {"renaming an entry outside",
         [&](OsError* e) { return RenameEntryBelow(in, At(u"file"), u"moved", e); }, kAccessDenied},
        {"clearing the attributes of a missing entry",
         [&](OsError* e) { return SetNormalAttributesBelow(in, in + u"\\missing", e); }, kFileNotFound},
        {"scheduling an entry outside",
         [&](OsError* e) { return ScheduleDeletionAtRestartBelow(in, At(u"file"), e); }, kAccessDenied},
    });
    EXPECT_EQ(ReadFileBytes(_dir.fs() / "in" / "a"), "a");
    EXPECT_EQ(ReadFileBytes(_dir.fs() / "in" / "b"), "b");
    EXPECT_EQ(ReadFileBytes(_dir.fs() / "file"), "x");
}

TEST_F(FsErrors, ASuccessLeavesTheCodeAsItWas)
{
    using namespace orv::platform;
    constexpr uint32_t kEarlier = 12345;
    const std::function<bool(OsError*)> successes[] = {
        [&](OsError* e) { return WriteWholeFile(At(u"written"), "w", 1, e); },
        [&](OsError* e) { return MovePath(At(u"written"), At(u"moved"), e); },
        [&](OsError* e) { return DeleteFileAt(At(u"moved"), e); },
        [&](OsError* e) { return CreateOneDirectory(At(u"made"), e); },
        [&](OsError* e) { return RemoveEmptyDirectory(At(u"made"), e); },
        [&](OsError* e) { return WriteNewFile(At(u"fresh"), "f", 1, e) == NewFileResult::Written; },
        [&](OsError* e) { return RemoveEntryBelow(_dir.wide(), At(u"fresh"), e); },
    };
    int step = 0;
    for (const auto& run : successes) {
        OsError error{kEarlier};
        EXPECT_TRUE(run(&error)) << "step " << step;
        EXPECT_EQ(error.code, kEarlier) << "step " << step;
        ++step;
    }
}

}  // namespace
}  // namespace orv::test
