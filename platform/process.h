// Process facts the module needs from the operating system.
#pragma once

#include <cstdint>

namespace orv::platform {

uint32_t CurrentProcessId();
// Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount).
uint32_t TickCount();
// GetVersion(): low byte major, next byte minor. The POSIX backend never reports 5.0.
uint32_t OsVersion();

}  // namespace orv::platform
