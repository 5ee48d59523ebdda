#include "sandbox/floor_pipeline.h"

#include <chrono>
#include <system_error>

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

}  // namespace

FloorResult RunFloorPipeline(const std::filesystem::path& dir, int32_t records, int32_t recordSize,
                             int32_t sessions)
{
    FloorResult result;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path countPath = dir / kFloorCountFile;
    InPlaceFile counts;
    const uint64_t field = sizeof(kHeader) - 1;
    if (ec || !counts.Open(countPath) || !counts.WriteAt(0, kHeader + Field(0) + "\r\n") || !counts.Flush()) {
        result.error = "cannot make " + countPath.u8string();
        return result;
    }
    const std::string record(static_cast<size_t>(recordSize > 0 ? recordSize : 0), 'r');
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < records; ++i) {
        const std::filesystem::path file = dir / ("floor_" + std::to_string(i) + ".dat");
        if (!WriteNewFile(file, record)) {
            result.error = "cannot write " + file.u8string();
            break;
        }
        bool counted = true;
        for (int32_t count = sessions; count >= 0 && counted; --count)
            counted = counts.WriteAt(field, Field(count)) && counts.Flush();
        if (!counted) {
            result.error = "cannot write the count in " + countPath.u8string();
            break;
        }
        if (!DeleteFileAt(file)) {
            result.error = "cannot delete " + file.u8string();
            break;
        }
        ++result.records;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    counts.Close();
    result.ok = result.error.empty();
    if (result.ok) {
        std::filesystem::remove(countPath, ec);
        std::filesystem::remove(dir, ec);
    }
    return result;
}

}  // namespace sandbox
