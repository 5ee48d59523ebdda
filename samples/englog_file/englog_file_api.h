// What a host may ask of the file log module beyond the log interface. Header only, for the module and
// for the sandbox.
#pragma once

#include <cstdint>

namespace englog_file {

// Extra export: sets the function the module calls, on the calling thread, right before and right after
// every call it receives on its log object (the sandbox times them as its own, a host's part). Null takes
// it away. Plain C calling convention, as the hook.
using CallHook = void (*)(int32_t event);
using SetCallHookFn = void (*)(CallHook hook);
inline constexpr const char* kSetCallHookExport = "EngLogFileSetCallHook";
inline constexpr int32_t kCallBegins = 0;
inline constexpr int32_t kCallEnds = 1;

}  // namespace englog_file
