// The count store under several threads: a change that returned true is in the file, one that returned
// false is not, whatever other threads do meanwhile (flushes that fail, compactions, removals). The fault
// hook holds a chosen flush at a gate, so that other threads' calls run while it is in flight, and slows
// the others; every row ends with the profile functions' reading against what the calls returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "countstore/count_store.h"
#include "platform/fault_hook.h"
#include "platform/profile.h"
#include "tests/common/os_codes.h"
#include "tests/common/temp_dir.h"

namespace {

using orv::countstore::CountStore;
using orv::platform::FileOp;

// Flushes of the count file: the `holdAt`-th (0-based) waits at the gate until the test opens it and then
// returns `heldResult`; every flush takes `slowMs` longer.
struct FlushGate {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline int flushes = 0;
    static inline int holdAt = -1;
    static inline bool holding = false;
    static inline bool open = false;
    static inline uint32_t heldResult = 0;
    static inline std::atomic<int> slowMs{0};

    static void Reset(int hold, uint32_t result)
    {
        std::lock_guard<std::mutex> guard(mutex);
        flushes = 0;
        holdAt = hold;
        holding = false;
        open = false;
        heldResult = result;
        slowMs = 0;
    }
    static uint32_t Hook(FileOp op, const std::u16string& path)
    {
        const std::u16string name = u"unref_file.ini";
        if (op != FileOp::kFlush || path.size() < name.size() ||
            path.compare(path.size() - name.size(), name.size(), name) != 0)
            return 0;
        if (slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
        std::unique_lock<std::mutex> lock(mutex);
        if (flushes++ != holdAt) return 0;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [] { return open; });
        return heldResult;
    }
    // Waits until the held flush is at the gate.
    static void AwaitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [] { return holding; });
    }
    static void Open()
    {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        changed.notify_all();
    }
};

std::optional<std::u16string> CountText(const std::u16string& file, const std::u16string& section)
{
    char16_t buffer[32];
    const uint32_t n = orv::platform::ReadIniString(file, section.c_str(), u"count", u"(none)", buffer, 32);
    const std::u16string text(buffer, n);
    if (text == u"(none)") return std::nullopt;
    return text;
}

std::u16string Decimal(int32_t n)
{
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// Another thread's calls while the held flush is at the gate: started once it is there, given time to
// reach the store and wait in it, then the gate opens.
void WhileHeld(std::thread& holder, const std::function<void()>& meanwhile)
{
    FlushGate::AwaitHeld();
    std::thread other(meanwhile);
    // Only widens the window in which the other thread's call meets the held flush; the checks after
    // the row hold whether it met it or not.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FlushGate::Open();
    holder.join();
    other.join();
}

class CountStoreThreads : public ::testing::Test {
protected:
    void SetUp() override { orv::platform::SetFileOpHook(&FlushGate::Hook); }
    void TearDown() override
    {
        FlushGate::Open();
        orv::platform::SetFileOpHook(nullptr);
        FlushGate::Reset(-1, 0);
    }

    std::u16string File() const { return _dir.wide() + u"\\unref_file.ini"; }
    std::shared_ptr<CountStore> Store(const std::string& start)
    {
        orv::test::WriteFileBytes(_dir.fs() / "unref_file.ini", start);
        std::shared_ptr<CountStore> store = CountStore::ForFile(File());
        EXPECT_TRUE(store->Load());
        return store;
    }

    orv::test::TempDir _dir;
};

// The store's form of a section with its count.
std::string Section(const std::string& name, int32_t count)
{
    std::string field = std::to_string(count);
    field.resize(12, ' ');
    return "[" + name + "]\r\ncount=" + field + "\r\n";
}

TEST_F(CountStoreThreads, ACompactionThatWaitedForAFailedFlushDoesNotStoreTheFailedChange)
{
    // `bare` has a count key without a value, which another writer can leave: its first count needs a
    // compaction.
    std::shared_ptr<CountStore> store = Store(Section("a", 1) + "[bare]\r\ncount\r\n");
    FlushGate::Reset(0, orv::test::kIoError);
    bool setA = true;
    bool setBare = false;
    std::thread a([&] { setA = store->Set(u"a", 5); });
    WhileHeld(a, [&] { setBare = store->Set(u"bare", 1); });

    EXPECT_FALSE(setA);
    EXPECT_TRUE(setBare);
    EXPECT_EQ(CountText(File(), u"a"), u"1") << "the failed change is not stored";
    EXPECT_EQ(CountText(File(), u"bare"), u"1");
    EXPECT_EQ(store->Count(u"a"), 1);
}

// A change whose caller waits for a flush that then fails is told so, even when the caller wakes only
// after the file is on the disk again: here the thread that ran the failed flush compacts in the same
// hold of the store, before the waiting one can look.
TEST_F(CountStoreThreads, AWaiterOfAFailedFlushIsToldItFailedWhateverIsFlushedBeforeItWakes)
{
    std::shared_ptr<CountStore> store = Store(Section("w", 1) + "[bare]\r\ncount\r\n");
    CountStore::Ticket ticket = 0;
    ASSERT_TRUE(store->SetDeferred(u"w", 2, ticket));
    FlushGate::Reset(0, orv::test::kIoError);
    // Its first count needs a compaction, which waits for `w` to be settled: this call runs the flush.
    bool setBare = false;
    bool committed = true;
    std::thread bare([&] { setBare = store->Set(u"bare", 5); });
    WhileHeld(bare, [&] { committed = store->Commit(ticket); });

    EXPECT_TRUE(setBare);
    EXPECT_FALSE(committed) << "the change was taken back";
    EXPECT_EQ(CountText(File(), u"w"), u"1");
    EXPECT_EQ(CountText(File(), u"bare"), u"5");
    EXPECT_EQ(store->Count(u"w"), 1);
}

TEST_F(CountStoreThreads, AFailedFlushLeavesAnotherThreadsPendingDeletionMark)
{
    std::shared_ptr<CountStore> store = Store(Section("s", 2) + Section("other", 4));
    FlushGate::Reset(0, orv::test::kIoError);
    bool set = true;
    bool marked = false;
    bool finished = false;
    std::thread a([&] { set = store->Set(u"s", 1); });
    // The completion that brings the count to 0 marks it, deletes the file, and finishes.
    WhileHeld(a, [&] {
        marked = store->MarkPendingDeletion(u"s", 0);
        finished = store->FinishDeletion(u"s");
    });

    EXPECT_FALSE(set);
    EXPECT_TRUE(marked);
    if (finished) {
        EXPECT_EQ(CountText(File(), u"s"), std::nullopt);
    } else {
        // The removal failed with the flush it shared: the mark stays for the next start to finish.
        bool pending = false;
        EXPECT_EQ(store->Count(u"s", &pending), 0);
        EXPECT_TRUE(pending);
        EXPECT_TRUE(store->FinishDeletion(u"s"));
    }
    EXPECT_EQ(CountText(File(), u"s"), std::nullopt) << "no old count written back over the mark";
    EXPECT_EQ(CountText(File(), u"other"), u"4");
}

TEST_F(CountStoreThreads, AChangeWaitsForTheFlushOfItsSectionsPreviousChange)
{
    // A decrement read from a count whose flush then fails would store a count nobody set.
    std::shared_ptr<CountStore> store = Store(Section("s", 3));
    FlushGate::Reset(0, orv::test::kIoError);
    bool set = true;
    CountStore::Decrement down;
    std::thread a([&] { set = store->Set(u"s", 2); });
    WhileHeld(a, [&] { down = store->CountDown(u"s"); });

    EXPECT_FALSE(set);
    EXPECT_TRUE(down.stored);
    EXPECT_EQ(down.before, 3);
    EXPECT_EQ(CountText(File(), u"s"), u"2");
}

// A new section may take the place a removed one left, but not while the removal's flush may still fail:
// taking the removal back would write the old section over it, and a kept mark there would be lost.
TEST_F(CountStoreThreads, AKeptMarkDoesNotTakeThePlaceOfARemovalThatMayStillFail)
{
    std::shared_ptr<CountStore> store = Store(Section("gone", 1) + Section("other", 4));
    FlushGate::Reset(0, orv::test::kIoError);
    bool removed = true;
    bool marked = false;
    std::thread a([&] { removed = store->Remove(u"gone"); });
    // Of the same length as `gone`: it would fit the blank the removal left exactly.
    WhileHeld(a, [&] { marked = store->MarkPendingDeletion(u"mark", -1); });

    EXPECT_FALSE(removed);
    EXPECT_TRUE(marked);
    EXPECT_EQ(CountText(File(), u"gone"), u"1") << "the failed removal taken back";
    EXPECT_EQ(CountText(File(), u"mark"), u"-1") << "the kept mark not written over";
    EXPECT_EQ(CountText(File(), u"other"), u"4");
    bool pending = false;
    EXPECT_EQ(store->Count(u"mark", &pending), -1);
    EXPECT_TRUE(pending);
}

TEST_F(CountStoreThreads, AFailedFlushTakesBackAnAppendBeforeAKeptMarkWithoutCuttingIt)
{
    std::shared_ptr<CountStore> store = Store(Section("old", 1));
    FlushGate::Reset(0, orv::test::kIoError);
    bool added = true;
    bool marked = false;
    std::thread a([&] { added = store->Set(u"new", 2); });
    // A mark for a section the file does not have yet is appended after `new`.
    WhileHeld(a, [&] { marked = store->MarkPendingDeletion(u"missing", -1); });

    EXPECT_FALSE(added);
    EXPECT_TRUE(marked);
    EXPECT_EQ(CountText(File(), u"new"), std::nullopt);
    EXPECT_EQ(CountText(File(), u"missing"), u"-1");
    EXPECT_EQ(CountText(File(), u"old"), u"1");
    bool pending = false;
    EXPECT_EQ(store->Count(u"missing", &pending), -1);
    EXPECT_TRUE(pending);
}

// Threads that each own their sections change them over and over while every flush is slowed, so that
// flushes overlap each other's changes and the compactions that the removals set off; afterwards the
// file holds, for each section, the last count a call returned true for, and no section a removal took.
TEST_F(CountStoreThreads, CompactionsAtTheThresholdWithThreeThreadsKeepEveryReturnedChange)
{
    constexpr int kThreads = 3;
    constexpr int kRounds = 6;
    constexpr int kSections = 120;  // per thread and round
    // Long names: each round's removals pass the compaction's threshold. Longer each round, so that no new
    // section fits the blank a removed one left, and the blanks build up.
    auto name = [](int thread, int i, int round) {
        return u"c:\\program files\\a product with a long name\\and a longer subfolder name\\rveng\\"
               u"collectinfo\\data\\t" +
               Decimal(thread) + u"_" + Decimal(i) + u"_a record type with a long name" +
               std::u16string(static_cast<size_t>(round) * 8, u'x') + u"_1700000000.dat";
    };
    std::shared_ptr<CountStore> store = Store("");
    FlushGate::Reset(-1, 0);
    FlushGate::slowMs = 1;
    std::vector<std::map<std::u16string, std::optional<int32_t>>> expected(kThreads);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::map<std::u16string, std::optional<int32_t>>& mine = expected[t];
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kSections; ++i) {
                    const int32_t count = round * 10 + i % 7 + 1;
                    if (store->Set(name(t, i, round), count))
                        mine[name(t, i, round)] = count;
                    else
                        ++failed;
                }
                // Most of them go again, as finished files do; a few stay with their count.
                for (int i = 0; i < kSections; ++i) {
                    if (i % 10 == round % 10) continue;
                    const std::u16string section = name(t, i, round);
                    if (i % 2 == 0) {
                        if (store->Remove(section))
                            mine[section] = std::nullopt;
                        else
                            ++failed;
                    } else {
                        const bool marked = store->MarkPendingDeletion(section, 0);
                        if (marked && store->FinishDeletion(section))
                            mine[section] = std::nullopt;
                        else
                            ++failed;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    FlushGate::slowMs = 0;

    EXPECT_EQ(failed.load(), 0) << "no fault was injected";
    EXPECT_GT(store->figures().compactions, 0u) << "the row is meant to compact";
    for (int t = 0; t < kThreads; ++t) {
        for (const auto& [section, count] : expected[t]) {
            SCOPED_TRACE("thread " + std::to_string(t) + ", section " +
                         std::string(section.begin(), section.end()));
            const std::optional<std::u16string> want =
                count ? std::optional<std::u16string>(Decimal(*count)) : std::nullopt;
            ASSERT_EQ(CountText(File(), section), want);
        }
    }
}

// About one flush in four fails, chosen by a fixed pseudo-random sequence; every flush is slowed a little.
struct FlakyFlushes {
    static inline std::atomic<uint32_t> seen{0};
    static uint32_t Hook(FileOp op, const std::u16string& path)
    {
        if (op != FileOp::kFlush || path.find(u"unref_file.ini") == std::u16string::npos) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint32_t n = seen++ * 2654435761u;
        return (n >> 28) % 4 == 0 ? orv::test::kIoError : 0;
    }
};

// The same with flushes that fail now and then: a change whose call returned false is not in the file,
// one that returned true is, and a restarted store reads the same.
TEST_F(CountStoreThreads, UnderFailingFlushesEveryCallsResultIsWhatTheFileSays)
{
    orv::platform::SetFileOpHook(&FlakyFlushes::Hook);
    constexpr int kThreads = 4;
    constexpr int kChanges = 150;
    std::shared_ptr<CountStore> store = Store("");
    std::vector<std::map<int, std::optional<int32_t>>> expected(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::map<int, std::optional<int32_t>>& mine = expected[t];
            for (int i = 0; i < kChanges; ++i) {
                const int section = i % 25;
                const std::u16string name = u"s" + Decimal(t) + u"_" + Decimal(section);
                if (i % 5 == 4) {
                    if (store->Remove(name)) mine[section] = std::nullopt;
                } else if (store->Set(name, i + 1)) {
                    mine[section] = i + 1;
                } else if (!mine.count(section)) {
                    mine[section] = std::nullopt;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    orv::platform::SetFileOpHook(nullptr);

    ASSERT_GT(FlakyFlushes::seen.load(), 0u);
    store.reset();
    std::shared_ptr<CountStore> again = CountStore::ForFile(File());
    ASSERT_TRUE(again->Load());
    for (int t = 0; t < kThreads; ++t) {
        for (const auto& [section, count] : expected[t]) {
            const std::u16string name = u"s" + Decimal(t) + u"_" + Decimal(section);
            SCOPED_TRACE(std::string(name.begin(), name.end()));
            const std::optional<std::u16string> want =
                count ? std::optional<std::u16string>(Decimal(*count)) : std::nullopt;
            EXPECT_EQ(CountText(File(), name), want);
            EXPECT_EQ(again->Count(name), count);
        }
    }
}

}  // namespace
