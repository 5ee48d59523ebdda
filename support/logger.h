// The process-wide logger over the product's log module. Nothing of logging ever reaches a caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "support/format.h"
#include "support/locks.h"
#include "support/module_loader.h"

// The module name every log statement of this module passes.
inline constexpr const char16_t* kLogModuleName = u"TavCollectInfo";

// Slots 0 and 2 are never called.
class IEngLogObject {
public:
    virtual int32_t Reserved0() = 0;
    virtual int32_t WriteLog(int32_t level, const char16_t* moduleName, const char16_t* line) = 0;
    virtual int32_t Reserved2() = 0;
    virtual int32_t IsLevelEnabled(int32_t level) = 0;
};

// The module's own levels, as Print takes them; MapLevel turns them into the log module's (2 and 5).
inline constexpr int32_t kLogProgress = 0;
inline constexpr int32_t kLogFailure = 4;

class CEngLogger {
public:
    static CEngLogger* GetInstance();

    // `dir` has no trailing separator; "/EngLog32.dll" is appended. True when open afterwards.
    bool Open(const std::u16string& dir);

    // Level 0..5 as the module uses them (kLogProgress, kLogFailure).
    template <typename... Args>
    void Print(int32_t level, const char16_t* functionName, const char16_t* moduleName,
               const char16_t* format, const Args&... args) noexcept
    {
        PrintArgs(level, functionName, moduleName, format, {orv::FormatArg(args)...});
    }
    void PrintArgs(int32_t level, const char16_t* functionName, const char16_t* moduleName,
                   const char16_t* format, orv::FormatArgs args) noexcept;

    bool Write(int32_t level, const char16_t* moduleName, const char16_t* text);
    static int32_t MapLevel(int32_t level);

private:
    CEngLogger();
    void FormatLine(const char16_t* format, const char16_t* functionName, int32_t level,
                    const char16_t* moduleName, orv::FormatArgs args);

    IEngLogObject* _logObject = nullptr;
    bool _loaded = false;
    std::atomic<int32_t> _open{0};
    CModuleLoader _loader;
    void* _createEntry = nullptr;
    void* _releaseEntry = nullptr;
    YRALocker _lock;
};

// Shorthand used by both objects: level, qualified function name, format, arguments.
#define ORV_LOG(level, fn, ...) CEngLogger::GetInstance()->Print((level), (fn), kLogModuleName, __VA_ARGS__)
