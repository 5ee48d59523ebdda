// The crash test's child: runs one scenario on the count store of the data directory named in its
// working directory, writes each step's text to the progress file as the step returns, and ends itself
// at the k-th file operation that asks the fault hook (the store's, and the script's own writes and
// deletions of data files), before that operation runs.
//
//     countstore_crash_child SCENARIO K
//
// Exit codes: 0 the scenario ran to its end before the k-th operation, kKilledExit ended at it, 1 a
// change was refused, 2 bad arguments or set-up.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "countstore/count_store.h"
#include "ability/data_file_rules.h"
#include "platform/fault_hook.h"
#include "tests/unit/countstore_crash/crash_script.h"

namespace {

using orv::platform::FileOp;
namespace crash = orv::test::crash;

std::FILE* g_progress = nullptr;
unsigned long g_killAt = 0;
unsigned long g_seen = 0;

const char* NameOf(FileOp op)
{
    switch (op) {
        case FileOp::kOpen: return "open";
        case FileOp::kWrite: return "write";
        case FileOp::kFlush: return "flush";
        case FileOp::kTruncate: return "truncate";
        case FileOp::kRename: return "rename";
        case FileOp::kDelete: return "delete";
    }
    return "?";
}

void Record(const std::string& line)
{
    std::fputs((line + "\n").c_str(), g_progress);
    std::fflush(g_progress);
}

// Nothing after this point runs: no destructor, no buffer flush, no exit handler, as when the process
// is killed.
uint32_t EndAtChosenPoint(FileOp op, const std::u16string&)
{
    if (++g_seen == g_killAt) {
        Record(std::string(crash::kKilledPrefix) + NameOf(op));
        std::_Exit(crash::kKilledExit);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const crash::Scenario* scenario = crash::FindScenario(argv[1]);
    char* end = nullptr;
    g_killAt = std::strtoul(argv[2], &end, 10);
    if (scenario == nullptr || *end != 0 || g_killAt == 0) return 2;

    std::ifstream in(crash::kDataDirFile, std::ios::binary);
    const std::string dataDirUtf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (dataDirUtf8.empty()) return 2;
    const std::u16string dataDir = std::filesystem::u8path(dataDirUtf8).u16string();
    g_progress = std::fopen(crash::kProgressFile, "ab");
    if (g_progress == nullptr) return 2;

    orv::platform::SetFileOpHook(&EndAtChosenPoint);
    const std::shared_ptr<orv::countstore::CountStore> store =
        orv::countstore::CountStore::ForFile(dataDir + u"\\" + orv::countstore::kRefCountFileName);
    if (store == nullptr) return 2;
    crash::StoreTarget target(*store, dataDir);
    auto returned = [](const crash::Step& step) { Record(step.text); };
    return crash::Run(*scenario, 0, dataDir, target, returned) ? 0 : 1;
}
