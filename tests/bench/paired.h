// Timing an operation beside its floor in one benchmark loop: each iteration runs the operation and the
// floor alternately (which goes first alternates too), so that a noisy shared disk slows both alike and
// their ratio stays honest. The benchmark's own time (UseManualTime) is the operation's; the counters
// give the floor's time per iteration, the ratio of the totals (every slow outlier included, so also the
// amortised cost of an occasional compaction) and the median of the ratios of the single pairs.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace orv::bench {

// Stops the benchmark with `why` and makes the program's exit status 1.
void Fail(benchmark::State& state, const std::string& why);

// True when some benchmark of this run failed.
bool AnyFailed();

// main() of a benchmark program: Google Benchmark's flags, then every registered benchmark. Exit status
// 1 when a benchmark failed (Fail), 2 on a bad flag.
int RunBenchmarks(int argc, char** argv);

class Paired {
public:
    explicit Paired(benchmark::State& state) : _state(state) { }

    // Runs `op` and `floor` once each, in alternating order; false (with the benchmark stopped) when
    // either returned false.
    template <class Op, class Floor> bool Pair(const char* opName, Op&& op, Floor&& floor)
    {
        const bool opFirst = (_pairs++ % 2) == 0;
        double opSeconds = 0;
        double floorSeconds = 0;
        if (!opFirst && !Time(floor, floorSeconds)) return Failed("the floor's I/O failed");
        if (!Time(op, opSeconds)) return Failed(std::string(opName) + " failed");
        if (opFirst && !Time(floor, floorSeconds)) return Failed("the floor's I/O failed");
        _iterationSeconds += opSeconds;
        _opTotal += opSeconds;
        _floorTotal += floorSeconds;
        _ratios.push_back(floorSeconds > 0 ? opSeconds / floorSeconds : 0);
        return true;
    }

    // Closes one iteration of the benchmark's loop: its time is that of the operations it paired.
    void EndIteration();

    // Sets the counters floor_us, ratio and ratio_p50.
    void Report();

private:
    template <class F> static bool Time(F& f, double& seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = f();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    }

    bool Failed(const std::string& why)
    {
        Fail(_state, why);
        return false;
    }

    benchmark::State& _state;
    uint64_t _pairs = 0;
    double _iterationSeconds = 0;
    double _opTotal = 0;
    double _floorTotal = 0;
    std::vector<double> _ratios;
};

}  // namespace orv::bench
