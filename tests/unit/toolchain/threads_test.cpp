// What the whole suite takes for granted about the compiler and its run-time: std::thread and
// std::mutex work (mingw-w64's "win32" thread model has neither; the toolchain picks "posix").
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(Toolchain, ThreadRunsOnItsOwnThread)
{
    std::thread::id seen;
    std::thread worker([&seen] { seen = std::this_thread::get_id(); });
    worker.join();
    EXPECT_NE(seen, std::thread::id());
    EXPECT_NE(seen, std::this_thread::get_id());
}

TEST(Toolchain, MutexSerialisesIncrements)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::mutex mutex;
    long total = 0;  // deliberately not atomic: only the mutex keeps the count exact
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i) {
        workers.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                std::lock_guard<std::mutex> lock(mutex);
                ++total;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(total, long{kThreads} * kRounds);
}

// Not a check: run only by the test "toolchain_exit_status", which expects this process to fail and so
// proves that a failing test reaches CTest through the Wine wrapper.
TEST(Toolchain, DISABLED_ExitStatusProbe)
{
    ADD_FAILURE() << "deliberate failure for the exit-status test";
}

}  // namespace
