// _FORTIFY_SOURCE only takes effect through the C library's headers, which may ignore it (mingw-w64
// before version 8, optimisation off). Where the build asks for it (cmake/Hardening.cmake), a toolchain
// that drops it fails here instead of building unchecked code. The release test cannot see it in the
// DLL: gcc proves most bounds at compile time and leaves no checked call behind.
#include "platform/win32/windows_include.h"

#if defined(ORV_EXPECT_FORTIFY) && (!defined(__MINGW_FORTIFY_LEVEL) || __MINGW_FORTIFY_LEVEL < 2)
#error "_FORTIFY_SOURCE=2 is asked for but the mingw-w64 headers do not apply it"
#endif
