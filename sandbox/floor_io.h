// The floor's file I/O, to which the sandbox's floor pipeline and the benchmarks hold the module's file
// work: the system's own calls and nothing else (POSIX: open, pwrite, fdatasync, unlink; Windows:
// CreateFileW, WriteFile, FlushFileBuffers, DeleteFileW), one implementation per build (posix/,
// win32/). None of these functions throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sandbox {

// A file held open and written in place, as a count store would if it did nothing else.
class InPlaceFile {
public:
    InPlaceFile() = default;
    ~InPlaceFile() { Close(); }
    InPlaceFile(const InPlaceFile&) = delete;
    InPlaceFile& operator=(const InPlaceFile&) = delete;

    // Creates `file` or opens it as it is, for writing in place.
    bool Open(const std::filesystem::path& file);
    void Close();
    bool WriteAt(uint64_t offset, const std::string& bytes);
    // What was written, on the disk (fdatasync / FlushFileBuffers).
    bool Flush();

private:
    intptr_t _handle = -1;
};
// Creates `file` (replacing what is there), writes `bytes` and closes it.
bool WriteNewFile(const std::filesystem::path& file, const std::string& bytes);
// Deletes the file `file`.
bool DeleteFileAt(const std::filesystem::path& file);

}  // namespace sandbox
