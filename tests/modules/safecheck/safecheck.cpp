// A safe-check module for the loader's tests. It vouches for the process that loaded it, or for nobody
// (ORV_SAFECHECK_VOUCHES 0); ORV_SAFECHECK_ENG_EXPORT 0 leaves out EngSafeCheck.
#include <cstdint>

#include "platform/callconv.h"
#include "tests/modules/tamper_mark.h"

#if defined(_WIN32)
#include "platform/win32/windows_include.h"
#define SAFECHECK_API extern "C"  // exported under the plain name by the .def file
static uint32_t OwnProcessId()
{
    return GetCurrentProcessId();
}
#else
#include <unistd.h>
#define SAFECHECK_API ORV_EXPORT
static uint32_t OwnProcessId()
{
    return static_cast<uint32_t>(getpid());
}
#endif

static uint8_t Vouch(uint32_t processId)
{
    return ORV_SAFECHECK_VOUCHES && processId == OwnProcessId() ? 1 : 0;
}

#if ORV_SAFECHECK_ENG_EXPORT
SAFECHECK_API uint8_t ORV_WINAPI EngSafeCheck(uint32_t processId)
{
    return Vouch(processId);
}
#endif

SAFECHECK_API uint8_t ORV_WINAPI EngProcessSafeCheck(uint32_t processId)
{
    return Vouch(processId);
}
