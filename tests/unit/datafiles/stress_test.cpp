// Deliveries on four threads while two threads report the announced files finished, as the manager's
// threads and the sessions' completion reports overlap in the product.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

TEST_F(DataFileTest, ConcurrentDeliveriesAndCompletionsLeaveNoFileAndNoCount)
{
    constexpr int kDeliverers = 4;
    constexpr int kRecordsEach = 25;
    constexpr int kRecords = kDeliverers * kRecordsEach;
    // One completion report per session and file; each reporter stands for one session.
    constexpr int kSessions = 2;
    SetSessions(kSessions);

    std::atomic<int> failedDeliveries{0};
    std::vector<std::thread> deliverers;
    for (int t = 0; t < kDeliverers; ++t) {
        deliverers.emplace_back([&, t] {
            for (int i = 0; i < kRecordsEach; ++i) {
                // A type name per record: two records of one name within a second would share a file.
                const std::u16string type =
                    u"stress" + Widen(std::to_string(t)) + u"x" + Widen(std::to_string(i));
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
    std::vector<std::thread> reporters;
    for (int r = 0; r < kSessions; ++r) {
        reporters.emplace_back([&] {
            size_t next = 0;
            auto lastProgress = std::chrono::steady_clock::now();
            while (next < static_cast<size_t>(kRecords)) {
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
                    Complete(GetWideMember(payload, u"path", u""));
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
    EXPECT_EQ(services.notifySender.Sent().size(), static_cast<size_t>(kRecords));
    EXPECT_EQ(DataDirEntries(), std::vector<std::string>{"unref_file.ini"}) << "every data file deleted";
    EXPECT_EQ(Sections(), std::vector<std::u16string>{}) << "every count reached 0 and its section went";
}

}  // namespace
}  // namespace orv::test
