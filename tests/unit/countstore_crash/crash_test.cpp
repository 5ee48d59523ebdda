// A process changing counts is ended at each file operation in turn: the count store's, and its own
// writes and deletions of data files (the child program's fault hook ends it before the k-th operation
// runs, for k = 1, 2, ... until the scenario completes first). After each end the profile functions (on
// Windows the real GetPrivateProfileStringW) read from the count file exactly the counts of the steps
// that had returned, or those plus the step in flight, and no other section; the data directory holds
// the files of the returned steps. Then a store that starts afresh, as the ability's Init does,
// finishes the interrupted deletions, leaves none of its temporary files, and carries the scenario on to
// the state an uninterrupted run reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "countstore/count_store.h"
#include "ability/data_file_rules.h"
#include "platform/profile.h"
#include "support/files.h"
#include "tests/common/child_process.h"
#include "tests/common/install_tree.h"
#include "tests/common/temp_dir.h"
#include "tests/unit/countstore_crash/crash_script.h"

namespace {

namespace crash = orv::test::crash;
using orv::countstore::CountStore;
using orv::test::TempDir;

// The store compacts once removed sections make up 64 KiB and half the file.
constexpr uint64_t kCompactionBlank = 64 * 1024;
// Far more than any scenario has; only a child that never completes reaches it.
constexpr unsigned long kMaxPoints = 400;

// What the count file should read and what the data directory should hold.
struct State {
    struct Section {
        int32_t value = 0;
        bool pending = false;  // marked for deletion; the profile functions read the value alone
    };
    std::map<std::u16string, Section> counts;  // by section
    std::set<std::u16string> files;  // data files by name
};

using Readings = std::map<std::u16string, std::u16string>;  // section (ASCII folded) -> count as read

Readings ReadingsOf(const State& state)
{
    Readings readings;
    for (const auto& [section, count] : state.counts) {
        const std::string value = std::to_string(count.value);
        readings[section] = std::u16string(value.begin(), value.end());
    }
    return readings;
}

class ModelTarget : public crash::Target {
public:
    explicit ModelTarget(State& state) : _state(state) { }
    std::optional<int32_t> Count(const std::u16string& section) override
    {
        const auto it = _state.counts.find(section);
        return it == _state.counts.end() ? std::nullopt : std::optional<int32_t>(it->second.value);
    }
    bool Set(const std::u16string& section, int32_t count) override
    {
        _state.counts[section] = State::Section{count, false};
        return true;
    }
    bool MarkPendingDeletion(const std::u16string& section, int32_t count) override
    {
        _state.counts[section] = State::Section{count, true};
        return true;
    }
    bool FinishDeletion(const std::u16string& section) override
    {
        const auto it = _state.counts.find(section);
        if (it != _state.counts.end() && it->second.pending) {
            if (it->second.value == 0)
                _state.counts.erase(it);
            else
                it->second.pending = false;
        }
        return true;
    }
    bool WriteDataFile(const std::u16string& name) override
    {
        _state.files.insert(name);
        return true;
    }
    void DeleteDataFile(const std::u16string& name) override { _state.files.erase(name); }

private:
    State& _state;
};

// The scenario carried out on the model.
struct Expected {
    std::vector<crash::Step> steps;
    std::vector<State> states;  // states[i]: after the first i steps
    std::vector<size_t> firstStepOfOp;  // each op's first step, then the number of steps
};

Expected Expect(const crash::Scenario& scenario, const std::u16string& dataDir)
{
    Expected expected;
    State state;
    for (const auto& [file, count] : scenario.initial) {
        state.counts[crash::SectionOf(dataDir, file)] = State::Section{count, false};
        state.files.insert(file);
    }
    expected.states.push_back(state);
    ModelTarget model(state);
    crash::Run(scenario, 0, dataDir, model, [&](const crash::Step& step) {
        while (expected.firstStepOfOp.size() <= step.op)
            expected.firstStepOfOp.push_back(expected.steps.size());
        expected.steps.push_back(step);
        expected.states.push_back(state);
    });
    expected.firstStepOfOp.push_back(expected.steps.size());
    return expected;
}

// What a restart's FinishPendingDeletions should make of `state`.
State AfterRestart(State state, const std::u16string& dataDir)
{
    for (auto it = state.counts.begin(); it != state.counts.end();) {
        if (!it->second.pending) {
            ++it;
            continue;
        }
        for (auto file = state.files.begin(); file != state.files.end();)
            file = crash::SectionOf(dataDir, *file) == it->first ? state.files.erase(file) : std::next(file);
        it->second.pending = false;
        it = it->second.value == 0 ? state.counts.erase(it) : std::next(it);
    }
    return state;
}

// Every section the profile functions list, with its count as they read it.
Readings ReadCounts(const std::u16string& file)
{
    Readings readings;
    std::u16string names(1 << 16, u'\0');
    const uint32_t length = orv::platform::ReadIniString(file, nullptr, nullptr, u"", names.data(),
                                                         static_cast<uint32_t>(names.size()));
    EXPECT_LT(length + 2, names.size()) << "the list of sections was cut";
    names.resize(length);
    for (size_t begin = 0; begin < names.size();) {
        size_t end = names.find(u'\0', begin);
        if (end == std::u16string::npos) end = names.size();
        const std::u16string name = names.substr(begin, end - begin);
        char16_t value[64] = {};
        orv::platform::ReadIniString(file, name.c_str(), u"count", u"(no count)", value, 64);
        readings.emplace(orv::ability::RefCountSectionOf(name), value);  // the first of a name wins
        begin = end + 1;
    }
    return readings;
}

std::string Describe(const Readings& readings)
{
    std::string text;
    for (const auto& [section, count] : readings)
        text += "[" + crash::Utf8Of(section) + "] count=" + crash::Utf8Of(count) + "; ";
    return text.empty() ? "(no sections)" : text;
}

struct Listing {
    std::set<std::u16string> files;
    std::vector<std::u16string> temporaries;  // the store's own, ".unref_file.ini.*.tmp"
};

Listing ListDataDir(const std::filesystem::path& dir)
{
    const std::u16string prefix = u"." + std::u16string(orv::countstore::kRefCountFileName) + u".";
    const std::u16string suffix = u".tmp";
    Listing listing;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::u16string name = entry.path().filename().u16string();
        if (name == orv::countstore::kRefCountFileName) continue;
        if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            listing.temporaries.push_back(name);
        else
            listing.files.insert(name);
    }
    return listing;
}

std::string DescribeFiles(const std::set<std::u16string>& files)
{
    std::string text;
    for (const std::u16string& file : files)
        text += crash::Utf8Of(file) + " ";
    return text.empty() ? "(none)" : text;
}

std::string Utf16Le(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string AsciiUpper(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    return text;
}

// What an editor or another writer may leave, the counts of the edited-file scenario: UTF-16 with its
// byte-order mark, the profile functions' own narrow "count=2", blank lines, blanks around names and
// "=", names and keys in other cases, a later copy of a section (which no reader sees), a line ending
// in LF only and a last line without a line break.
std::string EditedFile(const std::u16string& dataDir)
{
    const std::u16string text = u"\r\n"
                                u"[" +
                                AsciiUpper(dataDir) +
                                u"\\A_1.DAT]\r\n"
                                u"count=2\r\n"
                                u"\r\n"
                                u"  [ " +
                                dataDir +
                                u"\\\u8FDB\u7A0B_2.dat ]  \r\n"
                                u"  COUNT = 1 \r\n"
                                u"note=kept\r\n"
                                u"\r\n\r\n"
                                u"[" +
                                dataDir +
                                u"\\a_1.dat]\r\n"
                                u"count=9\r\n"
                                u"[" +
                                dataDir +
                                u"\\B_3.dat]\n"
                                u"Count=3";
    return Utf16Le(text);
}

// A count file of the store's own making whose removed sections come to one byte short of the
// compaction threshold: the next removal compacts it. Every filler is set before any is removed, so that
// none takes the place another left.
void MakeNearCompactionFile(std::string& bytes)
{
    constexpr uint64_t kLongFiller = 2000;
    constexpr uint64_t kShortName = 100;
    TempDir dir;
    const std::u16string path = dir.wide(orv::countstore::kRefCountFileName);
    std::shared_ptr<CountStore> store = CountStore::ForFile(path);
    ASSERT_NE(store, nullptr);
    const uint64_t target = kCompactionBlank - 1;
    // A section's bytes beyond its name.
    const uint64_t overhead = orv::countstore::SectionText("", 1, false).size();
    std::vector<std::u16string> names;
    std::vector<uint64_t> sizes;
    for (uint64_t planned = 0; planned < target;) {
        const uint64_t remaining = target - planned;
        // What is left after this one must still make a filler with a name of some length.
        uint64_t size = std::min(remaining, kLongFiller);
        if (remaining > size && remaining - size < overhead + kShortName)
            size = remaining - overhead - kShortName;
        const std::string digits = std::to_string(names.size());
        const uint64_t nameLength = size - overhead;
        std::u16string name = u"c:\\filler\\" + std::u16string(digits.begin(), digits.end()) + u"_";
        ASSERT_GE(nameLength, name.size()) << "filler " << names.size();
        name.append(static_cast<size_t>(nameLength) - name.size(), u'x');
        names.push_back(name);
        sizes.push_back(size);
        planned += size;
    }
    for (const std::u16string& name : names)
        ASSERT_TRUE(store->Set(name, 1));
    for (size_t n = 0; n < names.size(); ++n) {
        const uint64_t blank = store->figures().blankBytes;
        ASSERT_TRUE(store->Remove(names[n])) << "filler " << n;
        ASSERT_EQ(store->figures().blankBytes - blank, sizes[n]) << "filler " << n;
    }
    EXPECT_EQ(store->figures().blankBytes, target);
    EXPECT_EQ(store->figures().compactions, 0u);
    EXPECT_EQ(store->figures().liveSections, 0u);
    store.reset();
    EXPECT_TRUE(ReadCounts(path).empty());
    bytes = orv::test::ReadFileBytes(dir.fs() / orv::countstore::kRefCountFileName);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Tally {
    unsigned long points = 0;
    std::map<std::string, unsigned> byOperation;
    unsigned leftTemporaries = 0;  // ends that left a temporary file for the restart to remove
    unsigned deletedAtRestart = 0;  // restarts that deleted a data file whose count had reached 0
    unsigned redone = 0;  // ends whose step in flight had not reached the file
};

// One end at the k-th operation, the checks after it, the restart and the rest of the scenario.
// `completed`: the scenario ran to its end first.
void EndAndRestart(const crash::Scenario& scenario, unsigned long k, const std::string& nearCompaction,
                   Tally& tally, bool& completed)
{
    completed = false;
    TempDir trial;
    const std::filesystem::path dataFs = trial.fs() / "data";
    std::filesystem::create_directory(dataFs);
    const std::u16string dataDir = dataFs.u16string();
    const std::u16string countFile = dataDir + u"\\" + orv::countstore::kRefCountFileName;
    const Expected expected = Expect(scenario, dataDir);
    const State& last = expected.states.back();

    orv::test::WriteFileBytes(trial.fs() / crash::kDataDirFile, dataFs.u8string());
    switch (scenario.start) {
        case crash::Start::kNearCompaction:
            orv::test::WriteFileBytes(dataFs / orv::countstore::kRefCountFileName, nearCompaction);
            break;
        case crash::Start::kEditedFile:
            orv::test::WriteFileBytes(dataFs / orv::countstore::kRefCountFileName, EditedFile(dataDir));
            break;
        case crash::Start::kProfileFile:
            for (const auto& [file, count] : scenario.initial) {
                const std::string number = std::to_string(count);
                const std::u16string value(number.begin(), number.end());
                const std::u16string section = crash::SectionOf(dataDir, file);
                ASSERT_TRUE(
                    orv::platform::WriteIniString(countFile, section.c_str(), u"count", value.c_str()));
            }
            break;
    }
    for (const auto& [file, count] : scenario.initial)
        orv::test::WriteFileBytes(dataFs / file, "record " + crash::Utf8Of(file));
    ASSERT_EQ(Describe(ReadCounts(countFile)), Describe(ReadingsOf(expected.states[0]))) << "the start file";

    orv::test::ChildOptions inTrial;
    inTrial.workingDir = trial.wide();
    const int code =
        orv::test::RunChild(orv::test::HostPath(ORV_CRASH_CHILD), {scenario.name, std::to_string(k)}, inTrial)
            .status;
    std::vector<std::string> lines = Lines(orv::test::ReadFileBytes(trial.fs() / crash::kProgressFile));
    if (code == 0) {
        completed = true;
        ASSERT_EQ(lines.size(), expected.steps.size()) << "the uninterrupted run";
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], expected.steps[i].text) << "step " << i;
        EXPECT_EQ(Describe(ReadCounts(countFile)), Describe(ReadingsOf(last))) << "the uninterrupted run";
        const Listing listing = ListDataDir(dataFs);
        EXPECT_EQ(DescribeFiles(listing.files), DescribeFiles(last.files)) << "the uninterrupted run";
        EXPECT_TRUE(listing.temporaries.empty()) << "the uninterrupted run";
        return;
    }
    ASSERT_EQ(code, crash::kKilledExit)
        << "the child failed; its last line: " << (lines.empty() ? "" : lines.back());
    ASSERT_FALSE(lines.empty());
    const std::string killed = lines.back();
    ASSERT_EQ(killed.rfind(crash::kKilledPrefix, 0), 0u) << killed;
    const std::string operation = killed.substr(sizeof crash::kKilledPrefix - 1);
    lines.pop_back();
    const size_t returned = lines.size();
    ASSERT_LT(returned, expected.steps.size());
    SCOPED_TRACE("ended at operation " + std::to_string(k) + " (" + operation + ") after " +
                 std::to_string(returned) + " steps, in " + expected.steps[returned].text);
    for (size_t i = 0; i < returned; ++i)
        ASSERT_EQ(lines[i], expected.steps[i].text) << "step " << i;
    ++tally.points;
    ++tally.byOperation[operation];

    // The steps that returned, at most plus the one in flight: nothing lost, nothing half done.
    const Readings read = ReadCounts(countFile);
    std::vector<size_t> matches;
    for (size_t m = returned; m <= returned + 1; ++m) {
        if (read == ReadingsOf(expected.states[m])) matches.push_back(m);
    }
    ASSERT_FALSE(matches.empty()) << "read: " << Describe(read) << "\nthe returned steps: "
                                  << Describe(ReadingsOf(expected.states[returned]))
                                  << "\nwith the one in flight: "
                                  << Describe(ReadingsOf(expected.states[returned + 1]));
    const Listing ended = ListDataDir(dataFs);
    EXPECT_EQ(DescribeFiles(ended.files), DescribeFiles(expected.states[returned].files));
    if (!ended.temporaries.empty()) ++tally.leftTemporaries;

    // A restart: the first call loads the file, then the interrupted deletions are finished.
    std::shared_ptr<CountStore> store = CountStore::ForFile(countFile);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->Load());
    orv::countstore::FinishPendingDeletions(*store, dataDir,
                                            [](const std::u16string& path) { DeletePath(path); });
    const Readings restartedRead = ReadCounts(countFile);
    const Listing restarted = ListDataDir(dataFs);
    bool restartAsExpected = false;
    std::string restartExpectations;
    for (const size_t m : matches) {
        const State after = AfterRestart(expected.states[m], dataDir);
        if (restartedRead == ReadingsOf(after) && restarted.files == after.files) restartAsExpected = true;
        restartExpectations += "\n  " + Describe(ReadingsOf(after)) + " files " + DescribeFiles(after.files);
    }
    EXPECT_TRUE(restartAsExpected) << "after the restart: " << Describe(restartedRead) << " files "
                                   << DescribeFiles(restarted.files)
                                   << "\nexpected one of:" << restartExpectations;
    EXPECT_TRUE(restarted.temporaries.empty()) << crash::Utf8Of(restarted.temporaries.front());
    if (restarted.files.size() < ended.files.size()) ++tally.deletedAtRestart;

    // The operation in flight is done when its change reached the file (a deletion that the restart then
    // finished); otherwise the restarted store carries it out again from the count the file holds.
    const size_t op = expected.steps[returned].op;
    size_t change = expected.firstStepOfOp[op];
    while (!expected.steps[change].changesCount)
        ++change;
    if (returned == change) {
        ASSERT_EQ(matches.size(), 1u) << "the change in flight does not show in the file";
    }
    const bool done = returned > change || (returned == change && matches.front() == returned + 1);
    if (!done) ++tally.redone;
    const size_t resume = done ? op + 1 : op;
    crash::StoreTarget target(*store, dataDir);
    std::vector<std::string> texts;
    ASSERT_TRUE(crash::Run(scenario, resume, dataDir, target, [&](const crash::Step& step) {
        texts.push_back(step.text);
    })) << "a change after the restart was refused";
    const size_t first = expected.firstStepOfOp[resume];
    ASSERT_EQ(texts.size(), expected.steps.size() - first);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], expected.steps[first + i].text) << "step " << i << " after the restart";
    EXPECT_EQ(Describe(ReadCounts(countFile)), Describe(ReadingsOf(last))) << "at the end";
    const Listing end = ListDataDir(dataFs);
    EXPECT_EQ(DescribeFiles(end.files), DescribeFiles(last.files)) << "at the end";
    EXPECT_TRUE(end.temporaries.empty()) << "at the end";
    store.reset();
}

TEST(CountStoreCrash, EndedAtEveryFileOperationLosesNoReturnedCountAndARestartCarriesOn)
{
    std::string nearCompaction;
    MakeNearCompactionFile(nearCompaction);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(nearCompaction.empty());
    for (const crash::Scenario& scenario : crash::Scenarios()) {
        SCOPED_TRACE(scenario.name);
        Tally tally;
        for (unsigned long k = 1;; ++k) {
            ASSERT_LE(k, kMaxPoints) << "the child never ran to its end";
            bool completed = false;
            EndAndRestart(scenario, k, nearCompaction, tally, completed);
            if (HasFatalFailure()) return;
            if (completed) break;
        }
        std::string operations;
        for (const auto& [name, count] : tally.byOperation)
            operations += " " + name + " " + std::to_string(count);
        std::printf("%s: ended at %lu operations (%s ); %u left a temporary file, %u restarts deleted a data "
                    "file, %u steps in flight were carried out again\n",
                    scenario.name, tally.points, operations.c_str() + 1, tally.leftTemporaries,
                    tally.deletedAtRestart, tally.redone);
        // The ends must have reached what the scenario is there for.
        EXPECT_GE(tally.byOperation["rename"], 1u) << "no end inside the replacement of the file";
        EXPECT_GE(tally.leftTemporaries, 1u) << "no end left a temporary file";
        EXPECT_GE(tally.deletedAtRestart, 1u) << "no restart finished a deletion";
    }
}

}  // namespace
