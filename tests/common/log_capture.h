// What the logger hands to the log module, seen through the test log module (tests/modules/englog_test).
//
// The logger is a process singleton that opens once and never closes. So one capture serves a whole test
// executable: the first LogCapture::Get() lays out an install tree whose EngLog directory holds the test
// log module as EngLog32.dll, points the registry at it and opens the logger on GetEngLogDir(). Every
// later CEngLogger::Open of the objects under test then finds the logger open and changes nothing.
// Call Get() before the first object under test is created (a fixture's SetUp is the place), and Clear()
// at the start of each test; the lines of all threads of the process land in the one capture.
//
// Tests that must see the logger closed (no log module, a refused one) need a test executable without
// LogCapture, and load modules of their own through TestLogModule.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orv::test {

// One call the log object received, in arrival order.
struct LogEvent {
    enum class Kind { Query, Write };
    Kind kind;
    int32_t level;  // as the log module received it (2..6)
    std::optional<std::u16string> module;  // Write only; empty optional when the argument was null
    std::optional<std::u16string> line;  // Write only; empty optional when the argument was null

    bool operator==(const LogEvent& other) const
    {
        return kind == other.kind && level == other.level && module == other.module && line == other.line;
    }
};
void PrintTo(const LogEvent& event, std::ostream* out);

LogEvent Query(int32_t level);
LogEvent Written(int32_t level, const std::u16string& module, const std::u16string& line);

// What a scripted WriteLog throws.
enum class LogThrow : int32_t { RuntimeError = 0, BadAlloc = 1, Int = 2 };
// How a scripted CreateObject answers.
enum class LogCreate : int32_t { Ok = 0, ReturnsZero = 1, StoresNull = 2 };

// The recorder of one loaded test log module (either variant), through its EngLogTest_* exports.
class TestLogModule {
public:
    // Loads the module from `path`, or takes the copy already loaded from there (by the logger or
    // earlier). Fails the current test when the module or one of its test exports is missing.
    static TestLogModule Load(const std::u16string& path);

    std::vector<LogEvent> Events() const;
    std::vector<LogEvent> Writes() const;  // Events() without the level queries
    void Clear() const;
    void SetEnabled(int32_t level, bool enabled) const;
    void SetRecording(bool on) const;  // off: calls are answered and counted, not stored
    void ThrowOnNextWrites(int32_t count, LogThrow kind) const;
    void SetCreateMode(LogCreate mode) const;
    int32_t CreateCalls() const;
    int32_t WriteCalls() const;

    bool valid() const { return _events != nullptr; }

private:
    using Sink = void (*)(void*, int32_t, int32_t, const char16_t*, const char16_t*);
    void (*_events)(Sink, void*) = nullptr;
    void (*_clear)() = nullptr;
    void (*_setEnabled)(int32_t, int32_t) = nullptr;
    void (*_setRecording)(int32_t) = nullptr;
    void (*_throwOnNextWrites)(int32_t, int32_t) = nullptr;
    void (*_setCreateMode)(int32_t) = nullptr;
    int32_t (*_createCalls)() = nullptr;
    int32_t (*_writeCalls)() = nullptr;
};

// The signed test log modules of the build, to be placed with InstallTree (tests/common/install_tree.h).
std::u16string TestLogModulePath();  // usable
std::u16string NoReleaseLogModulePath();  // lacks ReleaseObject

// Where the logger looks for the log module when opened on `engLogDir` (the same text it builds, so
// that TestLogModule::Load finds the very copy the logger loaded).
std::u16string LogModuleIn(const std::u16string& engLogDir);

class LogCapture {
public:
    // The process's one capture, opened on first use (see above). Fails the test if the logger
    // cannot be opened on the test log module.
    static LogCapture& Get();

    // WriteLog calls since the last Clear().
    std::vector<LogEvent> Lines() const { return _module.Writes(); }
    std::vector<LogEvent> Events() const { return _module.Events(); }
    // A line at `level` (as the log module receives it: 2 for progress, 5 for failures) with the
    // module name "TavCollectInfo". On failure the message lists what did arrive.
    ::testing::AssertionResult Has(int32_t level, const std::u16string& line) const;
    void Clear() const { _module.Clear(); }

    const TestLogModule& module() const { return _module; }
    // The EngLog directory the logger was opened on.
    const std::u16string& engLogDir() const { return _engLogDir; }

private:
    LogCapture() = default;
    TestLogModule _module;
    std::u16string _engLogDir;
};

}  // namespace orv::test
