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

struct LogCount {
    int64_t entries = 0;  // lines handed to the log module
    int64_t failures = 0;  // of those, at the ERROR or FATAL level
    int64_t textLines = 0;  // line feeds in the file: a message may span several
};

// What a file written by the file log module (samples/englog_file) holds. An entry begins with that
// module's stamp, "2024-05-01 12:34:56.789 pid 4242 tid 4243 DEBUG ", at the start of a line; a line
// break inside a message does not begin one.
LogCount CountLogEntries(const std::string& text);

}  // namespace sandbox
