// The process's memory: its high-water mark and what it holds now (POSIX: the resident set, getrusage
// and /proc/self/statm; Windows: the working set, GetProcessMemoryInfo). 0 when it cannot be read.
#pragma once

#include <cstdint>

namespace orv::bench {

uint64_t PeakMemoryBytes();
uint64_t CurrentMemoryBytes();

}  // namespace orv::bench
