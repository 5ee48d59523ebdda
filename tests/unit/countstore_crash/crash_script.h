// The scripted work of the crash test, shared by the test and its child program: announcements and
// completions of data files, carried out on the count store the way the ability carries them out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::countstore {
class CountStore;
}

namespace orv::test::crash {

// The child's exit code when the test's hook ended it.
inline constexpr int kKilledExit = 86;
// What the child reads from its working directory: the data directory (UTF-8), and where it writes the
// step texts, one line each, as the steps return.
inline constexpr char kDataDirFile[] = "data-dir";
inline constexpr char kProgressFile[] = "progress";
// The line the child's hook writes before it ends the process: "killed at " and the operation.
inline constexpr char kKilledPrefix[] = "killed at ";

enum class Start {
    kNearCompaction,  // a file in the store's form whose removed sections come to just under the
    // threshold of a compaction: the first removal of the script compacts
    kEditedFile,  // a file an editor or another writer left, which loading compacts
    kProfileFile,  // the counts as the profile functions write them (what an older version left),
    // which loading compacts
};

struct Op {
    bool announce = false;  // true: write the data file and count it; false: one session completes it
    std::u16string file;  // its name in the data directory
    int32_t sessions = 0;  // an announcement's count
};

struct Scenario {
    const char* name;
    Start start;
    std::vector<std::pair<std::u16string, int32_t>> initial;  // the counts (and data files) at the start
    std::vector<Op> ops;
};

const std::vector<Scenario>& Scenarios();
const Scenario* FindScenario(const std::string& name);

// Where the script's work goes: the count store, or the test's model of what the file should read.
class Target {
public:
    virtual ~Target() = default;
    virtual std::optional<int32_t> Count(const std::u16string& section) = 0;
    virtual bool Set(const std::u16string& section, int32_t count) = 0;
    virtual bool MarkPendingDeletion(const std::u16string& section, int32_t count) = 0;
    virtual bool FinishDeletion(const std::u16string& section) = 0;
    virtual bool WriteDataFile(const std::u16string& name) = 0;
    virtual void DeleteDataFile(const std::u16string& name) = 0;
};

struct Step {
    std::string text;  // UTF-8, e.g. "set a.dat 2"
    size_t op = 0;  // the index of its Op
    bool changesCount = false;  // the step of its Op that changes the count (a set or a mark)
};

// The section of data file `name` in `dataDir`, as the ability names it.
std::u16string SectionOf(const std::u16string& dataDir, const std::u16string& name);
std::string Utf8Of(const std::u16string& text);

// Carries out scenario.ops[from...] on `target` as the ability does: an announcement writes the data
// file and sets its count; a completion reads the count and sets it one lower, or below 1 marks it,
// deletes the data file and finishes the deletion. `returned` is called after each step returns. False
// at the first change that `target` refuses.
bool Run(const Scenario& scenario, size_t from, const std::u16string& dataDir, Target& target,
         const std::function<void(const Step&)>& returned);

// The count store with the data directory: the child's target, and the target of a restarted store.
class StoreTarget : public Target {
public:
    StoreTarget(orv::countstore::CountStore& store, std::u16string dataDir)
        : _store(store), _dataDir(std::move(dataDir))
    { }
    std::optional<int32_t> Count(const std::u16string& section) override;
    bool Set(const std::u16string& section, int32_t count) override;
    bool MarkPendingDeletion(const std::u16string& section, int32_t count) override;
    bool FinishDeletion(const std::u16string& section) override;
    bool WriteDataFile(const std::u16string& name) override;
    void DeleteDataFile(const std::u16string& name) override;

private:
    orv::countstore::CountStore& _store;
    std::u16string _dataDir;
};

}  // namespace orv::test::crash
