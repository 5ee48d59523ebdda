// The sandbox's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sandbox {

struct Options {
    int32_t records = 1000;
    int32_t recordSize = 512;
    int32_t sessions = 2;
    int32_t rate = 200;  // records per second; 0: as fast as possible
    int32_t floorBacklog = 0;  // files the floor pipeline keeps beside the one it writes (floor_pipeline.h)
    std::string installDir;  // UTF-8; empty: a temporary directory
    bool keep = false;
    // Also measure the two-thread floor (floor_pipeline.h), before and after the run.
    bool twoThreadFloor = false;
    // Brackets every call between the module and the stand-ins with marker requests that a Wine server
    // trace shows (call_marks.h); nothing on POSIX.
    bool markModuleCalls = false;
    bool help = false;
};

// `args` are the arguments after the program name, "--name value" or "--name=value". False with `error`
// naming the argument at fault; `out` is then incomplete.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);

// The arguments that give `options` again (for a run in another process).
std::vector<std::string> ToArguments(const Options& options);

std::string UsageText();

}  // namespace sandbox
