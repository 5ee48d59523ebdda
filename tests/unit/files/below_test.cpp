// Deletion inside a directory, decided by the file system: hostile paths that name the data directory
// in another letter case, reach through links, step up through them, or spell a name another way, with
// files planted outside the data directory. Each row shows what was deleted, moved aside, made writable
// or scheduled, and that nothing outside the data directory changed.
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/common/files_test_support.h"

namespace {

namespace fs = std::filesystem;
using orv::test::EntryExists;
using orv::test::Planted;
using orv::test::ScheduledDeletions;
using orv::test::TempDir;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

constexpr const char* kData = "install/RVEng/CollectInfo/data";
const std::u16string kDataText = u"install\\RVEng\\CollectInfo\\data";

using orv::test::PlantedDir;
using orv::test::PlantedFile;
using orv::test::PlantedHardLink;
using orv::test::PlantedLink;

std::string InData(const std::string& name)
{
    return std::string(kData) + "/" + name;
}

// The data directory and, beside it, what must never change.
std::vector<Planted> BaseTree()
{
    return {
        PlantedFile(InData("x.dat"), "x"),
        PlantedFile("outside/target.txt", "target"),
        PlantedFile("outside/ro.txt", "read-only", true),
        PlantedFile("outside/shared.txt", "shared", true),
        PlantedFile("outside/dir/inner.txt", "inner"),
        PlantedFile("outside/ro/r.txt", "in a read-only directory"),
        PlantedDir("outside/ro", true),
        PlantedDir("outside/deep/a"),
        PlantedFile("outside/deep/victim.dat", "victim"),
    };
}

struct Expect {
    DeleteBelowOutcome outcome;
    std::vector<std::string> removed;  // names gone from the data directory
    std::vector<std::string> added;  // names new in it, a file moved aside
    bool addedWritable;  // whether that file lost its read-only attribute
    std::vector<std::string> scheduled;  // entries recorded for the restart, below the row's directory
};

Expect Refused()
{
    return {DeleteBelowOutcome::Refused, {}, {}, false, {}};
}
Expect Done(std::vector<std::string> removed = {})
{
    return {DeleteBelowOutcome::Done, std::move(removed), {}, false, {}};
}
// A read-only file moved aside under the name the fixed tick count gives it, and scheduled there.
Expect MovedAside(const std::string& name, bool writable = true)
{
    return {DeleteBelowOutcome::Done, {name}, {name + ".bk1234"}, writable, {InData(name + ".bk1234")}};
}

struct Row {
    const char* name;
    std::vector<Planted> plant;  // besides the base tree
    std::u16string path;  // below the row's directory, as the module spells paths
    Expect posix;
    std::optional<Expect> windows;  // where Windows differs; under Wine, as Wine is
};

// gtest prints a row by its name, not its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

std::u16string D(const std::u16string& rest)
{
    return kDataText + u"\\" + rest;
}

std::vector<Row> Rows()
{
    const Expect kRefused = Refused();
    const Expect removedX = Done({"x.dat"});
    // Wine follows a POSIX link even when asked to open the link itself, so it would act on what the
    // link leads to: such an entry is left alone there.
    return {
        {"FileOfTheDataDirectory", {}, D(u"x.dat"), removedX, std::nullopt},
        {"ReadOnlyFileIsMovedAside",
         {PlantedFile(InData("ro.dat"), "ro", true)},
         D(u"ro.dat"),
         MovedAside("ro.dat"),
         std::nullopt},
        {"MissingFile", {}, D(u"none.dat"), Done(), std::nullopt},
        {"DirectoryWithContentsStaysAndIsScheduled",
         {PlantedFile(InData("full/inner.dat"), "inner")},
         D(u"full"),
         {DeleteBelowOutcome::Done, {}, {}, false, {InData("full")}},
         std::nullopt},

        // Under Wine a second directory spelled in other case is really there and is another directory.
        {"OtherCaseIsAnotherDirectory",
         {PlantedFile("install/rveng/collectinfo/data/victim.dat", "victim", true)},
         u"install\\rveng\\collectinfo\\data\\victim.dat",
         kRefused,
         std::nullopt},
        {"OtherCaseOfTheDataDirectory", {}, u"install\\rveng\\collectinfo\\data\\x.dat", kRefused, removedX},

        {"ThroughALinkToADirectoryOutside",
         {PlantedLink(InData("sub"), "outside/dir")},
         D(u"sub\\inner.txt"),
         kRefused,
         std::nullopt},
        {"LinkToADirectoryOutside",
         {PlantedLink(InData("sub"), "outside/dir")},
         D(u"sub"),
         Done({"sub"}),
         kRefused},
        {"LinkToAFileOutside",
         {PlantedLink(InData("f.lnk"), "outside/target.txt")},
         D(u"f.lnk"),
         Done({"f.lnk"}),
         kRefused},
        {"LinkToAReadOnlyFileOutside",
         {PlantedLink(InData("ro.lnk"), "outside/ro.txt")},
         D(u"ro.lnk"),
         Done({"ro.lnk"}),
         kRefused},
        {"LinkToAReadOnlyDirectoryOutside",
         {PlantedLink(InData("rodir"), "outside/ro")},
         D(u"rodir"),
         Done({"rodir"}),
         kRefused},
        {"ThroughALinkToAReadOnlyDirectoryOutside",
         {PlantedLink(InData("rodir"), "outside/ro")},
         D(u"rodir\\r.txt"),
         kRefused,
         std::nullopt},

        {"ThroughALinkBackIntoTheDataDirectory",
         {PlantedLink(InData("back"), kData)},
         D(u"back\\x.dat"),
         removedX,
         std::nullopt},
        // Scheduled under its real location, not through the link.
        {"ReadOnlyFileThroughALinkBack",
         {PlantedLink(InData("back"), kData), PlantedFile(InData("ro.dat"), "ro", true)},
         D(u"back\\ro.dat"),
         MovedAside("ro.dat"),
         std::nullopt},
        {"LinkBackIntoTheDataDirectory",
         {PlantedLink(InData("back"), kData)},
         D(u"back"),
         Done({"back"}),
         kRefused},

        // POSIX steps up from where the link leads; Windows applies ".." to the text first.
        {"DotDotThroughALink",
         {PlantedLink(InData("up"), "outside/deep/a"), PlantedFile(InData("victim.dat"), "inside")},
         D(u"up\\..\\victim.dat"),
         kRefused,
         Done({"victim.dat"})},
        // POSIX: another name, which does not exist; Windows drops the blank.
        {"TrailingBlank", {}, D(u"x.dat "), Done(), removedX},
        {"ForwardSlashes", {}, u"install/RVEng/CollectInfo/data/x.dat", removedX, std::nullopt},
        // Moved aside, but its mode is shared with the name outside and stays.
        {"HardLinkToAReadOnlyFileOutside",
         {PlantedHardLink(InData("hard.dat"), "outside/shared.txt")},
         D(u"hard.dat"),
         MovedAside("hard.dat", false),
         std::nullopt},

        {"TheDataDirectoryItself", {}, kDataText, kRefused, std::nullopt},
        {"TrailingSeparator", {}, D(u"x.dat\\"), kRefused, std::nullopt},
        {"StepOutOfTheDataDirectory", {}, D(u"..\\x.dat"), kRefused, std::nullopt},
        {"FileOutside", {}, u"outside\\target.txt", kRefused, std::nullopt},
    };
}

// Everything below `root` but the data directory: names, kinds, permission bits (on Windows what the
// read-only attribute gives) and contents. Links there are none, so none is followed.
std::map<std::string, std::string> Outside(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    const fs::path data = root / kData;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == data) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = it->symlink_status();
        std::string description = std::to_string(static_cast<int>(status.type())) + " " +
                                  std::to_string(static_cast<unsigned>(status.permissions()));
        if (status.type() == fs::file_type::regular)
            description += " " + orv::test::ReadFileBytes(it->path());
        entries[fs::relative(it->path(), root).generic_u8string()] = description;
    }
    return entries;
}

std::vector<std::string> DataNames(const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / kData)) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t FixedTick()
{
    return 1234;
}

class DeletePathBelowTable : public ::testing::TestWithParam<Row> { };

TEST_P(DeletePathBelowTable, DeletesOnlyInsideAndChangesNothingOutside)
{
    const Row& row = GetParam();
    const Expect& expect = kWindows && row.windows ? *row.windows : row.posix;
    TempDir root;
    std::vector<Planted> tree = BaseTree();
    tree.insert(tree.end(), row.plant.begin(), row.plant.end());
    std::string why;
    if (!orv::test::Plant(root.fs(), tree, why)) {
        orv::test::Unplant(root.fs());
        GTEST_SKIP() << why;
    }
    struct Cleanup {
        const fs::path& root;
        ~Cleanup() { orv::test::Unplant(root); }
    } cleanup{root.fs()};
    ScheduledDeletions scheduled;
    const std::map<std::string, std::string> outsideBefore = Outside(root.fs());
    const std::vector<std::string> namesBefore = DataNames(root.fs());
    const std::u16string dir = root.wide() + u"\\" + kDataText;
    const std::u16string path = root.wide() + u"\\" + row.path;

    EXPECT_EQ(LiesBelowOnDisk(dir, path), expect.outcome != DeleteBelowOutcome::Refused);
    EXPECT_EQ(DeletePathBelow(dir, path, &FixedTick), expect.outcome);

    EXPECT_EQ(Outside(root.fs()), outsideBefore) << "something outside the data directory changed";
    std::vector<std::string> namesAfter;
    for (const std::string& name : namesBefore) {
        if (std::find(expect.removed.begin(), expect.removed.end(), name) == expect.removed.end()) {
            namesAfter.push_back(name);
        }
    }
    namesAfter.insert(namesAfter.end(), expect.added.begin(), expect.added.end());
    std::sort(namesAfter.begin(), namesAfter.end());
    EXPECT_EQ(DataNames(root.fs()), namesAfter);
    for (const std::string& name : expect.added) {
        const fs::path moved = root.fs() / kData / name;
        const bool writable = (fs::status(moved).permissions() & fs::perms::owner_write) != fs::perms::none;
        EXPECT_EQ(writable, expect.addedWritable) << name;
    }

    const std::vector<std::u16string> recorded = scheduled.Paths();
    ASSERT_EQ(recorded.size(), expect.scheduled.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        std::error_code ec;
        EXPECT_TRUE(fs::equivalent(fs::path(recorded[i]), root.fs() / expect.scheduled[i], ec))
            << fs::path(recorded[i]).u8string() << " is not " << expect.scheduled[i];
    }
}

TEST(DeletePathBelow, EntryThatCanNeitherBeDeletedNorMovedStays)
{
    TempDir dir;
    ScheduledDeletions scheduled;
    const fs::path file = dir.fs() / "a.dat";
    orv::test::WriteFileBytes(file, "payload");
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        orv::test::PinnedFile pin(file.u16string());
        EXPECT_EQ(DeletePathBelow(dir.wide(), file.u16string(), &FixedTick), DeleteBelowOutcome::Failed);
    }
    EXPECT_EQ(orv::test::ReadFileBytes(file), "payload");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none) << "attributes kept";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.fs()), fs::directory_iterator()), 1)
        << "nothing moved";
    EXPECT_TRUE(scheduled.Paths().empty());
}

INSTANTIATE_TEST_SUITE_P(HostilePaths, DeletePathBelowTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
