// Why a platform operation failed, in the operating system's own words: the one way every facility of
// this layer says it.
//
// The pattern: an operation that can fail for a reason worth telling takes `OsError* error = nullptr` as
// its last parameter. On failure (a false result, a null handle, any outcome but the one asked for) it
// stores there the code it failed with; on success it leaves `*error` as it was. Null asks for nothing.
// The code is an errno value on POSIX and a Win32 error code (GetLastError) on Windows, never 0 after a
// failure. The two numberings are not mapped onto each other: a caller that tells causes apart, or a
// test that asserts one, names each build's code.
//
// Where a backend refuses an operation itself rather than the system (the POSIX backend's read-only
// mode bits, a size the facility does not handle, an argument it rejects), it reports the code the
// system gives for the same cause: EACCES or ERROR_ACCESS_DENIED for what is read-only or denied,
// EISDIR for a directory in place of a file (Windows reports ERROR_ACCESS_DENIED there of itself),
// EINVAL or ERROR_INVALID_PARAMETER for an argument or a kind of file it does not take, EFBIG or
// ERROR_FILE_TOO_LARGE for a file too large, ENOMEM or ERROR_OUTOFMEMORY when memory ran out. An
// operation that the fault hook (fault_hook.h) fails reports exactly the hook's code.
//
// The registry query (registry.h) answers with its own result, whose `error` is the code of the
// registry functions on both builds: the POSIX backend stands in for the registry, not for a system call.
#pragma once

#include <cstdint>
#include <string>

namespace orv::platform {

struct OsError {
    uint32_t code = 0;  // 0 until a failure is stored
};

// The two codes that code above the backends reports itself, in the build's numbering.
#if defined(_WIN32)
constexpr uint32_t kInvalidArgument = 87;  // ERROR_INVALID_PARAMETER
constexpr uint32_t kOutOfMemory = 14;  // ERROR_OUTOFMEMORY
#else
constexpr uint32_t kInvalidArgument = 22;  // EINVAL
constexpr uint32_t kOutOfMemory = 12;  // ENOMEM
#endif

// What the operating system says `code` means, without a line break at its end (strerror, FormatMessageW);
// for a code it does not know, "unknown error". For logs and operators.
std::u16string OsErrorText(uint32_t code);

// "error <code>: <text>", a failure line's cause.
inline std::u16string DescribeOsError(const OsError& error)
{
    const std::string number = std::to_string(error.code);
    return u"error " + std::u16string(number.begin(), number.end()) + u": " + OsErrorText(error.code);
}

// For the backends: stores `code` when it was asked for, and returns false, so that a failure reads
// `return Failed(error, errno);`.
inline bool Failed(OsError* error, uint32_t code)
{
    if (error != nullptr) error->code = code;
    return false;
}

}  // namespace orv::platform
