#include "platform/file_query.h"

#include <new>

#include "platform/win32/counted_calls.h"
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
    if (!win32::CountedGetFileAttributesExW(W(path), GetFileExInfoStandard, &data))
        return Failed(error, GetLastError());
    facts.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.size = facts.directory ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.modifiedMs = MillisecondsOf(data.ftLastWriteTime);
    return true;
}

ReadOutcome ReadSharedFile(const std::u16string& path, std::string& bytes, OsError* error)
{
    if (path.empty()) return Unreadable(error, ERROR_PATH_NOT_FOUND);
    HANDLE handle = win32::CountedCreateFileW(W(path), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool ListEntryFacts(const std::u16string& dir, std::vector<EntryFacts>& entries, OsError* error)
{
    entries.clear();
    // The search's own data: under Wine a name with a control character is listed but refused by every
    // function that takes a path, and on Windows a query per entry would cost a file open each.
    FileFacts facts;
    if (!QueryFileFacts(dir, facts, error)) return false;
    if (!facts.directory) return Failed(error, ERROR_DIRECTORY);
    std::u16string pattern;
    try {
        pattern = dir + ((!dir.empty() && (dir.back() == u'\\' || dir.back() == u'/')) ? u"*" : u"\\*");
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
    WIN32_FIND_DATAW found;
    HANDLE search = win32::CountedFindFirstFileW(W(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || Failed(error, code);
    }
    bool ok = true;
    try {
        do {
            EntryFacts entry;
            entry.name = reinterpret_cast<const char16_t*>(found.cFileName);
            if (entry.name == u"." || entry.name == u"..") continue;
            entry.facts.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entry.facts.size = entry.facts.directory
                                   ? 0
                                   : (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            entry.facts.modifiedMs = MillisecondsOf(found.ftLastWriteTime);
            entries.push_back(std::move(entry));
        } while (FindNextFileW(search, &found));
        const DWORD code = GetLastError();
        if (code != ERROR_NO_MORE_FILES) ok = Failed(error, code);
    } catch (const std::bad_alloc&) {
        ok = Failed(error, ERROR_OUTOFMEMORY);
    }
    FindClose(search);
    return ok;
}

bool ResolvePath(const std::u16string& path, std::u16string& resolved, OsError* error)
{
    // Attributes only, shared with everyone: no program that holds the entry is disturbed.
    HANDLE handle = win32::CountedCreateFileW(W(path), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failed(error, GetLastError());
    bool ok = true;
    try {
        std::u16string text(MAX_PATH, u'\0');
        DWORD length = 0;
        for (;;) {
            length =
                win32::CountedGetFinalPathNameByHandleW(handle, reinterpret_cast<wchar_t*>(&text[0]),
                                                        static_cast<DWORD>(text.size()), VOLUME_NAME_DOS);
            if (length == 0 || length < text.size()) break;
            text.resize(length);  // the size asked for, its NUL included
        }
        if (length == 0) {
            ok = Failed(error, GetLastError());
        } else {
            text.resize(length);
            if (text.compare(0, 8, u"\\\\?\\UNC\\") == 0) {
                text.replace(0, 8, u"\\\\");
            } else if (text.compare(0, 4, u"\\\\?\\") == 0) {
                text.erase(0, 4);
            }
            resolved = std::move(text);
        }
    } catch (const std::bad_alloc&) {
        ok = Failed(error, ERROR_OUTOFMEMORY);
    }
    CloseHandle(handle);
    return ok;
}

}  // namespace orv::platform
