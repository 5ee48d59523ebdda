// What the file log module needs from the operating system. Paths are UTF-8 on both builds; the
// Windows side converts at the call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace englog_file {

// The directory this module's file lies in, without a trailing separator; empty when unknown.
std::string ThisModuleDirectory();

// Creates one directory; true when it exists afterwards.
bool MakeDirectory(const std::string& path);

// Opens the file for appending in binary mode, creating it; null on failure.
std::FILE* OpenForAppend(const std::string& path);

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime Now();

uint32_t ProcessId();
uint64_t ThreadId();

constexpr char kSeparator =
#if defined(_WIN32)
    '\\';
#else
    '/';
#endif

}  // namespace englog_file
