#include "platform/process.h"

#include "platform/win32/windows_include.h"

namespace orv::platform {

uint32_t CurrentProcessId()
{
    return GetCurrentProcessId();
}
uint32_t TickCount()
{
    return GetTickCount();
}
uint32_t OsVersion()
{
    return GetVersion();
}

}  // namespace orv::platform
