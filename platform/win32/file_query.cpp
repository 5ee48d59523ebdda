#include "platform/file_query.h"

#include <new>

#include "platform/win32/windows_include.h"

namespace orv::platform {
namespace {

constexpr uint64_t kMaxReadable = 0x7FFFFFFF;
// FILETIME counts 100 ns from 1601-01-01; this many of them lie before 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

const wchar_t* W(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

int64_t MillisecondsOf(const FILETIME& time)
{
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const int64_t sinceEpoch = static_cast<int64_t>(ticks) - kUnixEpochAsFileTime;
    // Rounded towards minus infinity, as a time before 1970 must be.
    return sinceEpoch >= 0 ? sinceEpoch / 10000 : -((-sinceEpoch + 9999) / 10000);
}

ReadOutcome Unreadable(OsError* error, DWORD code)
{
    Failed(error, code);
    return ReadOutcome::kUnreadable;
}

ReadOutcome ReadOpenFile(HANDLE handle, std::string& bytes, OsError* error)
{
    if (GetFileType(handle) != FILE_TYPE_DISK) return Unreadable(error, ERROR_INVALID_PARAMETER);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) return Unreadable(error, GetLastError());
    if (static_cast<uint64_t>(size.QuadPart) >= kMaxReadable) return Unreadable(error, ERROR_FILE_TOO_LARGE);
    bytes.clear();
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[16384];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) {
            return Unreadable(error, GetLastError());
        }
        if (read == 0) return ReadOutcome::kRead;
        bytes.append(buffer, read);
        if (bytes.size() >= kMaxReadable) return Unreadable(error, ERROR_FILE_TOO_LARGE);
    }
}

}  // namespace

bool QueryFileFacts(const std::u16string& path, FileFacts& facts, OsError* error)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return Failed(error, GetLastError());
    facts.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.size = facts.directory ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.modifiedMs = MillisecondsOf(data.ftLastWriteTime);
    return true;
}

ReadOutcome ReadSharedFile(const std::u16string& path, std::string& bytes, OsError* error)
{
    if (path.empty()) return Unreadable(error, ERROR_PATH_NOT_FOUND);
    HANDLE handle = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        Failed(error, code);
        return code == ERROR_FILE_NOT_FOUND ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
    }
    ReadOutcome outcome = ReadOutcome::kUnreadable;
    try {
        outcome = ReadOpenFile(handle, bytes, error);
    } catch (const std::bad_alloc&) {
        outcome = Unreadable(error, ERROR_OUTOFMEMORY);
    }
    CloseHandle(handle);
    return outcome;
}

}  // namespace orv::platform
