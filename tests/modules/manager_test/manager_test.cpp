// A collection manager for tests: records every call with its arguments, and delivers records through
// the callback it was started with, on a thread of its own, when a test asks. Tests reach the recorder
// through the extra exports below; a CreateObject that leaves the pointer null is one switch away.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/collect_manager.h"
#include "host/plugin_client.h"
#include "platform/callconv.h"

// Exports are named by the .def file on Windows (undecorated), by visibility elsewhere.
#if defined(_WIN32)
#define MANAGER_TEST_API extern "C"
#else
#define MANAGER_TEST_API extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::mutex g_mutex;
std::string g_journal;
ISendCallback* g_callback = nullptr;
bool g_leaveNull = false;

// ASCII as it is; quote, backslash and everything else escaped, so journal lines compare exactly.
std::string EscapeBytes(const uint8_t* data, size_t length)
{
    std::string out;
    char hex[8];
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = data[i];
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string EscapeWide(const char16_t* text, size_t length)
{
    std::string out;
    char hex[8];
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

std::string EscapeWide(const char16_t* text)
{
    if (text == nullptr) return "(null)";
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return "\"" + EscapeWide(text, length) + "\"";
}

void Record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_journal += line;
    g_journal += '\n';
}

// The file-deletion keys carry a wide path and its length in characters; every other key narrow bytes.
bool CarriesWidePath(const char16_t* key)
{
    static const char16_t kPrefix[] = u"del_";
    if (key == nullptr) return false;
    for (size_t i = 0; kPrefix[i] != 0; ++i) {
        if (key[i] != kPrefix[i]) return false;
    }
    return true;
}

class TestCollectInfoManager final : public ICollectInfoManager {
public:
    bool StartCollect(ISendCallback* callback) override
    {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_callback = callback;
        }
        Record(callback != nullptr ? "StartCollect callback=set" : "StartCollect callback=null");
        return true;
    }

    bool StopCollect() override
    {
        Record("StopCollect");
        return true;
    }

    bool SetCollectParam(const char16_t* product, const char16_t* combo) override
    {
        Record("SetCollectParam product=" + EscapeWide(product) + " combo=" + EscapeWide(combo));
        return true;
    }

    bool SetContext(const char16_t* key, const void* data, int32_t length) override
    {
        std::string line =
            "SetContext key=" + EscapeWide(key) + " length=" + std::to_string(length) + " data=";
        if (data == nullptr) {
            line += "(null)";
        } else if (length < 0) {
            line += "(negative)";
        } else if (CarriesWidePath(key)) {
            line += "\"" + EscapeWide(static_cast<const char16_t*>(data), static_cast<size_t>(length)) + "\"";
        } else {
            line += "\"" + EscapeBytes(static_cast<const uint8_t*>(data), static_cast<size_t>(length)) + "\"";
        }
        Record(line);
        return true;
    }
};

TestCollectInfoManager g_manager;

}  // namespace

MANAGER_TEST_API int32_t ORV_WINAPI CreateObject(ICollectInfoManager** out, int32_t kind)
{
    Record("CreateObject kind=" + std::to_string(kind));
    bool leaveNull;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        leaveNull = g_leaveNull;
    }
    if (leaveNull) return 0;
    *out = &g_manager;
    return 1;
}

// Forgets every call and the callback; CreateObject answers again.
MANAGER_TEST_API void TestManagerReset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_journal.clear();
    g_callback = nullptr;
    g_leaveNull = false;
}

// Nonzero: CreateObject records the call and leaves the caller's pointer as it was.
MANAGER_TEST_API void TestManagerSetLeaveNull(int32_t leaveNull)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_leaveNull = leaveNull != 0;
}

// One line per call, in call order. Copies up to `capacity` bytes (no NUL) and returns the full length.
MANAGER_TEST_API int32_t TestManagerJournal(char* buffer, int32_t capacity)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t n = capacity > 0 ? std::min(g_journal.size(), static_cast<size_t>(capacity)) : 0;
    if (n > 0) std::memcpy(buffer, g_journal.data(), n);
    return static_cast<int32_t>(g_journal.size());
}

// The callback of the latest StartCollect; null before one and after a reset.
MANAGER_TEST_API ISendCallback* TestManagerCallback()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_callback;
}

// Hands one record to the callback's SendInfo on a thread of the manager's own and waits for it.
// `*result` receives SendInfo's answer. False when no callback is known.
MANAGER_TEST_API bool TestManagerDeliver(const char16_t* typeName, const uint8_t* data, int32_t length,
                                         int32_t* result)
{
    ISendCallback* callback = TestManagerCallback();
    if (callback == nullptr) return false;
    int32_t answer = 0;
    std::thread worker([&] { answer = callback->SendInfo(typeName, data, length); });
    worker.join();
    *result = answer;
    return true;
}
