#include "platform/win32/windows_include.h"

#include <vector>

#include "englog_file_platform.h"

namespace englog_file {

namespace {

// UTF-16 is kept as char16_t and cast only at the API call.
const wchar_t* Api(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string ToUtf16(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, reinterpret_cast<wchar_t*>(&out[0]), n);
    return out;
}

std::string ToUtf8(const std::u16string& text)
{
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, size, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

std::string ThisModuleDirectory()
{
    HMODULE self = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&ThisModuleDirectory), &self)) return {};
    std::u16string file(32768, u'\0');
    const DWORD n =
        GetModuleFileNameW(self, reinterpret_cast<wchar_t*>(&file[0]), static_cast<DWORD>(file.size()));
    if (n == 0 || n >= file.size()) return {};
    file.resize(n);
    const size_t slash = file.find_last_of(u"\\/");
    if (slash == std::u16string::npos) return ".";
    return ToUtf8(file.substr(0, slash));
}

bool MakeDirectory(const std::string& path)
{
    const std::u16string wide = ToUtf16(path);
    if (CreateDirectoryW(Api(wide), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(Api(wide));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    return false;
}

std::FILE* OpenForAppend(const std::string& path)
{
    return _wfopen(Api(ToUtf16(path)), L"ab");
}

LocalTime Now()
{
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

uint32_t ProcessId()
{
    return GetCurrentProcessId();
}

uint64_t ThreadId()
{
    return GetCurrentThreadId();
}

}  // namespace englog_file
