// orv-datadir on a table of data directories, each read in-process through the program's own logic and by
// the real executable as a child process: the text, the JSON and the exit status, and every byte and time
// of the tree unchanged afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "countstore/count_file.h"
#include "countstore/count_store.h"
#include "ability/data_file_rules.h"
#include "platform/file_query.h"
#include "platform/utf8.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/common/child_process.h"
#include "tests/common/install_tree.h"
#include "tests/common/temp_dir.h"
#include "orv_revision.h"
#include "orv_version.h"
#include "tests/common/test_registry.h"
#include "tests/unit/datadir/odd_entries.h"
#include "tests/unit/datadir/unreadable.h"
#include "tools/datadir/inspect.h"

namespace {

namespace fs = std::filesystem;
using orv::datadir::RunInspector;

// The real program with `args`, its output read back through files in `scratch`.
orv::test::ChildResult RunProgram(const std::u16string& exe, const std::vector<std::u16string>& args,
                                  const fs::path& scratch)
{
    std::vector<std::string> utf8;
    for (const std::u16string& arg : args)
        utf8.push_back(orv::Utf8(arg));
    orv::test::ChildOptions options;
    options.outputDir = scratch;
    return orv::test::RunChild(exe, utf8, options);
}

// The files' last writes lie this far back: ages then read "3d00h" for half an hour, so that the child
// process, which reads the clock itself, prints the same text as the in-process run.
constexpr int64_t kAgeMs = (3 * 86400 + 1800) * 1000LL;

// A temporary tree: Data, the data directory (capitalised, as the install tree spells its folders, while
// the count file's sections are lower-cased), and Other, for files that a count names elsewhere.
class Layout {
public:
    Layout()
    {
        fs::create_directory(data());
        fs::create_directory(other());
    }

    const fs::path& root() const { return _root.fs(); }
    fs::path data() const { return _root.fs() / "Data"; }
    fs::path other() const { return _root.fs() / "Other"; }
    std::u16string dataDir() const { return _root.wide(u"Data"); }
    std::u16string otherDir() const { return _root.wide(u"Other"); }
    fs::path countFile() const { return data() / "unref_file.ini"; }

    void AddFile(const fs::path& dir, const std::u16string& name, size_t size)
    {
        orv::test::WriteFileBytes(dir / fs::path(name), std::string(size, 'x'));
    }
    // A count for `path` in the store's form, under the section the module keeps for it.
    void AddCount(const std::u16string& path, int32_t count, bool pending = false)
    {
        const std::u16string section = orv::ability::RefCountSectionOf(path);
        _counts += orv::countstore::SectionText(WideToCodePage(section, kCpAcp), count, pending);
    }
    void WriteCountFile() const { orv::test::WriteFileBytes(countFile(), _counts); }
    size_t countBytes() const { return _counts.size(); }

private:
    orv::test::TempDir _root;
    std::string _counts;
};

std::u16string In(const std::u16string& dir, const std::u16string& name)
{
    return dir + u"\\" + name;
}

// Gives every file of the tree the same last write, kAgeMs before the returned time.
int64_t SettleTimes(const Layout& layout)
{
    const fs::path clock = layout.root() / "clock";
    orv::test::WriteFileBytes(clock, "");
    orv::platform::FileFacts facts;
    EXPECT_TRUE(orv::platform::QueryFileFacts(clock.u16string(), facts));
    const int64_t then = (facts.modifiedMs / 1000) * 1000 - kAgeMs;
    const fs::file_time_type target =
        fs::last_write_time(clock) - std::chrono::milliseconds(facts.modifiedMs - then);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(layout.root())) {
        if (entry.is_regular_file()) fs::last_write_time(entry.path(), target);
    }
    // What the file system made of it (mingw's run-time keeps whole seconds only).
    EXPECT_TRUE(orv::platform::QueryFileFacts(clock.u16string(), facts));
    EXPECT_NEAR(static_cast<double>(facts.modifiedMs), static_cast<double>(then), 2000.0)
        << "the test cannot set file times";
    return facts.modifiedMs + kAgeMs;
}

// Everything the inspector must leave alone: each entry's kind, bytes and last write, and the
// directories' own last writes.
using Snapshot = std::map<std::string, std::tuple<bool, std::string, int64_t>>;

Snapshot TakeSnapshot(const fs::path& root)
{
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        orv::platform::FileFacts facts;
        EXPECT_TRUE(orv::platform::QueryFileFacts(entry.path().u16string(), facts)) << entry.path();
        const bool isFile = entry.is_regular_file();
        snapshot[entry.path().string()] =
            std::make_tuple(isFile, isFile ? orv::test::ReadFileBytes(entry.path()) : "", facts.modifiedMs);
    }
    return snapshot;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The JSON in a few words: exit status and what each list holds ("name=count", "*" for the mark).
std::string Summary(const Json::Value& json)
{
    std::string summary = "exit " + std::to_string(json["exitStatus"].asInt());
    if (json.isMember("error")) return summary + "; error " + json["error"].asString();
    summary += json["consistent"].asBool() ? ", consistent" : ", left over";
    const auto count = [](const Json::Value& item) {
        const std::string text = item["count"].isNull() ? "none" : std::to_string(item["count"].asInt());
        return "=" + text + (item["pendingDeletion"].asBool() ? "*" : "");
    };
    for (const char* list : {"counted", "uncounted", "gone", "outside"}) {
        summary += std::string("; ") + list + ":";
        for (const Json::Value& item : json[list]) {
            summary += " ";
            if (item.isMember("file")) {
                summary += item["file"].asString() + "/" + std::to_string(item["size"].asUInt64()) + "B";
            } else {
                summary += item["section"].asString();
            }
            if (item.isMember("count")) summary += count(item);
            if (item.isMember("exists")) summary += item["exists"].asBool() ? " exists" : " missing";
        }
    }
    const Json::Value& totals = json["totals"];
    summary += "; totals";
    for (const char* name : {"files", "bytes", "counted", "uncounted", "sections", "gone", "outside",
                             "outsideMissing", "pendingMarks", "reportsOutstanding"})
        summary += " " + std::to_string(totals[name].asInt64());
    return summary;
}

struct Row {
    const char* name;
    std::function<void(Layout&)> setup;
    int status;
    // Expected standard output and error of the text run, and the summary of the JSON run. Placeholders:
    // <DIR> the directory argument, <dir> the data directory lower-cased, <other> Other lower-cased,
    // <countbytes> the count file's size.
    const char* text;
    const char* error;
    const char* json;
    bool unreadableCountFile = false;
    bool missingDirectory = false;
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"an empty directory", [](Layout&) {}, 0,
         "data directory: <DIR>\n"
         "count file: none\n"
         "\n"
         "totals:\n"
         "  files: 0 (0 bytes), 0 with a count, 0 without\n"
         "  counts: 0, 0 whose file is gone, 0 outside (0 missing), 0 with the pending deletion mark\n"
         "  in flight, younger than 5m00s: 0 without a count, 0 whose file is gone, 0 outside missing, 0 "
         "with the mark\n"
         "  session reports outstanding: 0\n"
         "result: consistent\n",
         "", "exit 0, consistent; counted:; uncounted:; gone:; outside:; totals 0 0 0 0 0 0 0 0 0 0"},
        {"files waiting for their counts, one of them elsewhere",
         [](Layout& l) {
             l.AddFile(l.data(), u"abc_1700000000.dat", 512);
             l.AddFile(l.data(), u"进程_1700000001.dat", 100);
             l.AddFile(l.other(), u"tg_ext_1700000002.dat", 7);
             l.AddCount(In(l.dataDir(), u"abc_1700000000.dat"), 2);
             l.AddCount(In(l.dataDir(), u"进程_1700000001.dat"), 1);
             l.AddCount(In(l.otherDir(), u"tg_ext_1700000002.dat"), 1);
             l.WriteCountFile();
         },
         0,
         "data directory: <DIR>\n"
         "count file: unref_file.ini, 3 sections, <countbytes> bytes, written 3d00h ago\n"
         "\n"
         "data files with a count (2):\n"
         "  count  size    age  file\n"
         "      2   512  3d00h  abc_1700000000.dat\n"
         "      1   100  3d00h  进程_1700000001.dat\n"
         "\n"
         "counts for files outside the directory (1):\n"
         "  count  file    section\n"
         "      1  exists  <other>\\tg_ext_1700000002.dat\n"
         "\n"
         "totals:\n"
         "  files: 2 (612 bytes), 2 with a count, 0 without\n"
         "  counts: 3, 0 whose file is gone, 1 outside (0 missing), 0 with the pending deletion mark\n"
         "  in flight, younger than 5m00s: 0 without a count, 0 whose file is gone, 0 outside missing, 0 "
         "with the mark\n"
         "  session reports outstanding: 4, the oldest file awaiting them 3d00h old\n"
         "result: consistent\n",
         "",
         "exit 0, consistent; counted: abc_1700000000.dat/512B=2 进程_1700000001.dat/100B=1; uncounted:; "
         "gone:; "
         "outside: <other>\\tg_ext_1700000002.dat=1 exists; totals 2 612 2 0 3 0 1 0 0 4"},
        {"a data file without a count",
         [](Layout& l) {
             l.AddFile(l.data(), u"abc_1700000000.dat", 512);
             l.AddFile(l.data(), u"login_1700000003.dat", 30);
             l.AddCount(In(l.dataDir(), u"abc_1700000000.dat"), 1);
             l.WriteCountFile();
         },
         1,
         "data directory: <DIR>\n"
         "count file: unref_file.ini, 1 section, <countbytes> bytes, written 3d00h ago\n"
         "\n"
         "data files with a count (1):\n"
         "  count  size    age  file\n"
         "      1   512  3d00h  abc_1700000000.dat\n"
         "\n"
         "files without a count (1):\n"
         "  size    age  file\n"
         "    30  3d00h  login_1700000003.dat\n"
         "\n"
         "totals:\n"
         "  files: 2 (542 bytes), 1 with a count, 1 without\n"
         "  counts: 1, 0 whose file is gone, 0 outside (0 missing), 0 with the pending deletion mark\n"
         "  in flight, younger than 5m00s: 0 without a count, 0 whose file is gone, 0 outside missing, 0 "
         "with the mark\n"
         "  session reports outstanding: 1, the oldest file awaiting them 3d00h old\n"
         "result: left over: 1 file without a count\n",
         "",
         "exit 1, left over; counted: abc_1700000000.dat/512B=1; uncounted: login_1700000003.dat/30B; gone:; "
         "outside:; totals 2 542 1 1 1 0 0 0 0 1"},
        {"a count without its file",
         [](Layout& l) {
             l.AddFile(l.data(), u"abc_1700000000.dat", 512);
             l.AddCount(In(l.dataDir(), u"gone_1700000004.dat"), 2);
             l.AddCount(In(l.dataDir(), u"abc_1700000000.dat"), 1);
             l.WriteCountFile();
         },
         1,
         "data directory: <DIR>\n"
         "count file: unref_file.ini, 2 sections, <countbytes> bytes, written 3d00h ago\n"
         "\n"
         "data files with a count (1):\n"
         "  count  size    age  file\n"
         "      1   512  3d00h  abc_1700000000.dat\n"
         "\n"
         "counts whose file is gone (1):\n"
         "  count  section\n"
         "      2  <dir>\\gone_1700000004.dat\n"
         "\n"
         "totals:\n"
         "  files: 1 (512 bytes), 1 with a count, 0 without\n"
         "  counts: 2, 1 whose file is gone, 0 outside (0 missing), 0 with the pending deletion mark\n"
         "  in flight, younger than 5m00s: 0 without a count, 0 whose file is gone, 0 outside missing, 0 "
         "with the mark\n"
         "  session reports outstanding: 3, the oldest file awaiting them 3d00h old\n"
         "result: left over: 1 count whose file is gone\n",
         "",
         "exit 1, left over; counted: abc_1700000000.dat/512B=1; uncounted:; gone: "
         "<dir>\\gone_1700000004.dat=2; "
         "outside:; totals 1 512 1 0 2 1 0 0 0 3"},
        {"a pending deletion mark",
         [](Layout& l) {
             l.AddFile(l.data(), u"abc_1700000000.dat", 512);
             l.AddFile(l.data(), u"abc_1700000005.dat", 64);
             l.AddCount(In(l.dataDir(), u"abc_1700000000.dat"), 0, true);
             l.AddCount(In(l.dataDir(), u"abc_1700000005.dat"), 1);
             l.WriteCountFile();
         },
         1,
         "data directory: <DIR>\n"
         "count file: unref_file.ini, 2 sections, <countbytes> bytes, written 3d00h ago\n"
         "\n"
         "data files with a count (2):\n"
         "  count  size    age  file\n"
         "     0*   512  3d00h  abc_1700000000.dat\n"
         "     1     64  3d00h  abc_1700000005.dat\n"
         "\n"
         "* pending deletion mark: the deletion was begun and not finished\n"
         "\n"
         "totals:\n"
         "  files: 2 (576 bytes), 2 with a count, 0 without\n"
         "  counts: 2, 0 whose file is gone, 0 outside (0 missing), 1 with the pending deletion mark\n"
         "  in flight, younger than 5m00s: 0 without a count, 0 whose file is gone, 0 outside missing, 0 "
         "with the mark\n"
         "  session reports outstanding: 1, the oldest file awaiting them 3d00h old\n"
         "result: left over: 1 pending deletion mark\n",
         "",
         "exit 1, left over; counted: abc_1700000000.dat/512B=0* abc_1700000005.dat/64B=1; uncounted:; "
         "gone:; "
         "outside:; totals 2 576 2 0 2 0 0 0 1 1"},
        {"a count for a file elsewhere that is gone",
         [](Layout& l) {
             l.AddCount(In(l.otherDir(), u"db_collect_1700000006.dat"), 1);
             l.WriteCountFile();
         },
         1,
         "data directory: <DIR>\n"
         "count file: unref_file.ini, 1 section, <countbytes> bytes, written 3d00h ago\n"
         "\n"
         "counts for files outside the directory (1):\n"
         "  count  file     section\n"
         "      1  missing  <other>\\db_collect_1700000006.dat\n"
         "\n"
         "totals:\n"
         "  files: 0 (0 bytes), 0 with a count, 0 without\n"
         "  counts: 1, 0 whose file is gone, 1 outside (1 missing), 0 with the pending deletion mark\n"
         "  in flight, younger than 5m00s: 0 without a count, 0 whose file is gone, 0 outside missing, 0 "
         "with the mark\n"
         "  session reports outstanding: 1\n"
         "result: left over: 1 outside count whose file is gone\n",
         "",
         "exit 1, left over; counted:; uncounted:; gone:; outside: <other>\\db_collect_1700000006.dat=1 "
         "missing; "
         "totals 0 0 0 0 1 0 1 1 0 1"},
        {"data files and no count file", [](Layout& l) { l.AddFile(l.data(), u"abc_1700000000.dat", 512); },
         1,
         "data directory: <DIR>\n"
         "count file: none\n"
         "\n"
         "files without a count (1):\n"
         "  size    age  file\n"
         "   512  3d00h  abc_1700000000.dat\n"
         "\n"
         "totals:\n"
         "  files: 1 (512 bytes), 0 with a count, 1 without\n"
         "  counts: 0, 0 whose file is gone, 0 outside (0 missing), 0 with the pending deletion mark\n"
         "  in flight, younger than 5m00s: 0 without a count, 0 whose file is gone, 0 outside missing, 0 "
         "with the mark\n"
         "  session reports outstanding: 0\n"
         "result: left over: 1 file without a count\n",
         "",
         "exit 1, left over; counted:; uncounted: abc_1700000000.dat/512B; gone:; outside:; "
         "totals 1 512 0 1 0 0 0 0 0 0"},
        {"a directory in place of the count file",
         [](Layout& l) {
             l.AddFile(l.data(), u"abc_1700000000.dat", 512);
             fs::create_directory(l.countFile());
         },
         2, "", "orv-datadir: cannot read the count file <DIR>\\unref_file.ini\n",
         "exit 2; error cannot read the count file <DIR>\\unref_file.ini"},
        {"a count file that cannot be read",
         [](Layout& l) {
             l.AddFile(l.data(), u"abc_1700000000.dat", 512);
             l.AddCount(In(l.dataDir(), u"abc_1700000000.dat"), 1);
             l.WriteCountFile();
         },
         2, "", "orv-datadir: cannot read the count file <DIR>\\unref_file.ini\n",
         "exit 2; error cannot read the count file <DIR>\\unref_file.ini", true},
        {"a missing data directory", [](Layout&) {}, 2, "",
         "orv-datadir: cannot read the data directory <DIR>\n",
         "exit 2; error cannot read the data directory <DIR>", false, true},
    };
    return rows;
}

std::string Unix(std::string text)
{
    return Replaced(std::move(text), "\r\n", "\n");
}

TEST(DataDirInspector, ReportsEachKindOfDirectoryAndChangesNothing)
{
    const std::u16string exe = orv::test::HostPath(ORV_DATADIR_EXE);
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        Layout layout;
        row.setup(layout);
        const int64_t now = SettleTimes(layout);
        const std::u16string dir = row.missingDirectory ? layout.dataDir() + u"-missing" : layout.dataDir();
        const auto expand = [&](const std::string& text) {
            std::string expanded = Replaced(text, "<DIR>", WideToUtf8(dir));
            expanded =
                Replaced(expanded, "<dir>", WideToUtf8(orv::ability::RefCountSectionOf(layout.dataDir())));
            expanded =
                Replaced(expanded, "<other>", WideToUtf8(orv::ability::RefCountSectionOf(layout.otherDir())));
            return Replaced(expanded, "<countbytes>", std::to_string(layout.countBytes()));
        };
        const orv::test::TempDir scratch;

        const Snapshot before = TakeSnapshot(layout.root());
        {
            std::unique_ptr<orv::test::UnreadableWhileHeld> block;
            if (row.unreadableCountFile) {
                block = std::make_unique<orv::test::UnreadableWhileHeld>(layout.countFile());
                ASSERT_TRUE(block->ok());
            }

            std::string out, err;
            EXPECT_EQ(RunInspector({dir}, now, out, err), row.status);
            EXPECT_EQ(out, expand(row.text));
            EXPECT_EQ(err, expand(row.error));

            std::string jsonOut, jsonErr;
            EXPECT_EQ(RunInspector({u"--json", dir}, now, jsonOut, jsonErr), row.status);
            Json::Value json;
            ASSERT_TRUE(ParseJsonText(jsonOut, json)) << jsonOut;
            EXPECT_EQ(Summary(json), expand(row.json));
            EXPECT_EQ(jsonErr, expand(row.error));

            const orv::test::ChildResult child = RunProgram(exe, {dir}, scratch.fs());
            EXPECT_EQ(child.status, row.status) << "the program itself";
            EXPECT_EQ(Unix(child.out), expand(row.text)) << "the program itself";
            EXPECT_EQ(Unix(child.err), expand(row.error)) << "the program itself";

            const orv::test::ChildResult childJson = RunProgram(exe, {u"--json", dir}, scratch.fs());
            EXPECT_EQ(childJson.status, row.status) << "the program itself";
            Json::Value parsed;
            ASSERT_TRUE(ParseJsonText(childJson.out, parsed)) << childJson.out;
            EXPECT_EQ(Summary(parsed), expand(row.json)) << "the program itself";
        }
        EXPECT_EQ(TakeSnapshot(layout.root()), before) << "the tree changed";
    }
}

// The current directory for as long as it lives.
class InDirectory {
public:
    explicit InDirectory(const fs::path& dir) : _before(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(_before); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    fs::path _before;
};

// An operator types the directory as it comes: the report must not depend on the spelling, since the
// count file's sections spell it as the module does. Among the entries, two whose names no path can
// spell: a line break that would forge a line of the report, and bytes that are no UTF-8.
TEST(DataDirInspector, EverySpellingOfTheDirectoryGivesOneReport)
{
    Layout layout;
    layout.AddFile(layout.data(), u"abc_1700000000.dat", 512);
    layout.AddFile(layout.data(), u"进程_1700000001.dat", 100);
    layout.AddFile(layout.data(), u"login_1700000003.dat", 30);
    layout.AddFile(layout.other(), u"tg_ext_1700000002.dat", 7);
    layout.AddCount(In(layout.dataDir(), u"abc_1700000000.dat"), 2);
    layout.AddCount(In(layout.dataDir(), u"进程_1700000001.dat"), 0, true);
    layout.AddCount(In(layout.dataDir(), u"gone_1700000004.dat"), 1);
    layout.AddCount(In(layout.otherDir(), u"tg_ext_1700000002.dat"), 1);
    layout.WriteCountFile();
    const int64_t now = SettleTimes(layout);
    const int64_t then = (now - kAgeMs) / 1000;
    const std::string forged = "forged.dat\nresult: consistent";
    const std::string notUtf8 = "bad\xFF\xFEname.dat";
    struct Cleanup {
        const Layout& layout;
        ~Cleanup() { orv::test::RemoveEverythingIn(layout.root()); }
    } cleanup{layout};
    if (!orv::test::MakeFileNamedByBytes(layout.data(), forged, "1234567", then) ||
        !orv::test::MakeFileNamedByBytes(layout.data(), notUtf8, "123456789", then) ||
        !orv::test::MakeDirectoryLink(layout.root(), "Link", "Data"))
        GTEST_SKIP() << "odd names and links can be made only on POSIX and under Wine";

    // The fifth spelling: rooted without a drive on Windows ("\dir\...", on the current directory's
    // drive), and on POSIX the module's backslashes for every separator.
    std::u16string rooted = layout.dataDir();
    if (rooted.size() > 2 && rooted[1] == u':') {
        rooted.erase(0, 2);
    } else {
        for (char16_t& c : rooted)
            if (c == u'/') c = u'\\';
    }
    const struct {
        const char* name;
        fs::path cwd;
        std::u16string dir;
    } spellings[] = {
        {"the module's own", layout.root(), layout.dataDir()},
        {"relative", layout.root(), u"Data"},
        {".", layout.data(), u"."},
        {"with ..", layout.root(), layout.otherDir() + u"\\..\\Data"},
        {"through a symbolic link", layout.root(), layout.root().u16string() + u"\\Link"},
        {"rooted without a drive", layout.root(), rooted},
    };
    const std::u16string exe = orv::test::HostPath(ORV_DATADIR_EXE);
    const orv::test::TempDir scratch;
    std::string text, json;
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        std::string out, err, jsonOut, jsonErr;
        {
            const InDirectory in(spelling.cwd);
            EXPECT_EQ(RunInspector({spelling.dir}, now, out, err), 1);
            EXPECT_EQ(RunInspector({u"--json", spelling.dir}, now, jsonOut, jsonErr), 1);
        }
        EXPECT_EQ(err, "");
        if (text.empty()) {
            text = out;
            json = jsonOut;
        }
        EXPECT_EQ(out, text);
        EXPECT_EQ(jsonOut, json);

        orv::test::ChildOptions options;
        options.outputDir = scratch.fs();
        options.workingDir = spelling.cwd.u16string();
        const orv::test::ChildResult child = orv::test::RunChild(exe, {orv::Utf8(spelling.dir)}, options);
        EXPECT_EQ(child.status, 1) << "the program itself";
        EXPECT_EQ(Unix(child.out), text) << "the program itself";
    }

    std::u16string resolved;
    ASSERT_TRUE(orv::platform::ResolvePath(layout.dataDir(), resolved));
    // Under Wine a name's bad bytes read as U+FFFD, which is text like any other.
    const std::string bad =
        orv::test::kNamesAreBytes ? "\"bad\\xFF\\xFEname.dat\"" : "bad\uFFFD\uFFFDname.dat";
    std::string expected =
        std::string() +
        "data directory: <DIR>\n"
        "count file: unref_file.ini, 4 sections, <countbytes> bytes, written 3d00h ago\n"
        "\n"
        "data files with a count (2):\n"
        "  count  size    age  file\n"
        "     2    512  3d00h  abc_1700000000.dat\n"
        "     0*   100  3d00h  进程_1700000001.dat\n"
        "\n"
        "files without a count (3):\n"
        "  size    age  file\n"
        "     9  3d00h  <bad>\n"
        "     7  3d00h  \"forged.dat\\nresult: consistent\"\n"
        "    30  3d00h  login_1700000003.dat\n"
        "\n"
        "counts whose file is gone (1):\n"
        "  count  section\n"
        "     1   <dir>\\gone_1700000004.dat\n"
        "\n"
        "counts for files outside the directory (1):\n"
        "  count  file    section\n"
        "     1   exists  <other>\\tg_ext_1700000002.dat\n"
        "\n"
        "* pending deletion mark: the deletion was begun and not finished\n"
        "\n"
        "totals:\n"
        "  files: 5 (658 bytes), 2 with a count, 3 without\n" +
        (orv::test::kNamesAreBytes ? "  names that are no valid text (shown escaped): 1\n" : "") +
        "  counts: 4, 1 whose file is gone, 1 outside (0 missing), 1 with the pending deletion "
        "mark\n"
        "  in flight, younger than 5m00s: 0 without a count, 0 whose file is gone, 0 outside "
        "missing, 0 with the mark\n"
        "  session reports outstanding: 4, the oldest file awaiting them 3d00h old\n"
        "result: left over: 3 files without a count, 1 count whose file is gone, 1 pending "
        "deletion mark\n";
    expected = Replaced(expected, "<DIR>", WideToUtf8(resolved));
    expected = Replaced(expected, "<dir>", WideToUtf8(orv::ability::RefCountSectionOf(layout.dataDir())));
    expected = Replaced(expected, "<other>", WideToUtf8(orv::ability::RefCountSectionOf(layout.otherDir())));
    expected = Replaced(expected, "<countbytes>", std::to_string(layout.countBytes()));
    expected = Replaced(expected, "<bad>", bad);
    EXPECT_EQ(text, expected);

    Json::Value parsed;
    ASSERT_TRUE(ParseJsonText(json, parsed)) << json;
    EXPECT_EQ(parsed["schemaVersion"].asInt(), orv::datadir::kJsonSchemaVersion);
    EXPECT_EQ(parsed["uncounted"][1]["file"].asString(), forged) << "JSON escapes the line break itself";
    EXPECT_EQ(parsed["uncounted"][0]["nameValid"].asBool(), !orv::test::kNamesAreBytes);
    EXPECT_EQ(parsed["totals"]["namesNotValid"].asInt(), orv::test::kNamesAreBytes ? 1 : 0);
}

// The JSON's member names are what programs rely on; this is their full layout once.
TEST(DataDirInspector, JsonMembers)
{
    Layout layout;
    layout.AddFile(layout.data(), u"abc_1700000000.dat", 512);
    layout.AddFile(layout.data(), u"login_1700000003.dat", 30);
    layout.AddCount(In(layout.dataDir(), u"abc_1700000000.dat"), 0, true);
    layout.AddCount(In(layout.dataDir(), u"gone_1700000004.dat"), 1);
    layout.AddCount(In(layout.otherDir(), u"tg_ext_1700000002.dat"), 1);
    layout.WriteCountFile();
    const int64_t now = SettleTimes(layout);
    std::string out, err;
    ASSERT_EQ(RunInspector({u"--json", layout.dataDir()}, now, out, err), 1);

    const std::string modified = orv::datadir::UtcTimestamp(now - kAgeMs);
    const std::string expected = std::string() +
                                 "{\n"
                                 "   \"consistent\" : false,\n"
                                 "   \"countFile\" : {\n"
                                 "      \"ageSeconds\" : 261000,\n"
                                 "      \"bytes\" : <countbytes>,\n"
                                 "      \"found\" : true,\n"
                                 "      \"name\" : \"unref_file.ini\",\n"
                                 "      \"sections\" : 3\n"
                                 "   },\n"
                                 "   \"counted\" : [\n"
                                 "      {\n"
                                 "         \"ageSeconds\" : 261000,\n"
                                 "         \"count\" : 0,\n"
                                 "         \"directory\" : false,\n"
                                 "         \"file\" : \"abc_1700000000.dat\",\n"
                                 "         \"inFlight\" : false,\n"
                                 "         \"modified\" : \"<modified>\",\n"
                                 "         \"nameValid\" : true,\n"
                                 "         \"pendingDeletion\" : true,\n"
                                 "         \"section\" : \"<dir>\\\\abc_1700000000.dat\",\n"
                                 "         \"size\" : 512\n"
                                 "      }\n"
                                 "   ],\n"
                                 "   \"directory\" : \"<DIR>\",\n"
                                 "   \"exitStatus\" : 1,\n"
                                 "   \"gone\" : [\n"
                                 "      {\n"
                                 "         \"count\" : 1,\n"
                                 "         \"inFlight\" : false,\n"
                                 "         \"pendingDeletion\" : false,\n"
                                 "         \"section\" : \"<dir>\\\\gone_1700000004.dat\"\n"
                                 "      }\n"
                                 "   ],\n"
                                 "   \"goneInFlight\" : [],\n"
                                 "   \"minAgeSeconds\" : 300,\n"
                                 "   \"outside\" : [\n"
                                 "      {\n"
                                 "         \"count\" : 1,\n"
                                 "         \"exists\" : false,\n"
                                 "         \"inFlight\" : false,\n"
                                 "         \"pendingDeletion\" : false,\n"
                                 "         \"section\" : \"<other>\\\\tg_ext_1700000002.dat\"\n"
                                 "      }\n"
                                 "   ],\n"
                                 "   \"schemaVersion\" : 2,\n"
                                 "   \"totals\" : {\n"
                                 "      \"bytes\" : 542,\n"
                                 "      \"counted\" : 1,\n"
                                 "      \"files\" : 2,\n"
                                 "      \"gone\" : 1,\n"
                                 "      \"goneInFlight\" : 0,\n"
                                 "      \"namesNotValid\" : 0,\n"
                                 "      \"oldestOutstandingAgeSeconds\" : null,\n"
                                 "      \"outside\" : 1,\n"
                                 "      \"outsideMissing\" : 1,\n"
                                 "      \"outsideMissingInFlight\" : 0,\n"
                                 "      \"pendingMarks\" : 1,\n"
                                 "      \"pendingMarksInFlight\" : 0,\n"
                                 "      \"reportsOutstanding\" : 2,\n"
                                 "      \"sections\" : 3,\n"
                                 "      \"uncounted\" : 1,\n"
                                 "      \"uncountedInFlight\" : 0\n"
                                 "   },\n"
                                 "   \"uncounted\" : [\n"
                                 "      {\n"
                                 "         \"ageSeconds\" : 261000,\n"
                                 "         \"directory\" : false,\n"
                                 "         \"file\" : \"login_1700000003.dat\",\n"
                                 "         \"inFlight\" : false,\n"
                                 "         \"modified\" : \"<modified>\",\n"
                                 "         \"nameValid\" : true,\n"
                                 "         \"size\" : 30\n"
                                 "      }\n"
                                 "   ],\n"
                                 "   \"uncountedInFlight\" : []\n"
                                 "}\n";
    const auto escaped = [](const std::u16string& text) { return Replaced(WideToUtf8(text), "\\", "\\\\"); };
    std::string want = Replaced(expected, "<countbytes>", std::to_string(layout.countBytes()));
    want = Replaced(want, "<modified>", modified);
    want = Replaced(want, "<DIR>", escaped(layout.dataDir()));
    want = Replaced(want, "<dir>", escaped(orv::ability::RefCountSectionOf(layout.dataDir())));
    want = Replaced(want, "<other>", escaped(orv::ability::RefCountSectionOf(layout.otherDir())));
    EXPECT_EQ(out, want);
}

// While the module runs it holds the count file (Windows: no other writer, readers welcome); the
// inspector reads it all the same and leaves the store able to go on.
TEST(DataDirInspector, ReadsTheCountFileWhileTheModuleHoldsIt)
{
    Layout layout;
    layout.AddFile(layout.data(), u"abc_1700000000.dat", 512);
    const std::u16string file = In(layout.dataDir(), u"abc_1700000000.dat");
    const std::shared_ptr<orv::countstore::CountStore> store =
        orv::countstore::CountStore::ForFile(In(layout.dataDir(), u"unref_file.ini"));
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->Set(orv::ability::RefCountSectionOf(file), 2));

    const orv::datadir::Inspection inspection =
        orv::datadir::InspectDataDirectory(layout.dataDir(), orv::datadir::CurrentTimeMs());
    ASSERT_TRUE(inspection.report.has_value()) << inspection.error;
    EXPECT_EQ(inspection.exitStatus, 0);
    ASSERT_EQ(inspection.report->counted.size(), 1u);
    EXPECT_EQ(inspection.report->counted[0].count->count, 2);

    EXPECT_TRUE(store->Set(orv::ability::RefCountSectionOf(file), 1)) << "the store lost its file";
    EXPECT_EQ(store->Count(orv::ability::RefCountSectionOf(file)), 1);
}

// --clean on a directory that a killed process left: what is left over and old enough is resolved, through
// the count store; what has a count above 0, what is young and what lies elsewhere is never touched.
// --dry-run first changes nothing at all.
TEST(DataDirInspector, CleanResolvesOldLeftoversAndNothingElse)
{
    Layout layout;
    const std::u16string data = layout.dataDir();
    layout.AddFile(layout.data(), u"counted_1700000000.dat", 10);  // a session still owes a report
    layout.AddCount(In(data, u"counted_1700000000.dat"), 2);
    layout.AddFile(layout.data(), u"lost_1700000001.dat", 10);  // written, never counted
    layout.AddFile(layout.data(), u"marked_1700000002.dat", 10);  // counted to 0, deletion begun
    layout.AddCount(In(data, u"marked_1700000002.dat"), 0, true);
    layout.AddCount(In(data, u"gone_1700000003.dat"), 0);  // its file gone, the count left at 0
    layout.AddCount(In(data, u"owed_1700000004.dat"), 1);  // its file gone, a report still owed
    layout.AddFile(layout.other(), u"elsewhere.dat", 10);
    layout.AddCount(In(layout.otherDir(), u"elsewhere.dat"), 0);
    layout.WriteCountFile();
    const int64_t now = SettleTimes(layout);
    layout.AddFile(layout.data(), u"young_1700000005.dat", 10);  // in flight: just written

    const Snapshot before = TakeSnapshot(layout.root());
    std::string out;
    std::string err;
    EXPECT_EQ(RunInspector({u"--clean", u"--dry-run", data}, now, out, err), 1) << err;
    EXPECT_EQ(TakeSnapshot(layout.root()), before) << "a dry run changes nothing";
    for (const char* planned :
         {"would delete data file without a count: lost_1700000001.dat",
          "would remove count whose file is gone: ", "would finish the deletion of: marked_1700000002.dat",
          "dry run: nothing was changed"})
        EXPECT_NE(out.find(planned), std::string::npos) << planned << "\n" << out;

    out.clear();
    err.clear();
    // Left over afterwards: the count that a report is still owed.
    EXPECT_EQ(RunInspector({u"--clean", data}, now, out, err), 1) << err << out;
    EXPECT_NE(
        out.find(
            "cleaned: 1 data files deleted, 1 counts removed, 1 marked deletions finished, 0 steps failed"),
        std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(layout.data() / "counted_1700000000.dat"));
    EXPECT_FALSE(fs::exists(layout.data() / "lost_1700000001.dat"));
    EXPECT_FALSE(fs::exists(layout.data() / "marked_1700000002.dat"));
    EXPECT_TRUE(fs::exists(layout.data() / "young_1700000005.dat"));
    EXPECT_TRUE(fs::exists(layout.other() / "elsewhere.dat"));
    const std::shared_ptr<orv::countstore::CountStore> store =
        orv::countstore::CountStore::ForFile(In(data, u"unref_file.ini"));
    ASSERT_TRUE(store->Load());
    auto countOf = [&](const std::u16string& path) {
        return store->Count(orv::ability::RefCountSectionOf(path));
    };
    EXPECT_EQ(countOf(In(data, u"counted_1700000000.dat")), 2);
    EXPECT_EQ(countOf(In(data, u"marked_1700000002.dat")), std::nullopt);
    EXPECT_EQ(countOf(In(data, u"gone_1700000003.dat")), std::nullopt);
    EXPECT_EQ(countOf(In(data, u"owed_1700000004.dat")), 1);
    EXPECT_EQ(countOf(In(layout.otherDir(), u"elsewhere.dat")), 0)
        << "a count elsewhere is not the directory's";
    EXPECT_NE(out.find("counts whose file is gone (1)"), std::string::npos) << out;

    EXPECT_EQ(RunInspector({u"--dry-run", data}, now, out, err), 2) << "--dry-run goes with --clean";
}

// Count sections are lower-cased paths; the file elsewhere is found whatever case its folders have.
TEST(DataDirInspector, FindsFilesElsewhereWhateverTheirCase)
{
    orv::test::TempDir root;
    fs::create_directories(root.fs() / "Other" / "Sub");
    orv::test::WriteFileBytes(root.fs() / "Other" / "Sub" / "Tg_Ext_1.DAT", "x");
    const std::u16string lowered = orv::ability::RefCountSectionOf(root.wide());
    const struct {
        std::u16string path;
        bool exists;
    } cases[] = {
        {root.wide() + u"\\Other\\Sub\\Tg_Ext_1.DAT", true}, {lowered + u"\\other\\sub\\tg_ext_1.dat", true},
        {lowered + u"/other//sub/tg_ext_1.dat", true},       {lowered + u"\\other\\sub\\tg_ext_2.dat", false},
        {lowered + u"\\other\\gone\\tg_ext_1.dat", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orv::datadir::PathExistsFoldingCase(c.path), c.exists) << WideToUtf8(c.path);
    }
}

TEST(DataDirInspector, Arguments)
{
    orv::test::TempDir root;
    const struct {
        const char* name;
        std::vector<std::u16string> args;
        int status;
        const char* outStart;
        const char* errStart;
    } cases[] = {
        {"help",
         {u"--help"},
         0,
         "usage: orv-datadir [--json] [--min-age SECONDS] [--clean [--dry-run]] [DIR]\n",
         ""},
        {"a minimum age", {u"--min-age", u"0", root.wide()}, 0, "data directory: ", ""},
        {"a minimum age after =", {u"--min-age=60", root.wide()}, 0, "data directory: ", ""},
        {"a minimum age that is no number",
         {u"--min-age", u"5m", root.wide()},
         2,
         "",
         "orv-datadir: --min-age needs a number of seconds, not '5m'\n"},
        {"a negative minimum age", {u"--min-age=-1", root.wide()}, 2, "", "orv-datadir: --min-age needs"},
        {"a minimum age without its number",
         {root.wide(), u"--min-age"},
         2,
         "",
         "orv-datadir: --min-age needs"},
        {"an unknown option",
         {u"--all", root.wide()},
         2,
         "",
         "orv-datadir: unexpected argument '--all'\nusage:"},
        {"two directories", {root.wide(), root.wide()}, 2, "", "orv-datadir: unexpected argument"},
        {"an empty directory name", {u""}, 2, "", "orv-datadir: unexpected argument ''\n"},
        {"a directory after --", {u"--json", u"--", root.wide()}, 0, "{\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, err;
        EXPECT_EQ(RunInspector(c.args, 0, out, err), c.status);
        EXPECT_EQ(out.rfind(c.outStart, 0), 0u) << out;
        EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << err;
    }
    const orv::test::ChildResult child =
        RunProgram(orv::test::HostPath(ORV_DATADIR_EXE), {u"--all"}, root.fs());
    EXPECT_EQ(child.status, 2) << "the program itself";
}

// --version is the program's (main.cpp): anywhere before "--", and after it a directory's name.
TEST(DataDirInspector, VersionNamesTheSourceRevision)
{
    orv::test::TempDir root;
    const std::string version = "orv-datadir " ORV_VERSION_TEXT "+" ORV_SOURCE_REVISION "\n";
    const struct {
        const char* name;
        std::vector<std::u16string> args;
        int status;
        std::string out;
    } cases[] = {
        {"alone", {u"--version"}, 0, version},
        {"after other arguments", {u"--json", root.wide(), u"--version"}, 0, version},
        {"after --, a directory's name", {u"--", u"--version"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const orv::test::ChildResult child =
            RunProgram(orv::test::HostPath(ORV_DATADIR_EXE), c.args, root.fs());
        std::string out = child.out;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_EQ(child.status, c.status);
        EXPECT_EQ(out, c.out);
    }
}

// Windows reads the program's arguments as wide text: a directory whose name code page 936 cannot hold
// (Thai, and a character beyond the BMP) is found, which the ANSI argument vector would turn into "?".
TEST(DataDirInspector, TheProgramTakesNamesBeyondTheAnsiCodePage)
{
    orv::test::TempDir root;
    const std::u16string dir = root.wide(u"ข้อมูล-\U0001F600");
    fs::create_directory(fs::path(dir));
    orv::test::WriteFileBytes(fs::path(dir) / "abc_1700000000.dat", "x");
    const orv::test::ChildResult child =
        RunProgram(orv::test::HostPath(ORV_DATADIR_EXE), {u"--min-age", u"0", dir}, root.fs());
    EXPECT_EQ(child.status, 1) << child.err;
    std::u16string resolved;
    ASSERT_TRUE(orv::platform::ResolvePath(dir, resolved));
    EXPECT_EQ(Unix(child.out).rfind("data directory: " + WideToUtf8(resolved) + "\n", 0), 0u) << child.out;
    EXPECT_NE(child.out.find("abc_1700000000.dat"), std::string::npos) << child.out;
}

TEST(DataDirInspector, WithoutDirReadsTheInstallsDataDirectory)
{
    orv::test::InstallTree tree;
    const fs::path data = tree.fs() / "RVEng" / "CollectInfo" / "data";
    fs::create_directories(data);
    orv::test::WriteFileBytes(data / "abc_1700000000.dat", "x");

    // The file is new: only without a minimum age is it left over.
    std::string out, err;
    EXPECT_EQ(RunInspector({u"--min-age", u"0"}, orv::datadir::CurrentTimeMs(), out, err), 1);
    std::u16string resolved;
    ASSERT_TRUE(orv::platform::ResolvePath(tree.dir() + u"\\RVEng\\CollectInfo\\data", resolved));
    const std::string first = "data directory: " + WideToUtf8(resolved) + "\n";
    EXPECT_EQ(out.substr(0, first.size()), first);
    EXPECT_NE(out.find("abc_1700000000.dat"), std::string::npos) << out;

    orv::test::RemoveInstallDirValue();
    out.clear();
    err.clear();
    EXPECT_EQ(RunInspector({}, 0, out, err), 2);
    EXPECT_EQ(err, "orv-datadir: no DIR given and no install directory in the registry\n");
    tree.Activate();
}

}  // namespace
