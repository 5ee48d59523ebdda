// The process's memory high-water mark (POSIX: the peak resident set, getrusage; Windows: the peak
// working set, GetProcessMemoryInfo). 0 when it cannot be read.
#pragma once

#include <cstdint>

namespace orv::bench {

uint64_t PeakMemoryBytes();

}  // namespace orv::bench
