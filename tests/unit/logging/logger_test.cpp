#include "support/logger.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/log_capture.h"

namespace {

using orv::test::LogCapture;
using orv::test::LogEvent;
using orv::test::Query;
using orv::test::Written;

std::u16string Ascii(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::u16string FaultNotice(const std::u16string& functionName)
{
    return u"[" + functionName +
           u"]输出本地日志异常，可能是以下原因导致：\n1）超出了本地日志单条最大长度；2）日志格式和参数不匹配"
           u"；3）括号位置不对";
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t level = 0; level < 16; ++level)
            log.module().SetEnabled(level, true);
        log.Clear();
    }

    LogCapture& log = LogCapture::Get();
    CEngLogger* logger = CEngLogger::GetInstance();
};

TEST_F(LoggerTest, ProgressLineAsksForLevelTwoThenHandsOverTheBracketedLine)
{
    ORV_LOG(kLogProgress, u"OrvCollectInfoAblility::DoStop", u"%s start: %d",
            u"OrvCollectInfoAblility::DoStop", 0);

    EXPECT_EQ(
        log.Events(),
        (std::vector<LogEvent>{
            Query(2), Written(2, u"TavCollectInfo",
                              u"[OrvCollectInfoAblility::DoStop]OrvCollectInfoAblility::DoStop start: 0")}));
    EXPECT_TRUE(log.Has(2, u"[OrvCollectInfoAblility::DoStop]OrvCollectInfoAblility::DoStop start: 0"));
}

TEST_F(LoggerTest, EntryTraceWithTheFunctionNameAsFormat)
{
    ORV_LOG(kLogProgress, u"OrvCollectInfoProxy::Start", u"OrvCollectInfoProxy::Start");
    ORV_LOG(kLogFailure, u"OrvCollectInfoProxy::_createIPC", u"%s", u"OrvCollectInfoProxy::_createIPC");

    EXPECT_EQ(log.Lines(),
              (std::vector<LogEvent>{
                  Written(2, u"TavCollectInfo", u"[OrvCollectInfoProxy::Start]OrvCollectInfoProxy::Start"),
                  Written(5, u"TavCollectInfo",
                          u"[OrvCollectInfoProxy::_createIPC]OrvCollectInfoProxy::_createIPC")}));
}

TEST_F(LoggerTest, CallerLevelsReachTheLogModuleMapped)
{
    const struct {
        int32_t caller;
        int32_t received;
    } cases[] = {{0, 2}, {1, 2}, {2, 3},  {3, 4},       {4, 5},      {5, 6},
                 {6, 2}, {7, 2}, {-1, 2}, {INT_MIN, 2}, {INT_MAX, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("caller level " + std::to_string(c.caller));
        log.Clear();
        logger->Print(c.caller, u"Fn", kLogModuleName, u"level %d", c.caller);
        EXPECT_EQ(log.Events(),
                  (std::vector<LogEvent>{Query(c.received),
                                         Written(c.received, u"TavCollectInfo",
                                                 u"[Fn]level " + Ascii(std::to_string(c.caller)))}));
        EXPECT_EQ(CEngLogger::MapLevel(c.caller), c.received);
    }
}

TEST_F(LoggerTest, DisabledLevelDropsLinesAndNoticesAlike)
{
    log.module().SetEnabled(5, false);

    logger->Print(4, u"Fn", kLogModuleName, u"%s failed", u"Fn");
    logger->Print(4, nullptr, kLogModuleName, u"ignored");
    logger->Print(4, u"Fn", kLogModuleName, u"%d");  // missing argument: fault notice
    logger->Print(0, u"Fn", kLogModuleName, u"still here");

    EXPECT_EQ(log.Events(), (std::vector<LogEvent>{Query(5), Query(5), Query(5), Query(2),
                                                   Written(2, u"TavCollectInfo", u"[Fn]still here")}));
}

TEST_F(LoggerTest, MessageThatFormatsToNothingWritesNoLine)
{
    logger->Print(0, u"Fn", kLogModuleName, u"%s", u"");
    logger->Print(0, u"Fn", kLogModuleName, u"");
    logger->Print(0, u"Fn", kLogModuleName, u"%s%s", std::u16string(), u"");

    EXPECT_EQ(log.Events(), std::vector<LogEvent>{});
}

TEST_F(LoggerTest, MissingParametersBecomeFixedNotices)
{
    logger->Print(4, nullptr, kLogModuleName, u"%s failed", u"x");
    logger->Print(3, u"Fn", kLogModuleName, nullptr);
    logger->Print(0, u"Fn", nullptr, u"%s start", u"Fn");
    logger->Print(1, nullptr, nullptr, nullptr);

    EXPECT_EQ(log.Lines(),
              (std::vector<LogEvent>{
                  Written(5, u"TavCollectInfo", u"lpszFunName param is invalid"),
                  Written(4, u"TavCollectInfo", u"param is invalid"),
                  LogEvent{LogEvent::Kind::Write, 2, std::nullopt, u"param is invalid"},
                  LogEvent{LogEvent::Kind::Write, 2, std::nullopt, u"lpszFunName param is invalid"}}));
}

TEST_F(LoggerTest, VeryLongMessageIsWrittenWhole)
{
    std::u16string path;
    for (int i = 0; path.size() < 50000; ++i)
        path += Ascii("\\dir" + std::to_string(i));
    path.resize(50000);

    logger->Print(0, u"OrvCollectInfoAblility::SendInfo", kLogModuleName, u"%s add file %s reference %d",
                  u"OrvCollectInfoAblility::SendInfo", path, 3);

    const std::u16string expected =
        u"[OrvCollectInfoAblility::SendInfo]OrvCollectInfoAblility::SendInfo add file " + path +
        u" reference 3";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(lines[0].line.has_value());
    EXPECT_EQ(lines[0].line->size(), expected.size());
    EXPECT_TRUE(*lines[0].line == expected) << "the long line differs from what was printed";
}

TEST_F(LoggerTest, ArgumentsThatDoNotFitTheFormatGiveTheFaultNoticeAndTheCallerGoesOn)
{
    const char16_t* fn = u"OrvCollectInfoProxy::UpdatePolicy";

    logger->Print(4, fn, kLogModuleName, u"%s value %d", fn, u"not a number");  // mismatched
    logger->Print(0, fn, kLogModuleName, u"%s value %s", fn);  // missing
    logger->Print(0, fn, kLogModuleName, u"%s done", fn);

    EXPECT_EQ(
        log.Lines(),
        (std::vector<LogEvent>{
            Written(5, u"TavCollectInfo", FaultNotice(fn)), Written(2, u"TavCollectInfo", FaultNotice(fn)),
            Written(2, u"TavCollectInfo", u"[" + std::u16string(fn) + u"]" + fn + u" done")}));
}

TEST_F(LoggerTest, FaultNoticeIsCutAt1023Characters)
{
    const std::u16string fn(1100, u'f');

    logger->Print(0, fn.c_str(), kLogModuleName, u"%s %d", fn);

    EXPECT_EQ(log.Lines(),
              (std::vector<LogEvent>{Written(2, u"TavCollectInfo", FaultNotice(fn).substr(0, 1023))}));
}

TEST_F(LoggerTest, SecondOpenConfirmsWithoutLoadingAgain)
{
    EXPECT_TRUE(logger->Open(log.engLogDir()));
    EXPECT_TRUE(logger->Open(u"a directory without any log module"));
    EXPECT_EQ(log.module().CreateCalls(), 1);
    EXPECT_EQ(CEngLogger::GetInstance(), logger);
}

}  // namespace
