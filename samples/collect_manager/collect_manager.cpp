// CollectInfoManager.dll for the sandbox and for anyone trying the collection module: a collection
// manager that delivers made-up records on a thread of its own, at a configured rate and count, of
// report types 1 and 2 (see collect_manager_api.h for what it delivers and how it is configured).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "collect_manager_api.h"
#include "collect_manager_platform.h"
#include "host/collect_manager.h"
#include "host/plugin_client.h"
#include "platform/callconv.h"

#if defined(_WIN32)
#define SAMPLE_MANAGER_API extern "C"  // undecorated names come from the .def file
#else
#define SAMPLE_MANAGER_API extern "C" __attribute__((visibility("default")))
#endif

namespace sample_manager {
namespace {

constexpr int32_t kDefaultRecords = 100;
constexpr int32_t kDefaultRecordSize = 512;

size_t Length(const char16_t* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

bool SameKey(const char16_t* key, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i] != 0; ++i) {
        if (key[i] != static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))) return false;
    }
    return key[i] == 0;
}

void CopyText(char16_t (&to)[kSampleManagerTextSize], const char16_t* from)
{
    size_t n = 0;
    if (from != nullptr) {
        for (; n + 1 < kSampleManagerTextSize && from[n] != 0; ++n)
            to[n] = from[n];
    }
    to[n] = 0;
}

// Only the quote, the backslash and control characters are escaped; code-page bytes stay as they are.
std::string JsonString(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// {"collect_info":{"report_type":T,"seq":n,"delivered_us":t<extra>,"pad":"xx.."}} of at least
// `size` bytes (exactly `size` when the rest fits).
std::string Record(int reportType, int32_t seq, int64_t deliveredUs, const std::string& extra, size_t size)
{
    char head[128];
    std::snprintf(head, sizeof head,
                  "{\"collect_info\":{\"report_type\":%d,\"seq\":%ld,\"delivered_us\":%lld", reportType,
                  static_cast<long>(seq), static_cast<long long>(deliveredUs));
    std::string text = head + extra;
    static const char kPadOpen[] = ",\"pad\":\"";
    static const char kClose[] = "\"}}";
    const size_t fixed = text.size() + sizeof kPadOpen - 1 + sizeof kClose - 1;
    text += kPadOpen;
    text.append(size > fixed ? size - fixed : 0, 'x');
    text += kClose;
    return text;
}

std::u16string Decimal(int32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::atomic<SampleManagerCallHook> g_callHook{nullptr};

// Tells the hook, if there is one, of a call's beginning and (at the end of the scope) its end.
class HookedCall {
public:
    HookedCall(int32_t begins, int32_t ends) : _hook(g_callHook.load()), _ends(ends)
    {
        if (_hook != nullptr) _hook(begins);
    }
    ~HookedCall()
    {
        if (_hook != nullptr) _hook(_ends);
    }
    HookedCall(const HookedCall&) = delete;
    HookedCall& operator=(const HookedCall&) = delete;

private:
    SampleManagerCallHook _hook;
    int32_t _ends;
};

int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SampleCollectManager final : public ICollectInfoManager {
public:
    SampleCollectManager() = default;
    SampleCollectManager(const SampleCollectManager&) = delete;
    SampleCollectManager& operator=(const SampleCollectManager&) = delete;

    // The process is ending; a delivery thread that nobody stopped must not take it down with it.
    ~SampleCollectManager()
    {
        if (_thread.joinable()) _thread.detach();
    }

    bool StartCollect(ISendCallback* callback) override
    {
        const HookedCall called(kSampleManagerCalledBegins, kSampleManagerCalledEnds);
        std::lock_guard<std::mutex> hold(_mutex);
        ++_report.startCalls;
        if (callback == nullptr || _report.running != 0) return false;
        if (_thread.joinable()) _thread.join();  // a run that ended on its own
        _stop = false;
        _report.running = 1;
        _report.finished = 0;
        _thread = std::thread(&SampleCollectManager::Run, this, callback, _records, _recordSize, _rate);
        return true;
    }

    // Returns once no delivery is in progress any more.
    bool StopCollect() override
    {
        const HookedCall called(kSampleManagerCalledBegins, kSampleManagerCalledEnds);
        std::thread running;
        {
            std::lock_guard<std::mutex> hold(_mutex);
            ++_report.stopCalls;
            _stop = true;
            running = std::move(_thread);
        }
        _wake.notify_all();
        if (running.joinable()) {
            if (running.get_id() == std::this_thread::get_id())
                running.detach();
            else
                running.join();
        }
        return true;
    }

    bool SetCollectParam(const char16_t* product, const char16_t* combo) override
    {
        const HookedCall called(kSampleManagerCalledBegins, kSampleManagerCalledEnds);
        std::lock_guard<std::mutex> hold(_mutex);
        CopyText(_report.product, product);
        CopyText(_report.combo, combo);
        return true;
    }

    bool SetContext(const char16_t* key, const void* data, int32_t length) override
    {
        const HookedCall called(kSampleManagerCalledBegins, kSampleManagerCalledEnds);
        if (key == nullptr) return false;
        std::lock_guard<std::mutex> hold(_mutex);
        if (SameKey(key, "ONCEKEY")) {
            ++_report.onceKeys;
            const size_t n = data == nullptr || length < 0 ? 0 : static_cast<size_t>(length);
            const size_t kept = n < kSampleManagerTextSize ? n : kSampleManagerTextSize - 1;
            if (kept > 0) std::memcpy(_report.onceKey, data, kept);
            _report.onceKey[kept] = 0;
            return true;
        }
        const bool tgExt = SameKey(key, "del_tg_ds_ext_file");
        if (tgExt || SameKey(key, "del_db_collect_file")) {
            const auto* path = static_cast<const char16_t*>(data);
            if (path == nullptr || length < 0 || Length(path) != static_cast<size_t>(length))
                ++_report.badDeletionNotices;
            else
                ++(tgExt ? _report.tgExtDeletions : _report.dbCollectDeletions);
            return true;
        }
        int32_t value = 0;
        if (data == nullptr || length != static_cast<int32_t>(sizeof value)) return false;
        std::memcpy(&value, data, sizeof value);
        if (value < 0) return false;
        if (SameKey(key, kSampleManagerRecordsKey))
            _records = value;
        else if (SameKey(key, kSampleManagerRecordSizeKey))
            _recordSize = value;
        else if (SameKey(key, kSampleManagerRateKey))
            _rate = value;
        else
            return false;
        return true;
    }

    void Report(SampleManagerReportData* out)
    {
        std::lock_guard<std::mutex> hold(_mutex);
        _report.records = _records;
        _report.recordSize = _recordSize;
        _report.rate = _rate;
        *out = _report;
    }

private:
    void Run(ISendCallback* callback, int32_t records, int32_t recordSize, int32_t rate)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < records; ++i) {
            std::unique_lock<std::mutex> hold(_mutex);
            if (rate > 0) {
                const auto due = start + std::chrono::microseconds(static_cast<int64_t>(i) * 1000000 / rate);
                _wake.wait_until(hold, due, [this] { return _stop; });
            }
            if (_stop) break;
            const int32_t seq = _nextSeq++;
            hold.unlock();
            Deliver(callback, seq, static_cast<size_t>(recordSize));
        }
        std::lock_guard<std::mutex> hold(_mutex);
        _report.running = 0;
        _report.finished = _stop ? 0 : 1;
    }

    void Deliver(ISendCallback* callback, int32_t seq, size_t recordSize)
    {
        const char16_t* typeName = kSampleManagerTypeNames[seq % kSampleManagerTypeNameCount];
        int reportType = seq % 5 == 4 ? 2 : 1;
        const int64_t deliveredUs = NowMicroseconds();
        std::string record;
        if (reportType == 2) {
            const std::u16string name = (seq % 10 == 4 ? u"tg_ext_" : u"db_collect_") +
                                        std::u16string(typeName) + u"_" + Decimal(seq) + u".dat";
            std::string ansiPath;
            if (WriteReportFile(name, Record(2, seq, deliveredUs, std::string(), recordSize), ansiPath)) {
                record =
                    Record(2, seq, deliveredUs, ",\"detail\":{\"file\":" + JsonString(ansiPath) + "}", 0);
                Count(&SampleManagerReportData::filesWritten);
            } else {
                Count(&SampleManagerReportData::fileWriteFailures);
                reportType = 1;
            }
        }
        if (reportType == 1) record = Record(1, seq, deliveredUs, std::string(), recordSize);

        int32_t answer = 0;
        {
            const HookedCall sending(kSampleManagerSendInfoBegins, kSampleManagerSendInfoEnds);
            answer = callback->SendInfo(typeName, reinterpret_cast<const uint8_t*>(record.data()),
                                        static_cast<int32_t>(record.size()));
        }
        std::lock_guard<std::mutex> hold(_mutex);
        ++_report.delivered;
        ++(reportType == 1 ? _report.deliveredType1 : _report.deliveredType2);
        if (answer == 1) ++_report.acceptedDeliveries;
    }

    void Count(int32_t SampleManagerReportData::*counter)
    {
        std::lock_guard<std::mutex> hold(_mutex);
        ++(_report.*counter);
    }

    std::mutex _mutex;  // guards everything below
    std::condition_variable _wake;
    bool _stop = false;
    std::thread _thread;
    int32_t _records = kDefaultRecords;
    int32_t _recordSize = kDefaultRecordSize;
    int32_t _rate = 0;
    int32_t _nextSeq = 0;
    SampleManagerReportData _report{};
};

SampleCollectManager g_manager;

}  // namespace
}  // namespace sample_manager

// Every call hands out the same manager, which lives as long as the module.
SAMPLE_MANAGER_API int32_t ORV_WINAPI CreateObject(ICollectInfoManager** out, int32_t /*kind*/)
{
    if (out == nullptr) return 0;
    *out = &sample_manager::g_manager;
    return 1;
}

SAMPLE_MANAGER_API void SampleManagerReport(SampleManagerReportData* out)
{
    if (out != nullptr) sample_manager::g_manager.Report(out);
}

SAMPLE_MANAGER_API void SampleManagerSetCallHook(SampleManagerCallHook hook)
{
    sample_manager::g_callHook.store(hook);
}
