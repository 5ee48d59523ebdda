// A log module that writes every line it is given to a UTF-8 file below its own directory:
//   <directory of this module>/logs/<module name>.log
// one line per call: local time, process id, thread id, level name, then the line as given.
// The threshold comes from the environment variable ORV_LOG_LEVEL, read when the object is created:
// a level is written when it is at least the threshold; the default 2 writes everything the module
// sends (it sends 2 to 6).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "englog_file_api.h"
#include "englog_file_platform.h"
#include "englog_threshold.h"
#include "platform/callconv.h"
#include "platform/utf8.h"

#if defined(_WIN32)
#define ENGLOG_FILE_API extern "C"  // undecorated names come from the .def file
#else
#define ENGLOG_FILE_API extern "C" __attribute__((visibility("default")))
#endif

// The interface as the calling module declares it, by name and slot order (slots 0 and 2 are never
// called), so that the object is of the type the caller expects.
class IEngLogObject {
public:
    virtual int32_t Reserved0() = 0;  // slot 0
    virtual int32_t WriteLog(int32_t level, const char16_t* module, const char16_t* line) = 0;  // slot 1
    virtual int32_t Reserved2() = 0;  // slot 2
    virtual int32_t IsLevelEnabled(int32_t level) = 0;  // slot 3
};

namespace englog_file {
namespace {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
void AppendUtf8(std::string& out, const char16_t* text)
{
    if (text == nullptr) return;
    orv::AppendUtf8(out, text, std::char_traits<char16_t>::length(text));
}

std::atomic<CallHook> g_callHook{nullptr};

// Tells the hook, if there is one, of a call's beginning and (at the end of the scope) its end.
class HookedCall {
public:
    HookedCall() : _hook(g_callHook.load())
    {
        if (_hook != nullptr) _hook(kCallBegins);
    }
    ~HookedCall()
    {
        if (_hook != nullptr) _hook(kCallEnds);
    }
    HookedCall(const HookedCall&) = delete;
    HookedCall& operator=(const HookedCall&) = delete;

private:
    CallHook _hook;
};

const char* LevelName(int32_t level)
{
    switch (level) {
        case 2: return "DEBUG";
        case 3: return "INFO";
        case 4: return "WARN";
        case 5: return "ERROR";
        case 6: return "FATAL";
        default: return "LEVEL";
    }
}

// A file name from a module name: path separators and characters Windows refuses become '_'.
std::string LogFileName(const char16_t* module)
{
    std::string name;
    AppendUtf8(name, module);
    if (name.empty()) name = "EngLog";
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || (static_cast<unsigned char>(c) < 0x20)) {
            c = '_';
        }
    }
    if (name == "." || name == "..") name = "EngLog";
    return name + ".log";
}

class FileLogObject final : public IEngLogObject {
public:
    int32_t Reserved0() override { return 0; }
    int32_t Reserved2() override { return 0; }

    void Configure() { _threshold.store(ThresholdFromEnvironment()); }

    int32_t IsLevelEnabled(int32_t level) override
    {
        const HookedCall hooked;
        return level >= _threshold.load() ? 1 : 0;
    }

    int32_t WriteLog(int32_t level, const char16_t* module, const char16_t* line) override
    {
        const HookedCall hooked;
        try {
            const LocalTime t = Now();
            char stamp[96];
            std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d pid %u tid %llu %-5s ",
                          t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                          static_cast<unsigned>(ProcessId()), static_cast<unsigned long long>(ThreadId()),
                          LevelName(level));
            std::string text = stamp;
            AppendUtf8(text, line);
            text += '\n';

            if (level < _threshold.load()) return 0;
            std::lock_guard<std::mutex> hold(_mutex);
            std::FILE* file = FileFor(module);
            if (file == nullptr) return 0;
            const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
            return std::fflush(file) == 0 && written ? 1 : 0;
        } catch (...) {
            return 0;  // nothing crosses back into the caller
        }
    }

    void FlushAll()
    {
        std::lock_guard<std::mutex> hold(_mutex);
        for (auto& entry : _files)
            std::fflush(entry.second);
    }

private:
    // Called with _mutex held. Files stay open for the life of the process.
    std::FILE* FileFor(const char16_t* module)
    {
        const std::string name = LogFileName(module);
        auto found = _files.find(name);
        if (found != _files.end()) return found->second;
        const std::string dir = ThisModuleDirectory();
        if (dir.empty()) return nullptr;
        const std::string logs = dir + kSeparator + "logs";
        if (!MakeDirectory(logs)) return nullptr;
        std::FILE* file = OpenForAppend(logs + kSeparator + name);
        if (file != nullptr) _files.emplace(name, file);
        return file;
    }

    std::atomic<int32_t> _threshold{kDefaultThreshold};
    std::mutex _mutex;  // guards _files and the writes
    std::map<std::string, std::FILE*> _files;
};

FileLogObject g_object;

}  // namespace
}  // namespace englog_file

// Every call hands out the same object; the threshold is read again each time.
ENGLOG_FILE_API int32_t ORV_WINAPI CreateObject(IEngLogObject** out, int32_t one)
{
    if (out == nullptr || one != 1) return 0;
    englog_file::g_object.Configure();
    *out = &englog_file::g_object;
    return 1;
}

ENGLOG_FILE_API void EngLogFileSetCallHook(englog_file::CallHook hook)
{
    englog_file::g_callHook.store(hook);
}

// Flushes; the object itself lives as long as the module.
ENGLOG_FILE_API int32_t ORV_WINAPI ReleaseObject(IEngLogObject* object)
{
    if (object != &englog_file::g_object) return 0;
    englog_file::g_object.FlushAll();
    return 1;
}
