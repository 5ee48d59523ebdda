// Calling-convention and export macros: the one place that knows how the two builds spell them.
#pragma once

#if defined(_WIN32)
#define ORV_WINAPI __stdcall
#define ORV_EXPORT extern "C" __declspec(dllexport)
#else
#define ORV_WINAPI
#define ORV_EXPORT extern "C" __attribute__((visibility("default")))
#endif
