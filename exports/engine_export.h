// The module's entry point for the engine, for callers linked with the module's code.
#pragma once

#include "platform/callconv.h"

// On Windows the .def file alone exports it, under its plain name: dllexport would add the
// __stdcall-decorated "CreateObject@8" as a second export.
#if defined(_WIN32)
#define ORV_ENGINE_ENTRY extern "C"
#else
#define ORV_ENGINE_ENTRY ORV_EXPORT
#endif

// Creates a collection proxy and stores the interface that `iid` names in `*out`: the proxy's id gives
// its IOrvCollectInfoProxy face, the IEngUnknown id its IEngUnknown2 face. No reference is taken (the
// count is 0). False for a null or unknown id or a null `out`; then no object is left behind and `*out`
// is as it was. The caller deletes the object through any of its faces.
ORV_ENGINE_ENTRY bool ORV_WINAPI CreateObject(const char16_t* iid, void** out);
