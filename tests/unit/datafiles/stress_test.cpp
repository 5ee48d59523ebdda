// Deliveries on four threads while two threads report the announced files finished, as the manager's
// threads and the sessions' completion reports overlap in the product. Each session reads a file before it
// reports it; with every flush of the count file slowed, flushes overlap other threads' changes and the
// compactions that the finished files set off.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "countstore/count_store.h"
#include "platform/fault_hook.h"
#include "support/json.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

struct SlowFlushes {
    static inline std::atomic<int> ms{0};
    static uint32_t Hook(orv::platform::FileOp op, const std::u16string& path)
    {
        if (op == orv::platform::FileOp::kFlush && path.find(u"unref_file.ini") != std::u16string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms.load()));
        return 0;
    }
};

struct Load {
    int deliverers = 4;
    int recordsEach = 25;
    int sessions = 2;
    int flushMs = 0;  // how much longer every flush of the count file takes
    size_t typePadding = 0;  // letters added to each record's type name
    // Up to 100 letters more, a deliverer's later records never shorter than its earlier ones: a new
    // section then seldom fits the blank a finished one left, and the blanks build up to compactions.
    // (Paths stay below Windows' MAX_PATH.)
    bool growingNames = false;
};

class LoadTest : public DataFileTest {
protected:
    void TearDown() override
    {
        orv::platform::SetFileOpHook(nullptr);
        DataFileTest::TearDown();
    }

    void Run(const Load& load)
    {
        const int records = load.deliverers * load.recordsEach;
        SetSessions(load.sessions);
        SlowFlushes::ms = load.flushMs;
        if (load.flushMs > 0) orv::platform::SetFileOpHook(&SlowFlushes::Hook);

        std::atomic<int> failedDeliveries{0};
        std::vector<std::thread> deliverers;
        for (int t = 0; t < load.deliverers; ++t) {
            deliverers.emplace_back([&, t] {
                for (int i = 0; i < load.recordsEach; ++i) {
                    // A type name per record: two records of one name within a second would share a file.
                    // Long names make long sections, so that finished files reach the compaction's
                    // threshold often.
                    const std::u16string type =
                        u"stress" + Widen(std::to_string(t)) + u"x" + Widen(std::to_string(i)) +
                        std::u16string(
                            load.typePadding +
                                (load.growingNames ? static_cast<size_t>(i) * 100 / load.recordsEach : 0),
                            u'p');
                    int32_t result = 0;
                    if (!manager->Deliver(type.c_str(), kRecordTypeOne, &result) || result != 1)
                        ++failedDeliveries;
                }
            });
        }

        // A reporter that sees no new announcement for this long gives up, so that a fault fails the test
        // instead of hanging it.
        const auto kPatience = std::chrono::seconds(120);
        std::atomic<int> gaveUp{0};
        std::atomic<int> unread{0};
        std::vector<std::thread> reporters;
        for (int r = 0; r < load.sessions; ++r) {
            reporters.emplace_back([&] {
                size_t next = 0;
                auto lastProgress = std::chrono::steady_clock::now();
                while (next < static_cast<size_t>(records)) {
                    const std::vector<SentNotification> sent = services.notifySender.Sent();
                    if (next == sent.size()) {
                        if (std::chrono::steady_clock::now() - lastProgress > kPatience) {
                            ++gaveUp;
                            return;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    }
                    for (; next < sent.size(); ++next) {
                        Json::Value payload;
                        ParseJsonText(sent[next].payload.value_or(""), payload);
                        const std::u16string path = GetWideMember(payload, u"path", u"");
                        // The session reads the file first: gone before its last session's report is lost.
                        std::error_code ec;
                        if (std::filesystem::file_size(FsPath(path), ec) == 0 || ec) ++unread;
                        Complete(path);
                    }
                    lastProgress = std::chrono::steady_clock::now();
                }
            });
        }
        for (std::thread& thread : deliverers)
            thread.join();
        for (std::thread& thread : reporters)
            thread.join();

        EXPECT_EQ(failedDeliveries.load(), 0);
        EXPECT_EQ(gaveUp.load(), 0);
        EXPECT_EQ(unread.load(), 0) << "files gone before a session read them";
        EXPECT_EQ(services.notifySender.Sent().size(), static_cast<size_t>(records));
        EXPECT_EQ(DataDirEntries(), std::vector<std::string>{"unref_file.ini"}) << "every data file deleted";
        EXPECT_EQ(Sections(), std::vector<std::u16string>{}) << "every count reached 0 and its section went";
    }
};

TEST_F(LoadTest, ConcurrentDeliveriesAndCompletionsLeaveNoFileAndNoCount)
{
    Run(Load{});
}

// Enough finished files for several compactions, each of which meets flushes in flight; run a few times,
// as the interleavings differ from run to run.
class SlowFlushLoadTest : public LoadTest, public ::testing::WithParamInterface<int> { };

TEST_P(SlowFlushLoadTest, CompactionsOverlapFlushesAndNothingIsLost)
{
    Run(Load{4, 500, 2, 3, 50, true});
    const std::shared_ptr<orv::countstore::CountStore> store =
        orv::countstore::CountStore::ForFile(IniPath());
    EXPECT_GT(store->figures().compactions, 0u) << "the run is meant to compact";
}

INSTANTIATE_TEST_SUITE_P(Runs, SlowFlushLoadTest, ::testing::Range(0, 3));

}  // namespace
}  // namespace orv::test
