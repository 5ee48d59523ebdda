// How a host configures the sample collection manager (CollectInfoManager.dll) and reads back what it
// did. Shared by the manager and the sandbox; nothing of the collection module includes it.
//
// Configuration travels the way the product's plug-in client host hands context values on: the host
// calls the ability's SetContext(key, pointer to an int32_t) before the collection starts, and the
// ability passes the key and the pointer to the manager's SetContext with the length 4. A key the
// manager does not know is ignored; a value read from a pointer of the wrong length is ignored too.
#pragma once

#include <cstdint>

// Narrow keys for the ability's SetContext; the manager receives them as UTF-16.
inline constexpr const char* kSampleManagerRecordsKey = "sample_manager.records";  // default 100
inline constexpr const char* kSampleManagerRecordSizeKey =
    "sample_manager.record_size";  // bytes, default 512
inline constexpr const char* kSampleManagerRateKey = "sample_manager.rate";  // per second, 0: no pause

// What the manager delivers, by record number n (from 0):
//   type name   kSampleManagerTypeNames[n % 4]
//   report type 2 when n % 5 == 4 (the manager writes the data file itself, in the data directory beside
//               its own file, named "tg_ext_<type>_<n>.dat" when n % 10 == 4, "db_collect_<type>_<n>.dat"
//               when n % 10 == 9), else 1
// Every record and every file the manager writes is a JSON object
//   {"collect_info":{"report_type":T,"seq":n,"delivered_us":t,...}}
// where t is std::chrono::steady_clock's time of the delivery in microseconds, so that a reader in the
// same process can tell how long the data took to reach it. Report type 1 records and report type 2
// files are padded to the record size.
inline constexpr int kSampleManagerTypeNameCount = 4;
inline constexpr const char16_t* kSampleManagerTypeNames[kSampleManagerTypeNameCount] = {u"进程", u"网络",
                                                                                         u"文件", u"login"};

inline constexpr int kSampleManagerTextSize = 128;

// The manager's counters, as SampleManagerReport copies them.
struct SampleManagerReportData {
    int32_t records;  // configured
    int32_t recordSize;  // configured
    int32_t rate;  // configured
    int32_t startCalls;  // StartCollect
    int32_t stopCalls;  // StopCollect
    int32_t running;  // 1 while the delivery thread runs
    int32_t finished;  // 1 once every configured record was delivered
    int32_t delivered;  // SendInfo calls made
    int32_t deliveredType1;
    int32_t deliveredType2;
    int32_t acceptedDeliveries;  // SendInfo answered 1
    int32_t filesWritten;  // report type 2 files written
    int32_t fileWriteFailures;  // report type 2 files that could not be written; delivered as type 1
    int32_t onceKeys;  // "ONCEKEY" values received
    int32_t tgExtDeletions;  // "del_tg_ds_ext_file" notices
    int32_t dbCollectDeletions;  // "del_db_collect_file" notices
    int32_t badDeletionNotices;  // notices whose length is not the path's length in characters
    char16_t product[kSampleManagerTextSize];  // of the last SetCollectParam, cut to fit
    char16_t combo[kSampleManagerTextSize];
    char onceKey[kSampleManagerTextSize];  // the last once key's bytes, cut to fit, NUL-terminated
};

// Extra export of the manager module: copies the counters into `*out`. Plain C calling convention.
using SampleManagerReportFn = void (*)(SampleManagerReportData* out);
inline constexpr const char* kSampleManagerReportExport = "SampleManagerReport";

// Extra export of the manager module: sets the function the manager calls, on the calling thread, right
// before and right after every call it makes into the collection module and every call it receives from
// it (the sandbox marks them in a Wine server trace). Null takes it away. Set it before StartCollect;
// plain C calling convention, as the hook.
using SampleManagerCallHook = void (*)(int32_t event);
using SampleManagerSetCallHookFn = void (*)(SampleManagerCallHook hook);
inline constexpr const char* kSampleManagerSetCallHookExport = "SampleManagerSetCallHook";
// The hook's events.
inline constexpr int32_t kSampleManagerSendInfoBegins = 0;
inline constexpr int32_t kSampleManagerSendInfoEnds = 1;
// StartCollect, StopCollect, SetCollectParam, SetContext.
inline constexpr int32_t kSampleManagerCalledBegins = 2;
inline constexpr int32_t kSampleManagerCalledEnds = 3;
