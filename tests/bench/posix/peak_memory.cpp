#include "tests/bench/peak_memory.h"

#include <sys/resource.h>

namespace orv::bench {

uint64_t PeakMemoryBytes()
{
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts in KiB
}

}  // namespace orv::bench
