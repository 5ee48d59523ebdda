// Cost of the ability's data-file work, each beside the floor of the plain file I/O it stands on:
//   - SendInfo of a 1 KiB record of report type 1 with one session (data file, count, announcement),
//     beside creating and writing the same 1 KiB file plus one count written in place and flushed;
//   - one completion report ("unrefile" through DoOtherthing) while unref_file.ini holds 10, 1,000 or
//     10,000 sections, beside one count written in place in a file of that size and flushed.
// Each operation and its floor alternate in the same loop (tests/bench/paired.h). The ability runs in a
// test install tree with the test manager, the recording host fakes and the test log module with
// recording off (it answers and counts).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "countstore/count_file.h"
#include "countstore/count_store.h"
#include "ability/data_file_rules.h"
#include "engine/output_data.h"
#include "exports/plugin_client_export.h"
#include "support/json.h"
#include "support/text.h"
#include "sandbox/floor_io.h"
#include "tests/bench/count_file_maker.h"
#include "tests/bench/paired.h"
#include "tests/common/fake_plugin_host.h"
#include "tests/common/install_tree.h"
#include "tests/common/log_capture.h"

namespace {

using orv::bench::Fail;
using orv::bench::Paired;
using orv::test::FakeHostServices;
using orv::test::InstallTree;

constexpr int32_t kRecordBytes = 1024;
constexpr int32_t kHighCount = 1000000000;

std::filesystem::path FsPath(std::u16string path)
{
#ifndef _WIN32
    for (char16_t& c : path) {
        if (c == u'\\') c = u'/';
    }
#endif
    return std::filesystem::path(path);
}

// A started ability with one session, made once per process, and a directory for the floors beside its
// data directory.
struct Rig {
    Rig()
    {
        const orv::test::LogCapture& capture = orv::test::LogCapture::Get();
        capture.module().SetRecording(false);
        capture.module().SetEnabled(2, true);
        capture.module().SetEnabled(5, true);
        tree = std::make_unique<InstallTree>();
        tree->Place(orv::test::ProductModule::CollectionManager,
                    orv::test::TestModulePath("manager_test/manager_test.dll"));
        services.encClient.SetAnswer("{\"count\":1}");
        CreatePluginClientObject(&client);
        ok = client != nullptr && client->Init() && client->InitFinished(&services.host);
        info = services.notifySender.Registered();
        ok = ok && info != nullptr && info->DoStart("{}", nullptr);
        send = dynamic_cast<ISendCallback*>(client);
        ok = ok && send != nullptr;
        dataDir = tree->dir() + u"\\RVEng\\CollectInfo\\data";
        floorDir = FsPath(tree->dir()) / "floor";
        std::error_code ec;
        std::filesystem::create_directories(floorDir, ec);
        ok = ok && !ec;
        // The ability's own store of its count file: this process shares it.
        counts = orv::countstore::CountStore::ForFile(dataDir + u"\\" + orv::countstore::kRefCountFileName);
        ok = ok && counts != nullptr;
    }

    std::unique_ptr<InstallTree> tree;
    FakeHostServices services;
    ITgEngClient* client = nullptr;
    IAbilityInfo* info = nullptr;
    ISendCallback* send = nullptr;
    std::u16string dataDir;
    std::filesystem::path floorDir;
    std::shared_ptr<orv::countstore::CountStore> counts;
    int64_t sections = 0;  // bench sections added to the ability's count file so far
    bool ok = false;
};

Rig& TheRig()
{
    static Rig* rig = new Rig();
    return *rig;
}

// The floor's count file: `shape`'s sections, written at its middle count.
class FloorCounts {
public:
    bool Open(const orv::bench::CountFileShape& shape)
    {
        const std::filesystem::path path = TheRig().floorDir / "floor_counts.ini";
        orv::bench::MadeCountFile made;
        _file.Close();
        if (!orv::bench::MakeCountFile(path, shape, &made)) return false;
        _field = made.middleField;
        bytes = made.bytes;
        return _file.Open(path);
    }

    bool WriteAndFlush()
    {
        std::string field = orv::countstore::CountField(--_count, false);
        field.resize(orv::countstore::kCountFieldWidth, ' ');
        return _file.WriteAt(_field, field) && _file.Flush();
    }

    uint64_t bytes = 0;

private:
    sandbox::InPlaceFile _file;
    uint64_t _field = 0;
    int32_t _count = kHighCount;
};

// A record of report type 1, padded to exactly kRecordBytes.
std::string Record()
{
    std::string record = "{\"collect_info\":{\"report_type\":1},\"pad\":\"\"}";
    record.insert(record.size() - 2, static_cast<size_t>(kRecordBytes) - record.size(), 'p');
    return record;
}

std::string CompletionRequest(const std::u16string& path)
{
    Json::Value request(Json::objectValue);
    request["funcName"] = "DoOtherthing";
    request["param"]["action"] = "unrefile";
    request["param"]["context"]["file"] = WideToGbk(path);
    return WriteStyledJson(request);
}

// The data files the ability wrote (everything in its data directory but the count file).
std::vector<std::u16string> DataFiles(const Rig& rig)
{
    std::vector<std::u16string> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(FsPath(rig.dataDir), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::u16string name = it->path().filename().u16string();
        if (name != orv::countstore::kRefCountFileName) files.push_back(rig.dataDir + u"\\" + name);
    }
    return files;
}

void BM_SendInfo(benchmark::State& state)
{
    Rig& rig = TheRig();
    FloorCounts floorCounts;
    orv::bench::CountFileShape shape;
    shape.sections = 1;
    shape.prefix = "c:\\floor\\section_";
    if (!rig.ok || !floorCounts.Open(shape)) {
        Fail(state, "the ability could not be started");
        return;
    }
    const std::string record = Record();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(record.data());
    Paired paired(state);
    int64_t floorFiles = 0;
    for (auto _ : state) {
        const std::filesystem::path floorFile =
            rig.floorDir / ("floor_" + std::to_string(++floorFiles) + ".dat");
        const auto floor = [&] {
            return sandbox::WriteNewFile(floorFile, record) && floorCounts.WriteAndFlush();
        };
        if (!paired.Pair(
                "SendInfo", [&] { return rig.send->SendInfo(u"bench", data, kRecordBytes) == 1; }, floor))
            break;
        paired.EndIteration();
        // Outside the time: the session completes the file (count to 0, deletion), the floor's goes.
        const std::vector<std::u16string> written = DataFiles(rig);
        if (written.size() != 1) {
            Fail(state, "SendInfo left " + std::to_string(written.size()) + " data files, not 1");
            break;
        }
        if (!sandbox::DeleteFileAt(floorFile)) {
            Fail(state, "cannot delete the floor's file");
            break;
        }
        rig.info->DoOtherthing(CompletionRequest(written[0]).c_str(), nullptr);
    }
    paired.Report();
    state.SetBytesProcessed(state.iterations() * kRecordBytes);
}

// unref_file.ini with at least `sections` sections whose counts never reach 0 during a run, added
// through the ability's own store (on Windows nothing else may write the file while the ability holds
// it). Returns the name of the section the benchmark counts down.
std::u16string EnsureSections(Rig& rig, int64_t sections)
{
    for (; rig.sections < sections; ++rig.sections) {
        const std::u16string path =
            rig.dataDir + u"\\Bench_" + AnsiToWide(std::to_string(rig.sections)) + u".dat";
        if (!rig.counts->Set(orv::ability::RefCountSectionOf(path), kHighCount)) return std::u16string();
    }
    return rig.dataDir + u"\\Bench_" + AnsiToWide(std::to_string(sections / 2)) + u".dat";
}

void BM_Completion(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok) {
        Fail(state, "the ability could not be started");
        return;
    }
    const std::u16string path = EnsureSections(rig, state.range(0));
    FloorCounts floorCounts;
    orv::bench::CountFileShape shape;
    shape.sections = rig.sections;
    shape.prefix = WideToGbk(orv::ability::RefCountSectionOf(rig.dataDir + u"\\bench_"));
    if (path.empty() || !floorCounts.Open(shape)) {
        Fail(state, "cannot prepare the count files");
        return;
    }
    const std::string text = CompletionRequest(path);
    const std::u16string section = orv::ability::RefCountSectionOf(path);
    Paired paired(state);
    // Google Benchmark may call this function more than once: the count goes on from where it is.
    int32_t expected = rig.counts->Count(section).value_or(0);
    for (auto _ : state) {
        if (!paired.Pair(
                "completion", [&] { return rig.info->DoOtherthing(text.c_str(), nullptr), true; },
                [&] { return floorCounts.WriteAndFlush(); }))
            break;
        paired.EndIteration();
        if (rig.counts->Count(section) != --expected) {
            Fail(state, "the completion did not count the file down");
            break;
        }
    }
    paired.Report();
    state.counters["file_kb"] = static_cast<double>(floorCounts.bytes) / 1024;
}
BENCHMARK(BM_SendInfo)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Completion)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return orv::bench::RunBenchmarks(argc, argv);
}
