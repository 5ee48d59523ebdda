// An exception thrown by the log object itself must end in the fault notice like a formatting fault.
// POSIX only: the Windows build links the C++ runtime statically into every module, and an exception
// cannot cross from the test log module's runtime into the logger's there.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logger.h"
#include "tests/common/log_capture.h"

namespace {

using orv::test::LogCapture;
using orv::test::LogEvent;
using orv::test::LogThrow;
using orv::test::Query;
using orv::test::Written;

const std::u16string kNotice = u"[Fn]"
                               u"输出本地日志异常，可能是以下原因导致：\n1）超出了本地日志单条最大长度；2）日"
                               u"志格式和参数不匹配；3）括号位置不对";

TEST(LogObjectException, ThrowingWriteLogGivesTheFaultNoticeAndNothingEscapes)
{
    LogCapture& log = LogCapture::Get();
    for (LogThrow kind : {LogThrow::RuntimeError, LogThrow::BadAlloc, LogThrow::Int}) {
        SCOPED_TRACE("exception kind " + std::to_string(static_cast<int>(kind)));
        log.Clear();
        log.module().ThrowOnNextWrites(1, kind);
        CEngLogger::GetInstance()->Print(4, u"Fn", kLogModuleName, u"%s failed", u"Fn");
        EXPECT_EQ(log.Events(),
                  (std::vector<LogEvent>{Query(5), Query(5), Written(5, u"TavCollectInfo", kNotice)}));

        // The notice too is refused: the line is lost and the caller still goes on.
        log.Clear();
        log.module().ThrowOnNextWrites(2, kind);
        CEngLogger::GetInstance()->Print(0, u"Fn", kLogModuleName, u"%s start", u"Fn");
        CEngLogger::GetInstance()->Print(0, u"Fn", kLogModuleName, u"%s next", u"Fn");
        EXPECT_EQ(log.Lines(), (std::vector<LogEvent>{Written(2, u"TavCollectInfo", u"[Fn]Fn next")}));
    }
}

}  // namespace
