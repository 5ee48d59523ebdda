#include "tests/bench/peak_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace orv::bench {

uint64_t PeakMemoryBytes()
{
    struct rusage usage { };
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts in KiB
}

uint64_t CurrentMemoryBytes()
{
    unsigned long long size = 0;
    unsigned long long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    const bool read = std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
    std::fclose(statm);
    return read ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace orv::bench
