// The physical floor of the module's main job, which the summary holds the module's rate to: per record
// a file of the record's size created, written and closed, one count written in place in a count file
// and flushed for each change its count goes through (the announcement, then each session's
// completion), and the file deleted. One record after the other, on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sandbox {

struct FloorResult {
    bool ok = false;
    std::string error;  // when not ok
    int64_t records = 0;  // records done
    double seconds = 0;
    double RecordsPerSecond() const { return seconds > 0 ? static_cast<double>(records) / seconds : 0; }
};

// Runs the pipeline in `dir` (made when missing; what the run made is deleted again, the directory
// too when it is then empty).
FloorResult RunFloorPipeline(const std::filesystem::path& dir, int32_t records, int32_t recordSize,
                             int32_t sessions);

// The same with `backlog` files kept in the directory: each record's file is deleted after the file of the
// record `backlog` places later is written (the rest at the end). The module's run keeps the files that
// the sessions have not finished yet in its data directory, and under Wine every new file's creation
// reads through the directory (Wine looks names up without regard to letter case on a file system that
// minds it), so there a create costs in proportion to the files beside it; this floor pays that too.
FloorResult RunFloorPipelineWithBacklog(const std::filesystem::path& dir, int32_t records, int32_t recordSize,
                                        int32_t sessions, int32_t backlog);

// The same file work on the two threads the hosts call the module on: one creates, writes and closes each
// file and flushes its first count (as the manager's delivery does), the other flushes the count of every
// session's completion and deletes the file (as the IPC service's thread does), taking the records in the
// order they were delivered. It tells how much of the module's distance from the one-thread floor is the
// file system's answer to that pattern (creates beside deletions in one directory, flushes of two threads
// on one file) rather than the module's own work. `dir` as above.
FloorResult RunTwoThreadFloor(const std::filesystem::path& dir, int32_t records, int32_t recordSize,
                              int32_t sessions);

// The pipeline's count file in its directory.
constexpr char kFloorCountFile[] = "floor_counts.ini";

}  // namespace sandbox
