#include "sandbox/floor_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "sandbox/floor_io.h"

namespace sandbox {
namespace {

constexpr char kHeader[] = "[floor]\r\ncount=";
// As wide as a count written in place must be to take any 32-bit count.
constexpr size_t kFieldWidth = 12;

std::string Field(int32_t count)
{
    std::string field = std::to_string(count);
    field.resize(kFieldWidth, ' ');
    return field;
}

std::filesystem::path RecordFile(const std::filesystem::path& dir, int32_t i)
{
    return dir / ("floor_" + std::to_string(i) + ".dat");
}

// The count file with its one count, made and flushed; `error` says why not.
bool MakeCountFile(const std::filesystem::path& dir, InPlaceFile& counts, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path countPath = dir / kFloorCountFile;
    if (ec || !counts.Open(countPath) || !counts.WriteAt(0, kHeader + Field(0) + "\r\n") || !counts.Flush()) {
        error = "cannot make " + countPath.u8string();
        return false;
    }
    return true;
}

bool WriteCount(InPlaceFile& counts, int32_t count)
{
    return counts.WriteAt(sizeof(kHeader) - 1, Field(count)) && counts.Flush();
}

// Closes the count file and, after a run without errors, removes what the run made.
void Finish(const std::filesystem::path& dir, InPlaceFile& counts, FloorResult& result)
{
    counts.Close();
    result.ok = result.error.empty();
    if (result.ok) {
        std::error_code ec;
        std::filesystem::remove(dir / kFloorCountFile, ec);
        std::filesystem::remove(dir, ec);
    }
}

}  // namespace

FloorResult RunFloorPipeline(const std::filesystem::path& dir, int32_t records, int32_t recordSize,
                             int32_t sessions)
{
    return RunFloorPipelineWithBacklog(dir, records, recordSize, sessions, 0);
}

FloorResult RunFloorPipelineWithBacklog(const std::filesystem::path& dir, int32_t records, int32_t recordSize,
                                        int32_t sessions, int32_t backlog)
{
    FloorResult result;
    InPlaceFile counts;
    if (!MakeCountFile(dir, counts, result.error)) return result;
    const std::string record(static_cast<size_t>(recordSize > 0 ? recordSize : 0), 'r');
    const int32_t kept = backlog > 0 ? backlog : 0;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < records + kept; ++i) {
        if (i < records) {
            const std::filesystem::path file = RecordFile(dir, i);
            if (!WriteNewFile(file, record)) {
                result.error = "cannot write " + file.u8string();
                break;
            }
            bool counted = true;
            for (int32_t count = sessions; count >= 0 && counted; --count)
                counted = WriteCount(counts, count);
            if (!counted) {
                result.error = "cannot write the count in " + (dir / kFloorCountFile).u8string();
                break;
            }
            ++result.records;
        }
        if (i >= kept) {
            const std::filesystem::path done = RecordFile(dir, i - kept);
            if (!DeleteFileAt(done)) {
                result.error = "cannot delete " + done.u8string();
                break;
            }
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Finish(dir, counts, result);
    return result;
}

FloorResult RunTwoThreadFloor(const std::filesystem::path& dir, int32_t records, int32_t recordSize,
                              int32_t sessions)
{
    FloorResult result;
    InPlaceFile counts;
    if (!MakeCountFile(dir, counts, result.error)) return result;
    const std::string record(static_cast<size_t>(recordSize > 0 ? recordSize : 0), 'r');

    std::mutex mutex;
    std::condition_variable changed;
    int32_t delivered = 0;  // records whose file and first count are written
    bool failed = false;
    std::string deliveryError;
    const auto start = std::chrono::steady_clock::now();
    std::thread delivery([&] {
        for (int32_t i = 0; i < records; ++i) {
            const std::filesystem::path file = RecordFile(dir, i);
            const bool ok = WriteNewFile(file, record) && WriteCount(counts, sessions);
            std::lock_guard<std::mutex> hold(mutex);
            if (!ok) {
                deliveryError = "cannot write " + file.u8string() + " or its count";
                failed = true;
            } else {
                ++delivered;
            }
            changed.notify_one();
            if (failed) return;
        }
    });
    for (int32_t i = 0; i < records; ++i) {
        {
            std::unique_lock<std::mutex> hold(mutex);
            changed.wait(hold, [&] { return delivered > i || failed; });
            if (delivered <= i) break;
        }
        bool counted = true;
        for (int32_t count = sessions - 1; count >= 0 && counted; --count)
            counted = WriteCount(counts, count);
        const std::filesystem::path file = RecordFile(dir, i);
        if (!counted || !DeleteFileAt(file)) {
            result.error = "cannot count down or delete " + file.u8string();
            std::lock_guard<std::mutex> hold(mutex);
            failed = true;
            break;
        }
        ++result.records;
    }
    delivery.join();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.error.empty()) result.error = deliveryError;
    // Files of a failed run stay for a look; a run without errors leaves none.
    Finish(dir, counts, result);
    return result;
}

}  // namespace sandbox
