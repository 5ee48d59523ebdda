// _FORTIFY_SOURCE only takes effect through the C library's headers, which may ignore it (a C library
// without the checked functions, optimisation off). Where the build asks for it (cmake/Hardening.cmake),
// a toolchain that drops it fails here instead of building unchecked code.
#include <cstring>

#if defined(ORV_EXPECT_FORTIFY) && (!defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 2)
#error "_FORTIFY_SOURCE=2 is asked for but glibc's headers do not apply it"
#endif
