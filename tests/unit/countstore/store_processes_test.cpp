// Two processes with a store of one count file, changing shared and separate sections at the same time:
// afterwards the profile functions read exactly what the returned calls produced. Each process's store
// takes the file's lock per call and sees the other's changes before its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "countstore/count_store.h"
#include "platform/profile.h"
#include "tests/common/child_process.h"
#include "tests/common/install_tree.h"
#include "tests/common/temp_dir.h"

namespace {

constexpr int kSections = 8;  // as the peer counts them
constexpr int kStart = 100000;  // the shared sections' count: never reaches 0
constexpr int kRounds = 1500;  // per process

std::string CountText(const std::u16string& file, const std::string& section)
{
    char16_t buffer[32];
    const std::u16string name(section.begin(), section.end());
    const uint32_t n = orv::platform::ReadIniString(file, name.c_str(), u"count", u"(none)", buffer, 32);
    return std::string(buffer, buffer + n);
}

struct PeerResult {
    int status = -1;
    std::map<int, int> down;
    std::map<int, int> last;
};

PeerResult Parse(const orv::test::ChildResult& child)
{
    PeerResult result;
    result.status = child.status;
    std::istringstream lines(child.out);
    std::string what;
    int k = 0;
    int n = 0;
    while (lines >> what >> k >> n)
        (what == "down" ? result.down : result.last)[k] = n;
    return result;
}

TEST(CountStoreProcesses, TwoProcessesCountOneFileWithoutLosingAChange)
{
    orv::test::TempDir dir;
    std::string start;
    for (int k = 0; k < kSections; ++k)
        start += "[shared_" + std::to_string(k) + "]\r\ncount=" + std::to_string(kStart) + "\r\n";
    orv::test::WriteFileBytes(dir.fs() / "unref_file.ini", start);

    const char* tags[] = {"first", "second"};
    PeerResult results[2];
    std::vector<std::thread> peers;
    for (int p = 0; p < 2; ++p) {
        peers.emplace_back([&, p] {
            orv::test::TempDir output;
            orv::test::ChildOptions options;
            options.workingDir = dir.wide();
            options.outputDir = output.fs();
            results[p] = Parse(orv::test::RunChild(orv::test::HostPath(ORV_STORE_PEER),
                                                   {tags[p], std::to_string(kRounds)}, options));
        });
    }
    for (std::thread& peer : peers)
        peer.join();

    const std::u16string file = dir.wide() + u"\\unref_file.ini";
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(tags[p]);
        ASSERT_EQ(results[p].status, 0);
        for (int k = 0; k < kSections; ++k)
            EXPECT_EQ(CountText(file, std::string(tags[p]) + "_" + std::to_string(k)),
                      std::to_string(results[p].last[k]));
    }
    int stored = 0;
    for (int k = 0; k < kSections; ++k) {
        const int down = results[0].down[k] + results[1].down[k];
        stored += down;
        EXPECT_EQ(CountText(file, "shared_" + std::to_string(k)), std::to_string(kStart - down)) << k;
    }
    EXPECT_GT(stored, 0);
}

// Another process holding the count file in `dir` (`store_peer <mode> <ms>`), run on a thread of its own;
// constructed once the holder says it holds the file (a file "held" beside it) or after 20 s.
class Holder {
public:
    Holder(const orv::test::TempDir& dir, const char* mode, int ms)
        : _thread([this, &dir, mode, ms] {
              orv::test::TempDir output;
              orv::test::ChildOptions options;
              options.workingDir = dir.wide();
              options.outputDir = output.fs();
              _status = orv::test::RunChild(orv::test::HostPath(ORV_STORE_PEER), {mode, std::to_string(ms)},
                                            options)
                            .status;
          })
    {
        for (int waited = 0; !std::filesystem::exists(dir.fs() / "held") && waited < 20000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        held = std::filesystem::exists(dir.fs() / "held");
    }
    ~Holder()
    {
        if (_thread.joinable()) _thread.join();
    }
    // The holder's exit status, once it has ended.
    int Status()
    {
        if (_thread.joinable()) _thread.join();
        return _status;
    }

    bool held = false;

private:
    int _status = -1;
    std::thread _thread;
};

// Another process holds the file's lock: for 200 ms a change waits and succeeds; for longer than the bound
// the change fails and says why, nothing of it stored, and the next change after the release succeeds.
TEST(CountStoreProcesses, AChangeWaitsForAnotherProcessHoldingTheLockUpToItsBound)
{
    orv::test::TempDir dir;
    const std::u16string file = dir.wide() + u"\\unref_file.ini";
    std::shared_ptr<orv::countstore::CountStore> store = orv::countstore::CountStore::ForFile(file);
    ASSERT_TRUE(store->Set(u"a", 5));
    for (const int holdMs : {200, 2600}) {
        SCOPED_TRACE(holdMs);
        Holder holder(dir, "hold", holdMs);
        const bool set = store->Set(u"a", holdMs < 2000 ? 4 : 2);
        const orv::countstore::CountStore::Failure failure = orv::countstore::CountStore::LastFailure();
        ASSERT_TRUE(holder.held) << "the holder never took the lock";
        ASSERT_EQ(holder.Status(), 0);
        if (holdMs < 2000) {
            EXPECT_TRUE(set);
            EXPECT_EQ(CountText(file, "a"), "4");
        } else {
            EXPECT_FALSE(set);
            EXPECT_EQ(failure, orv::countstore::CountStore::Failure::kLockHeld);
            EXPECT_EQ(CountText(file, "a"), "4") << "nothing of the failed change";
            ASSERT_TRUE(store->Set(u"a", 3));
            EXPECT_EQ(CountText(file, "a"), "3");
        }
    }
}

// Another program opens the count file without sharing it (Windows): the store's open waits that out up to
// the bound, then the change fails and nothing of it is stored; the next one succeeds. POSIX has no share
// modes, nothing keeps an open out.
TEST(CountStoreProcesses, AnOpenWithoutSharingIsWaitedOutUpToItsBound)
{
#ifndef _WIN32
    GTEST_SKIP() << "no share modes natively";
#else
    for (const int holdMs : {200, 2600}) {
        SCOPED_TRACE(holdMs);
        orv::test::TempDir dir;
        const std::u16string file = dir.wide() + u"\\unref_file.ini";
        Holder holder(dir, "hold-unshared", holdMs);
        std::shared_ptr<orv::countstore::CountStore> store = orv::countstore::CountStore::ForFile(file);
        const bool set = store != nullptr && store->Set(u"a", 4);
        ASSERT_TRUE(holder.held) << "the holder never opened the file";
        ASSERT_EQ(holder.Status(), 0);
        if (holdMs < 2000) {
            EXPECT_TRUE(set);
            EXPECT_EQ(CountText(file, "a"), "4");
        } else {
            EXPECT_FALSE(set);
            EXPECT_EQ(CountText(file, "a"), "(none)") << "nothing of the failed change";
            ASSERT_NE(store, nullptr);
            ASSERT_TRUE(store->Set(u"a", 3));
            EXPECT_EQ(CountText(file, "a"), "3");
        }
    }
#endif
}

// Another process rewrites the file in the store's form (its counts are too narrow) and is slow to take the
// new file again (Windows lets the file go for the rename): a change made meanwhile through the new file is
// not lost to what it wrote.
TEST(CountStoreProcesses, AChangeBetweenAnotherProcesssRewriteAndItsNextLockIsKept)
{
#ifndef _WIN32
    GTEST_SKIP() << "POSIX keeps the file's lock across the rename: nothing comes between";
#endif
    orv::test::TempDir dir;
    orv::test::WriteFileBytes(dir.fs() / "unref_file.ini",
                              "[shared_0]\r\ncount=" + std::to_string(kStart) + "\r\n");
    const std::u16string file = dir.wide() + u"\\unref_file.ini";
    PeerResult peer;
    std::thread rewriter([&] {
        orv::test::TempDir output;
        orv::test::ChildOptions options;
        options.workingDir = dir.wide();
        options.outputDir = output.fs();
        peer = Parse(
            orv::test::RunChild(orv::test::HostPath(ORV_STORE_PEER), {"compact-slowly", "600"}, options));
    });
    for (int waited = 0; !std::filesystem::exists(dir.fs() / "renamed") && waited < 20000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool renamed = std::filesystem::exists(dir.fs() / "renamed");
    const orv::countstore::CountStore::Decrement mine =
        orv::countstore::CountStore::ForFile(file)->CountDown(u"shared_0");
    rewriter.join();
    ASSERT_TRUE(renamed) << "the other process never rewrote the file";
    ASSERT_EQ(peer.status, 0);
    EXPECT_TRUE(mine.stored);
    EXPECT_EQ(peer.down[0], 1);
    EXPECT_EQ(CountText(file, "shared_0"), std::to_string(kStart - 2)) << "both decrements";
}

}  // namespace
