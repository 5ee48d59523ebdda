// Small pure helpers of the summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sandbox {

// The nearest-rank percentile: the smallest value such that at least `percent` per cent of `values` are
// at or below it (`percent` from 0 exclusive to 100). 0 for no values.
double Percentile(std::vector<double> values, double percent);

// A duration given in microseconds, for people: "850 us", "12.34 ms", "4.56 s".
std::string FormatMicroseconds(double microseconds);

// The failure-level line the module writes at every start whatever happens (the proxy's _createIPC names
// itself at that level, as the module's hosts have always seen it): no sign of trouble.
inline constexpr char kStartupFailureLine[] =
    "[OrvCollectInfoProxy::_createIPC]OrvCollectInfoProxy::_createIPC";

struct LogCount {
    int64_t entries = 0;  // lines handed to the log module
    int64_t failures = 0;  // of those, at the ERROR or FATAL level
    int64_t startupFailures = 0;  // ... of which the start-up line, kStartupFailureLine
    // The other failure-level entries' first lines, level word included ("ERROR [A::B]..."), in file
    // order; at most kKeptFailures of them.
    std::vector<std::string> otherFailures;
    int64_t textLines = 0;  // line feeds in the file: a message may span several

    int64_t OtherFailures() const { return failures - startupFailures; }
};
inline constexpr size_t kKeptFailures = 5;

// What a file written by the file log module (samples/englog_file) holds. An entry begins with that
// module's stamp, "2024-05-01 12:34:56.789 pid 4242 tid 4243 DEBUG ", at the start of a line; a line
// break inside a message does not begin one.
LogCount CountLogEntries(const std::string& text);

}  // namespace sandbox
