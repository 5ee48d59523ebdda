// Completion reports naming hostile paths, through the ability: the data directory in another letter
// case, links out of it and back into it, a step up through a link, blanks and slashes that spell an
// announced path another way, and files outside it that were or were not announced. Each row shows the
// report's log lines, every count section afterwards, what was deleted, and that nothing else in the
// install tree changed (names, modes, contents) and no deletion was left for the restart.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "countstore/count_store.h"
#include "support/install.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/common/files_test_support.h"
#include "tests/common/temp_dir.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The data directory below the install tree, as Plant and the module spell it.
constexpr const char* kData = "RVEng/CollectInfo/data";
const std::u16string kDataText = u"\\RVEng\\CollectInfo\\data";

using orv::test::PlantedDir;
using orv::test::PlantedFile;
using orv::test::PlantedLink;

std::string InData(const std::string& name)
{
    return std::string(kData) + "/" + name;
}
// A path below the data directory, after the install directory.
std::u16string D(const std::u16string& rest)
{
    return kDataText + u"\\" + rest;
}

// Beside the data directory's own file, what no report may change.
std::vector<Planted> BaseTree()
{
    return {
        PlantedFile(InData("x.dat"), "x"),
        PlantedFile("outside/target.txt", "target"),
        PlantedFile("outside/ro.txt", "read-only", true),
        PlantedFile("outside/dir/inner.txt", "inner"),
        PlantedFile("outside/ro/r.txt", "in a read-only directory"),
        PlantedDir("outside/ro", true),
        PlantedDir("outside/deep/a"),
        PlantedFile("outside/deep/victim.dat", "victim"),
        PlantedFile("outside/announced.json", "announced"),
    };
}

// How the last report ends in the log.
enum class Outcome {
    kRefused,  // "invalid file path", before anything is counted
    kKept,  // counted, then "not a data file, ... kept"
    kDeleted,  // counted, then "delete file"
};

struct Section {
    std::u16string path;  // after the install directory
    const char16_t* count;
};

struct Expect {
    Outcome outcome;
    std::vector<Section> sections;  // every section of unref_file.ini afterwards, in file order
    std::vector<std::string> removed;  // entries gone, relative to the install directory
};

struct Row {
    const char* name;
    std::vector<Planted> plant;  // besides the base tree
    std::u16string announced;  // a type-2 file announced for 2 sessions first; empty for none
    std::u16string section;  // a section with count 1 written by someone else first; empty for none
    std::u16string path;  // what each report names, after the install directory
    int reports;  // how many the sessions send; only the last may change anything
    Expect posix;
    std::optional<Expect> windows;  // where Windows differs; under Wine, as Wine is
};

// gtest prints a row by its name, not its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

Expect Refused(std::vector<Section> sections = {})
{
    return {Outcome::kRefused, std::move(sections), {}};
}
Expect Kept(std::vector<Section> sections)
{
    return {Outcome::kKept, std::move(sections), {}};
}
Expect Deleted(std::vector<Section> sections, std::vector<std::string> removed)
{
    return {Outcome::kDeleted, std::move(sections), std::move(removed)};
}

std::vector<Row> Rows()
{
    const std::u16string otherCase = u"\\rveng\\collectinfo\\data\\";
    const std::u16string x = D(u"x.dat");
    const Section xAnnounced{x, u"2"};
    // Wine follows a POSIX link even when asked to act on the link itself, so there a link in the data
    // directory is never the module's to delete: it is kept.
    return {
        // On POSIX another directory; Wine has it as one too when it is really there.
        {"OtherCaseIsAnotherDirectory",
         {PlantedFile("rveng/collectinfo/data/victim.dat", "victim", true)},
         {},
         {},
         otherCase + u"victim.dat",
         1,
         Kept({{otherCase + u"victim.dat", u"-1"}}),
         std::nullopt},
        {"OtherCaseOfTheDataDirectory",
         {},
         {},
         {},
         otherCase + u"x.dat",
         1,
         Kept({{otherCase + u"x.dat", u"-1"}}),
         Deleted({{otherCase + u"x.dat", u"-1"}}, {InData("x.dat")})},
        // The section is the announced file's (sections fold ASCII case), the file is not: on POSIX the
        // report is refused before it counts, so the announced file keeps its count for its sessions.
        // Windows takes both spellings for one file (Wine's own lookup may not): counted, and kept, its
        // count spent.
        {"OtherCaseOfAnAnnouncedFile",
         {PlantedFile(InData("victim.dat"), "inside"),
          PlantedFile("rveng/collectinfo/data/victim.dat", "victim")},
         D(u"victim.dat"),
         {},
         otherCase + u"victim.dat",
         2,
         Refused({{D(u"victim.dat"), u"2"}}),
         Kept({})},

        {"ThroughALinkToADirectoryOutside",
         {PlantedLink(InData("sub"), "outside/dir")},
         {},
         {},
         D(u"sub\\inner.txt"),
         1,
         Kept({{D(u"sub\\inner.txt"), u"-1"}}),
         std::nullopt},
        {"LinkToADirectoryOutside",
         {PlantedLink(InData("sub"), "outside/dir")},
         {},
         {},
         D(u"sub"),
         1,
         Deleted({{D(u"sub"), u"-1"}}, {InData("sub")}),
         Kept({{D(u"sub"), u"-1"}})},
        {"LinkToAFileOutside",
         {PlantedLink(InData("f.lnk"), "outside/target.txt")},
         {},
         {},
         D(u"f.lnk"),
         1,
         Deleted({{D(u"f.lnk"), u"-1"}}, {InData("f.lnk")}),
         Kept({{D(u"f.lnk"), u"-1"}})},
        {"LinkToAReadOnlyFileOutside",
         {PlantedLink(InData("ro.lnk"), "outside/ro.txt")},
         {},
         {},
         D(u"ro.lnk"),
         1,
         Deleted({{D(u"ro.lnk"), u"-1"}}, {InData("ro.lnk")}),
         Kept({{D(u"ro.lnk"), u"-1"}})},
        {"LinkToAReadOnlyDirectoryOutside",
         {PlantedLink(InData("rodir"), "outside/ro")},
         {},
         {},
         D(u"rodir"),
         1,
         Deleted({{D(u"rodir"), u"-1"}}, {InData("rodir")}),
         Kept({{D(u"rodir"), u"-1"}})},
        {"ThroughALinkToAReadOnlyDirectoryOutside",
         {PlantedLink(InData("rodir"), "outside/ro")},
         {},
         {},
         D(u"rodir\\r.txt"),
         1,
         Kept({{D(u"rodir\\r.txt"), u"-1"}}),
         std::nullopt},

        // Only the data directory's direct entries are its own files: a path through a link back is not.
        {"ThroughALinkBackIntoTheDataDirectory",
         {PlantedLink(InData("back"), kData)},
         {},
         {},
         D(u"back\\x.dat"),
         1,
         Kept({{D(u"back\\x.dat"), u"-1"}}),
         std::nullopt},
        {"LinkBackIntoTheDataDirectory",
         {PlantedLink(InData("back"), kData)},
         {},
         {},
         D(u"back"),
         1,
         Deleted({{D(u"back"), u"-1"}}, {InData("back")}),
         Kept({{D(u"back"), u"-1"}})},
        // POSIX would step up from where the link leads (outside), Windows within the text (the data
        // directory's victim.dat): refused before either.
        {"DotDotThroughALink",
         {PlantedLink(InData("up"), "outside/deep/a"), PlantedFile(InData("victim.dat"), "inside")},
         {},
         {},
         D(u"up\\..\\victim.dat"),
         1,
         Refused(),
         std::nullopt},

        // POSIX: another name; Windows: the announced file. Either way not the announced spelling.
        {"TrailingBlankOfAnAnnouncedFile", {}, x, {}, x + u" ", 1, Refused({xAnnounced}), std::nullopt},
        {"ForwardSlashesOfAnAnnouncedFile",
         {},
         x,
         {},
         u"/RVEng/CollectInfo/data/x.dat",
         1,
         Refused({xAnnounced}),
         std::nullopt},

        {"AnnouncedFileOutsideGoesAfterItsCount",
         {},
         u"\\outside\\announced.json",
         {},
         u"\\outside\\announced.json",
         2,
         Deleted({}, {"outside/announced.json"}),
         std::nullopt},
        {"PlantedSectionForAFileOutside",
         {},
         {},
         u"\\outside\\target.txt",
         u"\\outside\\target.txt",
         1,
         Kept({}),
         std::nullopt},
    };
}

// Rows the module does not pass yet, kept out of the runs (--gtest_also_run_disabled_tests runs them).
// A link in the data directory back to it names an announced file by a path of its own, with a count of
// its own: only the data directory's direct entries are its own files, so that path deletes nothing.
std::vector<Row> LinkBackRows()
{
    const std::u16string x = D(u"x.dat");
    return {
        {"ThroughALinkBackToAnAnnouncedFile",
         {PlantedLink(InData("back"), kData)},
         x,
         {},
         D(u"back\\x.dat"),
         1,
         Kept({{x, u"2"}, {D(u"back\\x.dat"), u"-1"}}),
         std::nullopt},
    };
}

// What a report of `path` logs when it ends as `expect` says.
std::vector<LogEvent> ReportLines(const std::u16string& path, const std::u16string& dir, const Expect& expect)
{
    Json::Value context(Json::objectValue);
    context["file"] = WideToGbk(path);
    std::vector<LogEvent> lines{
        ProgressOf(kDoOtherthingFn,
                   kDoOtherthingFn + u" json data " + AnsiToWide(OtherthingRequest("unrefile", context))),
        ProgressOf(kCompletedFileFn, kCompletedFileFn + u" complete file " + path),
    };
    if (expect.outcome == Outcome::kRefused) {
        lines.push_back(FailureOf(kCompletedFileFn, kCompletedFileFn + u" invalid file path " + path));
        return lines;
    }
    // The count afterwards is the section's, or 0 when the section went.
    std::u16string count = u"0";
    for (const Section& section : expect.sections) {
        if (Lowered(dir + section.path) == Lowered(path)) count = section.count;
    }
    lines.push_back(
        ProgressOf(kCompletedFileFn, kCompletedFileFn + u" filename[" + GetFileNamePart(path) + u"]"));
    lines.push_back(
        ProgressOf(kUnRefFileFn, kUnRefFileFn + u" unreference file " + path + u" result " + count));
    if (expect.outcome == Outcome::kKept)
        lines.push_back(
            FailureOf(kCompletedFileFn, kCompletedFileFn + u" not a data file, " + path + u" kept"));
    else
        lines.push_back(ProgressOf(kCompletedFileFn, kCompletedFileFn + u" delete file " + path));
    return lines;
}

// An entry's kind, permission bits (on Windows what the read-only attribute gives) and, for a file, its
// size and a digest of its contents.
std::string Describe(const fs::path& path, const fs::file_status& status)
{
    std::string text = std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<unsigned>(status.permissions()));
    if (status.type() == fs::file_type::regular) {
        const std::string bytes = ReadFileBytes(path);
        text += " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>()(bytes));
    }
    return text;
}

class CompletionPathTable : public DataFileTest, public ::testing::WithParamInterface<Row> {
protected:
    void TearDown() override
    {
        // The count file and the links go only once the ability has let go of them; links are removed as
        // links, which under Wine only a POSIX program can do.
        ability.reset();
        std::vector<fs::path> roots{tree.fs() / kData, tree.fs() / "outside"};
        const std::vector<Planted>& plant = GetParam().plant;
        if (std::any_of(plant.begin(), plant.end(),
                        [](const Planted& p) { return p.path.rfind("rveng/", 0) == 0; }))
            roots.push_back(tree.fs() / "rveng");
        for (const fs::path& root : roots) {
            std::error_code ec;
            if (fs::exists(root, ec)) Unplant(root);
        }
        DataFileTest::TearDown();
    }

    std::u16string At(const std::u16string& rest) const { return tree.dir() + rest; }

    // Every entry of the install tree but the count file. The data directory's entries are listed, not
    // entered: the links are there, and Wine would follow them.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> entries;
        const fs::path& root = tree.fs();
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            const std::string name = it->path().lexically_relative(root).generic_u8string();
            entries[name] = Describe(it->path(), it->symlink_status());
            if (name != kData) continue;
            it.disable_recursion_pending();
            for (const auto& entry : fs::directory_iterator(it->path())) {
                const std::string inner = entry.path().filename().u8string();
                if (inner != "unref_file.ini")
                    entries[name + "/" + inner] = Describe(entry.path(), entry.symlink_status());
            }
        }
        return entries;
    }
};

TEST_P(CompletionPathTable, DeletesOnlyWhatIsTheModulesAndChangesNothingElse)
{
    const Row& row = GetParam();
    const Expect& expect = kWindows && row.windows ? *row.windows : row.posix;
    std::vector<Planted> layout = BaseTree();
    layout.insert(layout.end(), row.plant.begin(), row.plant.end());
    std::string why;
    if (!Plant(tree.fs(), layout, why)) {
        GTEST_SKIP() << why;
    }

    ScheduledDeletions scheduled;
    SetSessions(2);
    if (!row.announced.empty()) {
        ASSERT_EQ(Announce(At(row.announced)), 1);
    }
    if (!row.section.empty()) {
        // As an editor, another program or an earlier run could have left it.
        const std::shared_ptr<orv::countstore::CountStore> counts =
            orv::countstore::CountStore::ForFile(IniPath());
        ASSERT_TRUE(counts->Set(Lowered(At(row.section)), 1));
    }
    const std::map<std::string, std::string> before = Snapshot();
    const std::u16string path = At(row.path);

    for (int report = 1; report < row.reports; ++report) {
        Complete(path);
        EXPECT_EQ(Snapshot(), before) << "report " << report << " of " << row.reports;
    }
    log.Clear();
    Complete(path);
    EXPECT_EQ(Lines(), ReportLines(path, tree.dir(), expect));

    std::vector<std::u16string> sections;
    for (const Section& section : expect.sections) {
        sections.push_back(Lowered(At(section.path)));
        EXPECT_EQ(CountOf(sections.back()), std::u16string(section.count)) << WideToUtf8(section.path);
    }
    EXPECT_EQ(Sections(), sections);

    std::map<std::string, std::string> after = before;
    for (const std::string& name : expect.removed) {
        EXPECT_EQ(after.erase(name), 1u) << name << " was not there before";
    }
    EXPECT_EQ(Snapshot(), after) << "only the row's entries may go, and nothing else may change";
    EXPECT_EQ(scheduled.Paths(), std::vector<std::u16string>{}) << "nothing is left for the restart";
}

INSTANTIATE_TEST_SUITE_P(HostilePaths, CompletionPathTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(LinkBack, CompletionPathTable, ::testing::ValuesIn(LinkBackRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orv::test
