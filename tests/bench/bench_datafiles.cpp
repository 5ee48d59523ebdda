// Cost of the ability's data-file work, each beside the floor of the plain file I/O it stands on:
//   - SendInfo of a 1 KiB record of report type 1 with one session (data file, count, announcement),
//     beside creating and writing the same 1 KiB file directly;
//   - one completion report ("unrefile" through DoOtherthing) while unref_file.ini holds 10, 1,000 or
//     10,000 sections, beside reading and rewriting a file of that size directly, and beside doing so
//     the way the POSIX profile functions write (temporary file, fsync, rename, fsync of the directory).
// The ability runs in a test install tree with the test manager, the recording host fakes and the test
// log module with recording off (it answers and counts).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/output_data.h"
#include "exports/plugin_client_export.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/common/fake_plugin_host.h"
#include "tests/common/install_tree.h"
#include "tests/common/log_capture.h"

namespace {

using orv::test::FakeHostServices;
using orv::test::InstallTree;

constexpr int32_t kRecordBytes = 1024;

std::filesystem::path FsPath(std::u16string path)
{
    for (char16_t& c : path) {
        if (c == u'\\')
            c = u'/';
    }
    return std::filesystem::path(path);
}

// A started ability with one session, made once per process.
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
    }

    std::unique_ptr<InstallTree> tree;
    FakeHostServices services;
    ITgEngClient* client = nullptr;
    IAbilityInfo* info = nullptr;
    ISendCallback* send = nullptr;
    std::u16string dataDir;
    bool ok = false;
};

Rig& TheRig()
{
    static Rig* rig = new Rig();
    return *rig;
}

// A record of report type 1, padded to exactly kRecordBytes.
std::string Record()
{
    std::string record = "{\"collect_info\":{\"report_type\":1},\"pad\":\"\"}";
    record.insert(record.size() - 2, static_cast<size_t>(kRecordBytes) - record.size(), 'p');
    return record;
}

void BM_SendInfo(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok) {
        state.SkipWithError("the ability could not be started");
        return;
    }
    const std::string record = Record();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(record.data());
    for (auto _ : state) {
        if (rig.send->SendInfo(u"bench", data, kRecordBytes) != 1) {
            state.SkipWithError("SendInfo refused the record");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kRecordBytes);
    std::error_code ec;
    state.counters["ini_bytes"] =
        static_cast<double>(std::filesystem::file_size(FsPath(rig.dataDir + u"\\unref_file.ini"), ec));
}
BENCHMARK(BM_SendInfo)->Unit(benchmark::kMicrosecond);

// The data file alone: named the same way (seconds) and written whole in binary mode.
void BM_WriteDataFileFloor(benchmark::State& state)
{
    Rig& rig = TheRig();
    const std::string record = Record();
    const std::filesystem::path dir = FsPath(rig.dataDir);
    for (auto _ : state) {
        const std::filesystem::path path = dir / ("floor_" + std::to_string(static_cast<long long>(std::time(nullptr))) + ".dat");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(record.data(), static_cast<std::streamsize>(record.size()));
        out.close();
        if (!out) {
            state.SkipWithError("cannot write the floor's file");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kRecordBytes);
}
BENCHMARK(BM_WriteDataFileFloor)->Unit(benchmark::kMicrosecond);

// unref_file.ini with `sections` sections whose counts never reach 0 during a run; the section the
// benchmark reports on is the middle one. Returns that file's path; empty when the rig failed.
std::u16string PrepareCounts(int64_t sections, std::string* iniBytes)
{
    Rig& rig = TheRig();
    std::string bytes;
    std::u16string middle;
    for (int64_t i = 0; i < sections; ++i) {
        const std::u16string path = rig.dataDir + u"\\Bench_" + AnsiToWide(std::to_string(i)) + u".dat";
        std::string section = WideToGbk(path);
        for (char& c : section) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        bytes += "[" + section + "]\r\ncount=1000000000\r\n";
        if (i == sections / 2)
            middle = path;
    }
    std::ofstream(FsPath(rig.dataDir + u"\\unref_file.ini"), std::ios::binary | std::ios::trunc) << bytes;
    if (iniBytes != nullptr)
        *iniBytes = bytes;
    return middle;
}

void BM_Completion(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok) {
        state.SkipWithError("the ability could not be started");
        return;
    }
    std::string iniBytes;
    const std::u16string path = PrepareCounts(state.range(0), &iniBytes);
    Json::Value request(Json::objectValue);
    request["funcName"] = "DoOtherthing";
    request["param"]["action"] = "unrefile";
    request["param"]["context"]["file"] = WideToGbk(path);
    const std::string text = WriteStyledJson(request);
    for (auto _ : state)
        rig.info->DoOtherthing(text.c_str(), nullptr);
    state.counters["ini_bytes"] = static_cast<double>(iniBytes.size());
}
BENCHMARK(BM_Completion)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reading a file of the same size and writing it back in place.
void BM_RewriteFloor(benchmark::State& state)
{
    Rig& rig = TheRig();
    std::string iniBytes;
    PrepareCounts(state.range(0), &iniBytes);
    const std::filesystem::path path = FsPath(rig.dataDir + u"\\floor.ini");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << iniBytes;
    for (auto _ : state) {
        const std::string bytes = ReadWhole(path);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}
BENCHMARK(BM_RewriteFloor)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same, replacing the file as the POSIX profile functions do: a temporary file flushed to the disk,
// renamed over the old one, then the directory flushed.
void BM_RewriteSyncedFloor(benchmark::State& state)
{
    Rig& rig = TheRig();
    std::string iniBytes;
    PrepareCounts(state.range(0), &iniBytes);
    const std::filesystem::path path = FsPath(rig.dataDir + u"\\floor.ini");
    const std::filesystem::path temp = FsPath(rig.dataDir + u"\\.floor.ini.tmp");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << iniBytes;
    const std::string dir = path.parent_path().string();
    for (auto _ : state) {
        const std::string bytes = ReadWhole(path);
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  fsync(fd) == 0;
        ok = (fd >= 0 && close(fd) == 0) && ok;
        ok = ok && rename(temp.c_str(), path.c_str()) == 0;
        const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
        if (!ok) {
            state.SkipWithError("cannot replace the floor's file");
            break;
        }
    }
}
BENCHMARK(BM_RewriteSyncedFloor)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
