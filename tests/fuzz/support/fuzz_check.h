// Behaviour checks inside fuzz targets. A failed check is a finding: it prints what was expected and
// aborts, which libFuzzer records as a crash together with the input, and which ends a replay run with
// a failure that names the input file.
#pragma once

#include <string>

namespace orv::fuzz {

// Prints the failed condition, `what` and the name of the input being replayed (if any), then aborts.
[[noreturn]] void Fail(const char* file, int line, const char* condition, const std::string& what);

// The input the replay driver runs now; named by Fail. libFuzzer names its inputs itself.
void SetInputName(const std::string& name);

// Wide text as "\uXXXX" escapes wherever it is not printable ASCII, bytes likewise as "\xXX": for
// failure messages.
std::string Shown(const std::u16string& text);
std::string Shown(const std::string& bytes);

}  // namespace orv::fuzz

// `what` is evaluated only when the check fails.
#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) ::orv::fuzz::Fail(__FILE__, __LINE__, #condition, (what));                         \
    } while (0)
