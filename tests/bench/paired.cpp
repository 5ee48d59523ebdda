#include "tests/bench/paired.h"

#include <algorithm>
#include <atomic>

namespace orv::bench {
namespace {

std::atomic<bool> g_failed{false};

}  // namespace

void Fail(benchmark::State& state, const std::string& why)
{
    g_failed = true;
    state.SkipWithError(why.c_str());
}

bool AnyFailed()
{
    return g_failed;
}

int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return AnyFailed() ? 1 : 0;
}

void Paired::EndIteration()
{
    _state.SetIterationTime(_iterationSeconds);
    _iterationSeconds = 0;
}

void Paired::Report()
{
    const double iterations =
        static_cast<double>(std::max<benchmark::IterationCount>(_state.iterations(), 1));
    _state.counters["floor_us"] = _floorTotal / iterations * 1e6;
    _state.counters["ratio"] = _floorTotal > 0 ? _opTotal / _floorTotal : 0;
    if (!_ratios.empty()) {
        std::vector<double> sorted = _ratios;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        _state.counters["ratio_p50"] = sorted[sorted.size() / 2];
    }
}

}  // namespace orv::bench
