// Cost of a log statement: CEngLogger::Print with a typical format, at a level the log object wants and
// at one it does not, beside the floor of the platform's own wide printf (glibc swprintf, where "%ls"
// is the wide string) into a stack buffer, handed to the same log object the same way.
// The log object is the test log module with recording off: it answers and counts, nothing more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cwchar>

#include "platform/callconv.h"
#include "platform/module.h"
#include "support/logger.h"
#include "tests/common/log_capture.h"

namespace {

constexpr const char16_t* kFunction = u"OrvCollectInfoAblility::SendInfo";
constexpr const char16_t* kPath =
    u"C:\\Program Files\\Product\\RVEng\\CollectInfo\\data\\process_1700000000.dat";
constexpr const wchar_t* kFunctionW = L"OrvCollectInfoAblility::SendInfo";
constexpr const wchar_t* kPathW =
    L"C:\\Program Files\\Product\\RVEng\\CollectInfo\\data\\process_1700000000.dat";

// Caller levels 0 (received as 2, wanted) and 4 (received as 5, not wanted).
constexpr int32_t kEnabledLevel = 0;
constexpr int32_t kDisabledLevel = 4;

IEngLogObject* g_object = nullptr;

const orv::test::LogCapture& Capture()
{
    static const orv::test::LogCapture& capture = [&]() -> const orv::test::LogCapture& {
        const orv::test::LogCapture& c = orv::test::LogCapture::Get();
        c.module().SetRecording(false);
        c.module().SetEnabled(2, true);
        c.module().SetEnabled(5, false);
        return c;
    }();
    return capture;
}

// The log object the logger holds, obtained the way the logger did, for the floor.
IEngLogObject* LogObject()
{
    if (g_object == nullptr) {
        using Create = int32_t(ORV_WINAPI*)(IEngLogObject**, int32_t);
        void* module = orv::platform::LoadModule(orv::test::LogModuleIn(Capture().engLogDir()));
        auto create = reinterpret_cast<Create>(orv::platform::ModuleExport(module, "CreateObject"));
        if (create == nullptr || create(&g_object, 1) == 0) g_object = nullptr;
    }
    return g_object;
}

void Print(benchmark::State& state, int32_t level)
{
    Capture();
    CEngLogger* logger = CEngLogger::GetInstance();
    int32_t reference = 0;
    for (auto _ : state) {
        logger->Print(level, kFunction, kLogModuleName, u"%s add file %s reference %d", kFunction, kPath,
                      reference++);
    }
}

// swprintf, then the UTF-32 text narrowed to UTF-16 (the log object takes UTF-16; on Windows the
// printf output is that already), then IsLevelEnabled and WriteLog as the logger calls them.
void Floor(benchmark::State& state, int32_t mappedLevel)
{
    IEngLogObject* object = LogObject();
    if (object == nullptr) {
        state.SkipWithError("no log object");
        return;
    }
    int32_t reference = 0;
    for (auto _ : state) {
        wchar_t text[512];
        int n = std::swprintf(text, 512, L"[%ls]%ls add file %ls reference %d", kFunctionW, kFunctionW,
                              kPathW, reference++);
        char16_t line[512];
        for (int i = 0; i <= n; ++i)
            line[i] = static_cast<char16_t>(text[i]);
        if (n > 0 && object->IsLevelEnabled(mappedLevel) != 0) {
            object->WriteLog(mappedLevel, kLogModuleName, line);
        }
        benchmark::DoNotOptimize(line);
    }
}

void BM_Print_Enabled(benchmark::State& state)
{
    Print(state, kEnabledLevel);
}
void BM_Print_Disabled(benchmark::State& state)
{
    Print(state, kDisabledLevel);
}
void BM_Swprintf_Enabled(benchmark::State& state)
{
    Floor(state, CEngLogger::MapLevel(kEnabledLevel));
}
void BM_Swprintf_Disabled(benchmark::State& state)
{
    Floor(state, CEngLogger::MapLevel(kDisabledLevel));
}

BENCHMARK(BM_Print_Enabled);
BENCHMARK(BM_Swprintf_Enabled);
BENCHMARK(BM_Print_Disabled);
BENCHMARK(BM_Swprintf_Disabled);

}  // namespace

BENCHMARK_MAIN();
