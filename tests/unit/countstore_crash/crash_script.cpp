#include "tests/unit/countstore_crash/crash_script.h"

#include "countstore/count_store.h"
#include "ability/data_file_rules.h"
#include "platform/fault_hook.h"
#include "platform/utf8.h"
#include "support/files.h"

namespace orv::test::crash {
namespace {

Op Announce(std::u16string file, int32_t sessions)
{
    return Op{true, std::move(file), sessions};
}
Op Complete(std::u16string file)
{
    return Op{false, std::move(file), 0};
}

std::string Number(std::optional<int32_t> count)
{
    return count ? std::to_string(*count) : "none";
}

}  // namespace

const std::vector<Scenario>& Scenarios()
{
    static const std::vector<Scenario> scenarios = {
        // Three files in flight at once, one completed twice (its count goes below 0 and stays), a name
        // outside ASCII; the first removal compacts the file.
        {"near-compaction",
         Start::kNearCompaction,
         {},
         {Announce(u"a_1.dat", 3), Announce(u"b_2.dat", 1), Complete(u"a_1.dat"), Announce(u"c_3.dat", 2),
          Complete(u"b_2.dat"), Complete(u"b_2.dat"), Complete(u"c_3.dat"), Complete(u"a_1.dat"),
          Complete(u"c_3.dat"), Announce(u"\u8FDB\u7A0B_4.dat", 2), Complete(u"a_1.dat"),
          Complete(u"\u8FDB\u7A0B_4.dat")}},
        // A file an editor or another writer left (see the test for its bytes): the first call loads and
        // compacts it, the rest works on sections that came from it.
        {"edited-file",
         Start::kEditedFile,
         {{u"a_1.dat", 2}, {u"\u8FDB\u7A0B_2.dat", 1}, {u"b_3.dat", 3}},
         {Complete(u"\u8FDB\u7A0B_2.dat"), Complete(u"a_1.dat"), Announce(u"c_4.dat", 2),
          Complete(u"b_3.dat"), Complete(u"a_1.dat"), Complete(u"c_4.dat")}},
        // The profile functions' own file, as an older version left it; every count ends at 0.
        {"profile-file",
         Start::kProfileFile,
         {{u"a_1.dat", 2}, {u"\u6587\u4EF6_2.dat", 1}},
         {Complete(u"a_1.dat"), Announce(u"b_3.dat", 1), Complete(u"\u6587\u4EF6_2.dat"),
          Complete(u"a_1.dat"), Complete(u"b_3.dat")}},
    };
    return scenarios;
}

const Scenario* FindScenario(const std::string& name)
{
    for (const Scenario& scenario : Scenarios()) {
        if (name == scenario.name) return &scenario;
    }
    return nullptr;
}

std::u16string SectionOf(const std::u16string& dataDir, const std::u16string& name)
{
    return orv::ability::RefCountSectionOf(dataDir + u"\\" + name);
}

std::string Utf8Of(const std::u16string& text)
{
    return orv::Utf8(text);
}

bool Run(const Scenario& scenario, size_t from, const std::u16string& dataDir, Target& target,
         const std::function<void(const Step&)>& returned)
{
    for (size_t index = from; index < scenario.ops.size(); ++index) {
        const Op& op = scenario.ops[index];
        const std::u16string section = SectionOf(dataDir, op.file);
        const std::string name = Utf8Of(op.file);
        auto done = [&](std::string text, bool changesCount) {
            returned(Step{std::move(text), index, changesCount});
        };
        if (op.announce) {
            if (!target.WriteDataFile(op.file)) return false;
            done("write " + name, false);
            if (!target.Set(section, op.sessions)) return false;
            done("set " + name + " " + std::to_string(op.sessions), true);
            continue;
        }
        const std::optional<int32_t> before = target.Count(section);
        done("count " + name + " " + Number(before), false);
        const int32_t count = before.value_or(0) - 1;
        if (count >= 1) {
            if (!target.Set(section, count)) return false;
            done("set " + name + " " + std::to_string(count), true);
            continue;
        }
        if (!target.MarkPendingDeletion(section, count)) return false;
        done("mark " + name + " " + std::to_string(count), true);
        target.DeleteDataFile(op.file);
        done("delete " + name, false);
        if (!target.FinishDeletion(section)) return false;
        done("finish " + name, false);
    }
    return true;
}

std::optional<int32_t> StoreTarget::Count(const std::u16string& section)
{
    return _store.Count(section);
}

bool StoreTarget::Set(const std::u16string& section, int32_t count)
{
    return _store.Set(section, count);
}

bool StoreTarget::MarkPendingDeletion(const std::u16string& section, int32_t count)
{
    return _store.MarkPendingDeletion(section, count);
}

bool StoreTarget::FinishDeletion(const std::u16string& section)
{
    return _store.FinishDeletion(section);
}

// The data files' operations are points of the fault hook too: a process may end just before the ability
// writes or deletes a data file as well.
bool StoreTarget::WriteDataFile(const std::u16string& name)
{
    const std::u16string path = _dataDir + u"\\" + name;
    const std::string record = "record " + Utf8Of(name);
    return orv::platform::FileOpFault(orv::platform::FileOp::kWrite, path) == 0 &&
           WriteBufferToFile(path, record.data(), static_cast<int32_t>(record.size()));
}

void StoreTarget::DeleteDataFile(const std::u16string& name)
{
    const std::u16string path = _dataDir + u"\\" + name;
    if (orv::platform::FileOpFault(orv::platform::FileOp::kDelete, path) == 0) DeletePath(path);
}

}  // namespace orv::test::crash
