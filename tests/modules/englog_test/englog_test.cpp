// A log module for tests: records every IsLevelEnabled query and every WriteLog call in the order they
// arrive, and lets the test decide which levels are wanted, whether CreateObject succeeds, and whether
// WriteLog throws. The test reaches the recorder through the EngLogTest_* exports.
// Built twice: as a usable log module, and with ENGLOG_TEST_NO_RELEASE as one that lacks ReleaseObject.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/callconv.h"
#include "support/logger.h"

// Exports are named by the .def file on Windows (undecorated), by visibility elsewhere.
#if defined(_WIN32)
#define ENGLOG_TEST_API extern "C"
#else
#define ENGLOG_TEST_API extern "C" __attribute__((visibility("default")))
#endif

namespace {

// What an event is: a level query, or a line handed over.
constexpr int32_t kEventQuery = 0;
constexpr int32_t kEventWrite = 1;

// How CreateObject answers.
constexpr int32_t kCreateOk = 0;
constexpr int32_t kCreateFails = 1;  // returns 0, leaves the pointer alone
constexpr int32_t kCreateNullObject = 2;  // returns 1 but stores null

// What WriteLog throws when told to.
constexpr int32_t kThrowRuntimeError = 0;
constexpr int32_t kThrowBadAlloc = 1;
constexpr int32_t kThrowInt = 2;

struct Event {
    int32_t kind;
    int32_t level;
    bool hasModule;
    std::u16string module;
    bool hasLine;
    std::u16string line;
};

class Recorder {
public:
    void Add(Event event)
    {
        std::lock_guard<std::mutex> hold(_mutex);
        _events.push_back(std::move(event));
    }
    template <typename Fn> void ForEach(Fn fn)
    {
        std::lock_guard<std::mutex> hold(_mutex);
        for (const Event& e : _events)
            fn(e);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(_mutex);
        _events.clear();
    }

private:
    std::mutex _mutex;
    std::vector<Event> _events;
};

Recorder g_recorder;
std::atomic<int32_t> g_recording{1};
std::atomic<int32_t> g_createCalls{0};
std::atomic<int32_t> g_createMode{kCreateOk};
std::atomic<int32_t> g_throwCount{0};
std::atomic<int32_t> g_throwKind{kThrowRuntimeError};
std::atomic<int32_t> g_writeCalls{0};
// Nonzero: that level is not wanted. Zero-initialised (every level wanted); levels outside are wanted.
std::array<std::atomic<int32_t>, 16> g_disabled;

bool LevelEnabled(int32_t level)
{
    if (level < 0 || level >= static_cast<int32_t>(g_disabled.size())) return true;
    return g_disabled[static_cast<size_t>(level)].load() == 0;
}

Event MakeEvent(int32_t kind, int32_t level, const char16_t* module, const char16_t* line)
{
    Event e{kind, level, module != nullptr, {}, line != nullptr, {}};
    if (module != nullptr) e.module = module;
    if (line != nullptr) e.line = line;
    return e;
}

class TestLogObject final : public IEngLogObject {
public:
    int32_t Reserved0() override { return 0; }

    int32_t WriteLog(int32_t level, const char16_t* moduleName, const char16_t* line) override
    {
        g_writeCalls.fetch_add(1);
        // Decrement only while positive, so that concurrent writers throw exactly the number asked.
        int32_t pending = g_throwCount.load();
        while (pending > 0 && !g_throwCount.compare_exchange_weak(pending, pending - 1)) { }
        if (pending > 0) {
            switch (g_throwKind.load()) {
                case kThrowBadAlloc: throw std::bad_alloc();
                case kThrowInt: throw 42;
                default: throw std::runtime_error("log object refuses the line");
            }
        }
        if (g_recording.load() != 0) g_recorder.Add(MakeEvent(kEventWrite, level, moduleName, line));
        return 1;
    }

    int32_t Reserved2() override { return 0; }

    int32_t IsLevelEnabled(int32_t level) override
    {
        if (g_recording.load() != 0) g_recorder.Add(MakeEvent(kEventQuery, level, nullptr, nullptr));
        return LevelEnabled(level) ? 1 : 0;
    }
};

TestLogObject g_object;

}  // namespace

ENGLOG_TEST_API int32_t ORV_WINAPI CreateObject(IEngLogObject** out, int32_t one)
{
    g_createCalls.fetch_add(1);
    if (out == nullptr || one != 1) return 0;
    switch (g_createMode.load()) {
        case kCreateFails: return 0;
        case kCreateNullObject: *out = nullptr; return 1;
        default: *out = &g_object; return 1;
    }
}

#if !defined(ENGLOG_TEST_NO_RELEASE)
ENGLOG_TEST_API int32_t ORV_WINAPI ReleaseObject(IEngLogObject* object)
{
    return object == &g_object ? 1 : 0;
}
#endif

// Calls `sink` once per recorded event, oldest first. `module` and `line` are null for a query, and
// for a write whose argument was null. The pointers are valid only during the call.
using EngLogTestSink = void (*)(void* context, int32_t kind, int32_t level, const char16_t* module,
                                const char16_t* line);
ENGLOG_TEST_API void EngLogTest_Events(EngLogTestSink sink, void* context)
{
    g_recorder.ForEach([&](const Event& e) {
        sink(context, e.kind, e.level, e.hasModule ? e.module.c_str() : nullptr,
             e.hasLine ? e.line.c_str() : nullptr);
    });
}

ENGLOG_TEST_API void EngLogTest_Clear()
{
    g_recorder.Clear();
}

// Whether IsLevelEnabled(level) answers nonzero; every level starts enabled.
ENGLOG_TEST_API void EngLogTest_SetEnabled(int32_t level, int32_t enabled)
{
    if (level >= 0 && level < static_cast<int32_t>(g_disabled.size())) {
        g_disabled[static_cast<size_t>(level)].store(enabled != 0 ? 0 : 1);
    }
}

// 0 stops recording (calls are still answered and counted), for benchmarks.
ENGLOG_TEST_API void EngLogTest_SetRecording(int32_t on)
{
    g_recording.store(on != 0 ? 1 : 0);
}

// The next `count` WriteLog calls throw: kind 0 std::runtime_error, 1 std::bad_alloc, 2 an int.
ENGLOG_TEST_API void EngLogTest_ThrowOnNextWrites(int32_t count, int32_t kind)
{
    g_throwKind.store(kind);
    g_throwCount.store(count);
}

// 0 success, 1 CreateObject returns 0, 2 CreateObject returns 1 and stores null.
ENGLOG_TEST_API void EngLogTest_SetCreateMode(int32_t mode)
{
    g_createMode.store(mode);
}

ENGLOG_TEST_API int32_t EngLogTest_CreateCalls()
{
    return g_createCalls.load();
}

ENGLOG_TEST_API int32_t EngLogTest_WriteCalls()
{
    return g_writeCalls.load();
}
