#include "sandbox/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sandbox {

double Percentile(std::vector<double> values, double percent)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
    rank = std::min(std::max(rank, 1.0), static_cast<double>(values.size()));
    return values[static_cast<size_t>(rank) - 1];
}

std::string FormatMicroseconds(double microseconds)
{
    char text[32];
    if (microseconds < 1000)
        std::snprintf(text, sizeof text, "%.0f us", microseconds);
    else if (microseconds < 1000000)
        std::snprintf(text, sizeof text, "%.2f ms", microseconds / 1000);
    else
        std::snprintf(text, sizeof text, "%.2f s", microseconds / 1000000);
    return text;
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The level word of an entry that starts at `at`, or empty when no stamp starts there; `message` is set
// to where the level word starts.
std::string EntryLevel(const std::string& text, size_t at, size_t& message)
{
    static const char kShape[] = "####-##-## ##:##:##.### pid ";
    const size_t shape = sizeof kShape - 1;
    if (text.size() - at < shape) return {};
    for (size_t i = 0; i < shape; ++i) {
        const char c = text[at + i];
        if (kShape[i] == '#' ? !IsDigit(c) : c != kShape[i]) return {};
    }
    size_t i = at + shape;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (text.compare(i, 5, " tid ") != 0) return {};
    i += 5;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i >= text.size() || text[i] != ' ') return {};
    message = ++i;
    const size_t end = text.find_first_of(" \n", i);
    return text.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

}  // namespace

LogCount CountLogEntries(const std::string& text)
{
    LogCount count;
    for (size_t at = 0; at < text.size();) {
        size_t message = 0;
        const std::string level = EntryLevel(text, at, message);
        const size_t end = text.find('\n', at);
        if (!level.empty()) {
            ++count.entries;
            if (level == "ERROR" || level == "FATAL") {
                ++count.failures;
                std::string line =
                    text.substr(message, end == std::string::npos ? std::string::npos : end - message);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line == std::string("ERROR ") + kStartupFailureLine) {
                    ++count.startupFailures;
                } else if (count.otherFailures.size() < kKeptFailures) {
                    count.otherFailures.push_back(std::move(line));
                }
            }
        }
        if (end == std::string::npos) break;
        ++count.textLines;
        at = end + 1;
    }
    return count;
}

}  // namespace sandbox
