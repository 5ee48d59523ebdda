#include "platform/process.h"

#include <time.h>
#include <unistd.h>

namespace orv::platform {

uint32_t CurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

uint32_t TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

// 6.1, the version Wine reports: anything but 5.0 selects the registry views as on current Windows.
uint32_t OsVersion()
{
    return 0x00000106u;
}

}  // namespace orv::platform
