#include "platform/fs_calls.h"

#include <atomic>

namespace orv::platform {
namespace {

std::atomic<bool> g_counting{false};
std::array<std::atomic<uint64_t>, static_cast<std::size_t>(FsCall::kCount)> g_counts{};

}  // namespace

void StartCountingFsCalls()
{
    for (std::atomic<uint64_t>& count : g_counts)
        count.store(0, std::memory_order_relaxed);
    g_counting.store(true, std::memory_order_release);
}

FsCallCounts CountedFsCalls()
{
    FsCallCounts counts{};
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = g_counts[i].load(std::memory_order_relaxed);
    return counts;
}

void StopCountingFsCalls()
{
    g_counting.store(false, std::memory_order_release);
}

void NoteFsCall(FsCall call)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_counts[static_cast<std::size_t>(call)].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orv::platform
