// The file log module's threshold, from the environment variable ORV_LOG_LEVEL on both builds: a line is
// written when its level is at least the threshold. Header only, for the module itself and for the
// sandbox, which checks the collection module's progress lines only when they are written.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace englog_file {

inline constexpr char kLogLevelVariable[] = "ORV_LOG_LEVEL";
// Writes everything the collection module sends (levels 2 debug to 6 fatal).
inline constexpr int32_t kDefaultThreshold = 2;

// The number ORV_LOG_LEVEL holds, as strtol reads it in base 10; the default when the variable is unset
// or empty or when anything follows the number.
inline int32_t ThresholdFromEnvironment()
{
    const char* text = std::getenv(kLogLevelVariable);
    if (text == nullptr || *text == 0) return kDefaultThreshold;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != 0 || value < INT32_MIN || value > INT32_MAX) return kDefaultThreshold;
    return static_cast<int32_t>(value);
}

}  // namespace englog_file
