// The smallest module the loader can be tried on; the build signs copies of it in every way there is.
#include <cstdint>

#include "platform/callconv.h"
#include "tests/modules/tamper_mark.h"

#if defined(_WIN32)
#define PROBE_API extern "C"  // exported under the plain name by the .def file
#else
#define PROBE_API ORV_EXPORT
#endif

PROBE_API int32_t ORV_WINAPI ProbeValue()
{
    return 42;
}
