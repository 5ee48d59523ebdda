// Code-page conversion with the results of MultiByteToWideChar / WideCharToMultiByte called with no
// flags, no default character and no report of its use: invalid input becomes U+FFFD (UTF-8) or "?"
// (other code pages), unmappable characters the code page's default character after best fit.
#pragma once

#include <cstdint>

namespace orv::platform {

// Windows error codes a conversion fails with.
constexpr uint32_t kErrorInvalidParameter = 87;  // ERROR_INVALID_PARAMETER: bad length, unknown code page
constexpr uint32_t kErrorInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER

// Code-page identifiers the conversions understand besides plain code-page numbers.
constexpr uint32_t kCodePageAnsi = 0;  // CP_ACP
constexpr uint32_t kCodePageThreadAnsi = 3;  // CP_THREAD_ACP

// Length argument meaning "up to and including the first NUL".
constexpr int32_t kNulTerminated = -1;

struct Conversion {
    int32_t count = 0;  // units written, or needed when measuring; 0 on failure
    uint32_t error = 0;  // the Windows error code when count is 0, else 0
};

// Converts `length` bytes of `text` in `codePage` (kNulTerminated: up to and including the first NUL)
// to UTF-16. With `out` null or `capacity` 0 it only measures. A `length` of 0 fails with
// kErrorInvalidParameter. When `out` is too small the result is {0, kErrorInsufficientBuffer} and `out`
// holds the first characters of the conversion that fit.
Conversion MultiByteToWide(uint32_t codePage, const char* text, int32_t length, char16_t* out,
                           int32_t capacity);

// Converts `length` UTF-16 units of `text` (kNulTerminated: up to and including the first NUL) to bytes
// in `codePage`. Measuring, failures and a short `out` as for MultiByteToWide.
Conversion WideToMultiByte(uint32_t codePage, const char16_t* text, int32_t length, char* out,
                           int32_t capacity);

// True when `byte` begins a two-byte character in `codePage`: MultiByteToWide then takes the byte after
// it along (unless that is a NUL or the end of the text), whatever it is, a line break included. Text
// scanned byte by byte must step over such pairs to see the lines that the conversion sees.
bool IsLeadByte(uint32_t codePage, uint8_t byte);

// The code page kCodePageAnsi stands for (GetACP). On POSIX: the number in the environment variable
// ORV_ANSI_CODEPAGE, read once, 936 when it is unset or not a number.
uint32_t AnsiCodePage();

}  // namespace orv::platform
