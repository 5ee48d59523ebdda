// The module's version for the POSIX build, where a shared object has no version resource: hosts and
// tools look it up by name (dlsym). The Windows DLL carries the same version in its version resource
// instead and does not export this (its exports are the two entry points only).
#pragma once

#include "platform/callconv.h"

#if defined(_WIN32)
#define ORV_VERSION_ENTRY extern "C"
#else
#define ORV_VERSION_ENTRY ORV_EXPORT
#endif

// "major.minor.patch+revision": the project's version and, as semantic versioning's build metadata, the
// source revision (a commit id, "-modified" after it for a changed checkout, or "unknown" outside git).
// A static string, never null.
ORV_VERSION_ENTRY const char* OrvCollectInfoVersion();
