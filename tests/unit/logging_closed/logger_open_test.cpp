// The logger before and around its first successful Open. The process's logger opens once and never
// closes, so every test here but the last needs it still closed, and the tests run in the order written
// (do not shuffle). Each test checks that precondition first.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/logger.h"
#include "support/install.h"
#include "tests/common/install_tree.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace {

using orv::test::InstallTree;
using orv::test::LogCreate;
using orv::test::LogEvent;
using orv::test::LogModuleIn;
using orv::test::ProductModule;
using orv::test::TempDir;
using orv::test::TestLogModule;

std::u16string Ascii(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// An Open on a directory without a log module: false while closed, and it changes nothing.
::testing::AssertionResult LoggerStillClosed()
{
    TempDir empty;
    if (CEngLogger::GetInstance()->Open(empty.wide())) {
        return ::testing::AssertionFailure() << "the logger was opened by an earlier test";
    }
    return ::testing::AssertionSuccess();
}

// Every case the logger has, so that the closed logger is seen to drop all of them quietly.
void PrintEveryKindOfLine(CEngLogger* logger)
{
    for (int32_t level : {-1, 0, 1, 2, 3, 4, 5, 6}) {
        logger->Print(level, u"Fn", kLogModuleName, u"%s start: %d", u"Fn", level);
        logger->Print(level, nullptr, kLogModuleName, u"no function name");
        logger->Print(level, u"Fn", nullptr, nullptr);
        logger->Print(level, u"Fn", kLogModuleName, u"%d %s", u"mismatched");
    }
}

TEST(LoggerOpening, AllThreadsGetTheOneInstance)
{
    // The first GetInstance of this process: creation races between the threads.
    std::atomic<bool> go{false};
    std::vector<CEngLogger*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = CEngLogger::GetInstance();
        });
    }
    go.store(true);
    for (auto& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (CEngLogger* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(CEngLogger::GetInstance(), seen[0]);
}

TEST(LoggerOpening, WithoutLogModuleOpenFailsAndPrintingStaysQuiet)
{
    ASSERT_TRUE(LoggerStillClosed());
    InstallTree tree;  // nothing placed
    CEngLogger* logger = CEngLogger::GetInstance();

    EXPECT_FALSE(logger->Open(GetEngLogDir()));
    PrintEveryKindOfLine(logger);
    EXPECT_FALSE(logger->Open(GetEngLogDir()));

    EXPECT_TRUE(std::filesystem::is_empty(tree.fs())) << "the logger created something in the install tree";
}

TEST(LoggerOpening, ModuleWithoutReleaseObjectIsRefused)
{
    ASSERT_TRUE(LoggerStillClosed());
    InstallTree tree;
    tree.Place(ProductModule::LogModule, orv::test::NoReleaseLogModulePath());
    const std::u16string dir = GetEngLogDir();
    CEngLogger* logger = CEngLogger::GetInstance();

    EXPECT_FALSE(logger->Open(dir));
    EXPECT_FALSE(logger->Open(dir));
    PrintEveryKindOfLine(logger);

    const TestLogModule module = TestLogModule::Load(LogModuleIn(dir));
    ASSERT_TRUE(module.valid());
    EXPECT_EQ(module.CreateCalls(), 0) << "CreateObject was called although ReleaseObject is missing";
    EXPECT_EQ(module.Events(), std::vector<LogEvent>{});
}

// Ends with the logger open: keep it last.
TEST(LoggerOpening, FailedCreationIsRetriedAndTheSuccessfulOpenRacesSafelyWithPrinters)
{
    ASSERT_TRUE(LoggerStillClosed());
    InstallTree tree;
    tree.Place(ProductModule::LogModule, orv::test::TestLogModulePath());
    const std::u16string dir = GetEngLogDir();
    // Loaded here first, so that CreateObject can be scripted before the logger reaches it.
    const TestLogModule module = TestLogModule::Load(LogModuleIn(dir));
    ASSERT_TRUE(module.valid());
    CEngLogger* logger = CEngLogger::GetInstance();

    module.SetCreateMode(LogCreate::ReturnsZero);
    EXPECT_FALSE(logger->Open(dir));
    EXPECT_EQ(module.CreateCalls(), 1);
    module.SetCreateMode(LogCreate::StoresNull);
    EXPECT_FALSE(logger->Open(dir));
    EXPECT_EQ(module.CreateCalls(), 2);
    PrintEveryKindOfLine(logger);
    EXPECT_EQ(module.Events(), std::vector<LogEvent>{}) << "a closed logger reached the log module";

    // Two threads print long, distinct lines while a third opens the logger. A printer notes the
    // first line it prints after the opener has returned; from there on every line must arrive.
    module.SetCreateMode(LogCreate::Ok);
    constexpr int kLinesAfterOpen = 300;
    const std::u16string payload(400, u'p');
    std::atomic<bool> opened{false};
    std::atomic<bool> openResult{false};
    int firstAfterOpen[2] = {-1, -1};
    int printed[2] = {0, 0};
    auto printer = [&](int id) {
        const char16_t* name = id == 0 ? u"Printer0" : u"Printer1";
        for (int i = 0;; ++i) {
            if (firstAfterOpen[id] < 0 && opened.load()) firstAfterOpen[id] = i;
            logger->Print(0, name, kLogModuleName, u"%s line %d %s", name, i, payload);
            printed[id] = i + 1;
            if (firstAfterOpen[id] >= 0 && i - firstAfterOpen[id] + 1 >= kLinesAfterOpen) break;
        }
    };
    std::thread p0(printer, 0);
    std::thread p1(printer, 1);
    std::thread opener([&] {
        std::this_thread::yield();
        openResult.store(logger->Open(dir));
        opened.store(true);
    });
    opener.join();
    p0.join();
    p1.join();
    ASSERT_TRUE(openResult.load());

    std::set<std::u16string> arrived;
    for (const LogEvent& e : module.Writes()) {
        ASSERT_TRUE(e.line.has_value());
        EXPECT_EQ(e.level, 2);
        EXPECT_EQ(e.module, std::optional<std::u16string>(u"TavCollectInfo"));
        EXPECT_TRUE(arrived.insert(*e.line).second) << "a line arrived twice";
    }
    for (int id = 0; id < 2; ++id) {
        const std::u16string name = id == 0 ? u"Printer0" : u"Printer1";
        for (int i = 0; i < printed[id]; ++i) {
            const std::u16string line =
                u"[" + name + u"]" + name + u" line " + Ascii(std::to_string(i)) + u" " + payload;
            const bool present = arrived.erase(line) == 1;
            if (i >= firstAfterOpen[id]) {
                EXPECT_TRUE(present) << "printer " << id << " line " << i << " after the open is missing";
            }
        }
    }
    EXPECT_TRUE(arrived.empty()) << arrived.size() << " lines arrived that nobody printed whole";

    EXPECT_TRUE(logger->Open(dir));
    EXPECT_EQ(module.CreateCalls(), 3) << "the open logger loaded again";
}

}  // namespace
