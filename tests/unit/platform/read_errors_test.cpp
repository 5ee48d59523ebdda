// Why looking at the file system failed (a listing, a file's facts, a shared read): the system's code
// for each cause, on both builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file_query.h"
#include "tests/common/temp_dir.h"
#include "tests/common/os_codes.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using orv::platform::OsError;
using orv::platform::ReadOutcome;

TEST(ReadErrors, ListingAMissingDirectory)
{
    TempDir dir;
    std::vector<std::u16string> names;
    OsError error;
    EXPECT_FALSE(orv::platform::ListDirectory(dir.wide(u"missing"), names, &error));
    EXPECT_EQ(error.code, kPathNotFound);
    EXPECT_TRUE(names.empty());
}

TEST(ReadErrors, FactsOfWhatIsNotThere)
{
    TempDir dir;
    const struct {
        const char* what;
        std::u16string path;
        uint32_t code;
    } rows[] = {
        {"a missing file", dir.wide(u"missing"), kFileNotFound},
        {"below a missing directory", dir.wide() + u"\\missing\\file", kPathNotFound},
    };
    for (const auto& row : rows) {
        orv::platform::FileFacts facts;
        facts.size = 77;
        OsError error;
        EXPECT_FALSE(orv::platform::QueryFileFacts(row.path, facts, &error)) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
        EXPECT_EQ(facts.size, 77u) << row.what << ": facts untouched";
    }
}

TEST(ReadErrors, ASharedReadSaysWhyItReadNothing)
{
    TempDir dir;
    fs::create_directory(dir.fs() / "directory");
    const struct {
        const char* what;
        std::u16string path;
        ReadOutcome outcome;
        uint32_t code;
    } rows[] = {
        {"a missing file", dir.wide(u"missing"), ReadOutcome::kMissing, kFileNotFound},
        {"below a missing directory", dir.wide() + u"\\missing\\file", ReadOutcome::kUnreadable,
         kPathNotFound},
        {"a directory in place of the file", dir.wide(u"directory"), ReadOutcome::kUnreadable, kIsDirectory},
    };
    for (const auto& row : rows) {
        std::string bytes;
        OsError error;
        EXPECT_EQ(orv::platform::ReadSharedFile(row.path, bytes, &error), row.outcome) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
    }
}

#if !defined(_WIN32)
TEST(ReadErrors, AFileWithoutItsOwnersReadBitIsDeniedAlsoToRoot)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "secret", "s");
    fs::permissions(dir.fs() / "secret", fs::perms::owner_read, fs::perm_options::remove);
    std::string bytes;
    OsError error;
    EXPECT_EQ(orv::platform::ReadSharedFile(dir.wide(u"secret"), bytes, &error), ReadOutcome::kUnreadable);
    EXPECT_EQ(error.code, kAccessDenied);
    fs::permissions(dir.fs() / "secret", fs::perms::owner_read, fs::perm_options::add);
}
#endif

}  // namespace
}  // namespace orv::test
