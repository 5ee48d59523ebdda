// The floors the benchmarks hold the module's file work to: the same I/O done with the system's own
// calls and nothing else (POSIX: open, pwrite, fdatasync, unlink; Windows: CreateFileW, WriteFile,
// FlushFileBuffers, DeleteFileW). None of these functions throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace orv::bench {

// A file held open and written in place, as a count store would if it did nothing else.
class FloorFile {
public:
    // Opens an existing file for writing. Null when it cannot be opened.
    static std::unique_ptr<FloorFile> Open(const std::filesystem::path& path);
    ~FloorFile();
    FloorFile(const FloorFile&) = delete;
    FloorFile& operator=(const FloorFile&) = delete;

    // All of `bytes` at `offset`.
    bool WriteAt(uint64_t offset, std::string_view bytes);
    // What was written, on the disk (fdatasync / FlushFileBuffers).
    bool Flush();

private:
    FloorFile() = default;
    intptr_t _handle = -1;
};

// Creates `path` (replacing what is there), writes `bytes` and closes it: a data file as written.
bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes);

// Deletes the file `path`.
bool DeleteFileAt(const std::filesystem::path& path);

}  // namespace orv::bench
