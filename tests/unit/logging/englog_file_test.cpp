// The file log module of samples/englog_file, loaded directly (the process's logger is the test log
// module's): lines land in <its directory>/logs/<module name>.log as UTF-8, stamped, above the
// threshold of ORV_LOG_LEVEL.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/callconv.h"
#include "platform/module.h"
#include "platform/process.h"
#include "samples/englog_file/englog_file_api.h"
#include "support/logger.h"
#include "tests/common/temp_dir.h"

namespace {

using CreateEntry = int32_t(ORV_WINAPI*)(IEngLogObject**, int32_t);
using ReleaseEntry = int32_t(ORV_WINAPI*)(IEngLogObject*);

void SetLogLevelVariable(const char* value)
{
#if defined(_WIN32)
    _putenv_s("ORV_LOG_LEVEL", value);
#else
    setenv("ORV_LOG_LEVEL", value, 1);
#endif
}

std::vector<std::string> LinesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The built module, copied into `dir` (it writes beside itself) and loaded from there.
void* LoadCopyIn(const orv::test::TempDir& dir)
{
    const auto module = dir.fs() / "EngLog32.dll";
    std::filesystem::copy_file(std::filesystem::path(ORV_BINARY_DIR) / "samples/englog_file/EngLog32.dll",
                               module);
    return orv::platform::LoadModule(module.u16string());
}

TEST(EngLogFile, WritesStampedUtf8LinesAboveTheThresholdBesideItself)
{
    orv::test::TempDir dir;
    void* handle = LoadCopyIn(dir);
    ASSERT_NE(handle, nullptr);
    auto create = reinterpret_cast<CreateEntry>(orv::platform::ModuleExport(handle, "CreateObject"));
    auto release = reinterpret_cast<ReleaseEntry>(orv::platform::ModuleExport(handle, "ReleaseObject"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(release, nullptr);

    SetLogLevelVariable("5");
    IEngLogObject* object = nullptr;
    ASSERT_NE(create(&object, 1), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->IsLevelEnabled(2), 0);
    EXPECT_NE(object->IsLevelEnabled(5), 0);
    EXPECT_NE(object->IsLevelEnabled(6), 0);
    EXPECT_NE(object->WriteLog(5, u"TavCollectInfo", u"[Fn]写入失败: C:\\数据\\a.dat"), 0);
    EXPECT_EQ(object->WriteLog(2, u"TavCollectInfo", u"[Fn]below the threshold"), 0);

    // Each CreateObject reads the setting again; unset means everything.
    SetLogLevelVariable("");
    ASSERT_NE(create(&object, 1), 0);
    EXPECT_NE(object->IsLevelEnabled(2), 0);
    EXPECT_NE(object->WriteLog(2, u"TavCollectInfo", u"[Fn]progress"), 0);
    EXPECT_NE(object->WriteLog(3, u"Other", u"[G]another module"), 0);
    EXPECT_NE(release(object), 0);

    const auto lines = LinesOf(orv::test::ReadFileBytes(dir.fs() / "logs" / "TavCollectInfo.log"));
    ASSERT_EQ(lines.size(), 2u);
    const std::string pid = std::to_string(orv::platform::CurrentProcessId());
    const std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} pid " + pid + " tid \\d+ ");
    EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], stamp)) << lines[1];
    EXPECT_NE(lines[0].find("ERROR [Fn]\xE5\x86\x99\xE5\x85\xA5\xE5\xA4\xB1\xE8\xB4\xA5: "
                            "C:\\\xE6\x95\xB0\xE6\x8D\xAE\\a.dat"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("DEBUG [Fn]progress"), std::string::npos) << lines[1];

    const auto other = LinesOf(orv::test::ReadFileBytes(dir.fs() / "logs" / "Other.log"));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_NE(other[0].find("INFO  [G]another module"), std::string::npos) << other[0];
}

// A host's hook hears of every call on the log object, before and after it, on the calling thread.
std::vector<int32_t> g_events;
void RecordEvent(int32_t event)
{
    g_events.push_back(event);
}

TEST(EngLogFile, AHostsCallHookBracketsEveryCallOnTheObject)
{
    orv::test::TempDir dir;
    void* handle = LoadCopyIn(dir);
    ASSERT_NE(handle, nullptr);
    auto create = reinterpret_cast<CreateEntry>(orv::platform::ModuleExport(handle, "CreateObject"));
    auto setHook = reinterpret_cast<englog_file::SetCallHookFn>(
        orv::platform::ModuleExport(handle, englog_file::kSetCallHookExport));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(setHook, nullptr);
    SetLogLevelVariable("");
    IEngLogObject* object = nullptr;
    ASSERT_NE(create(&object, 1), 0);

    g_events.clear();
    setHook(&RecordEvent);
    EXPECT_NE(object->IsLevelEnabled(2), 0);
    EXPECT_NE(object->WriteLog(2, u"TavCollectInfo", u"[Fn]hooked"), 0);
    setHook(nullptr);
    EXPECT_NE(object->WriteLog(2, u"TavCollectInfo", u"[Fn]not hooked"), 0);
    const std::vector<int32_t> bracketed = {englog_file::kCallBegins, englog_file::kCallEnds,
                                            englog_file::kCallBegins, englog_file::kCallEnds};
    EXPECT_EQ(g_events, bracketed);
}

}  // namespace
