#include "platform/win32/windows_include.h"

#include <string>

#include "collect_manager_platform.h"

namespace sample_manager {
namespace {

const wchar_t* Api(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// False when some character has no exact form in the code page.
bool ToAnsi(const std::u16string& text, std::string& ansi)
{
    const auto* wide = Api(text);
    const int size = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, size, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, size, &out[0], n, nullptr, nullptr);
    ansi = out;
    return true;
}

std::u16string DataDirectory()
{
    HMODULE self = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&WriteReportFile), &self)) return {};
    std::u16string file(32768, u'\0');
    const DWORD n =
        GetModuleFileNameW(self, reinterpret_cast<wchar_t*>(&file[0]), static_cast<DWORD>(file.size()));
    if (n == 0 || n >= file.size()) return {};
    file.resize(n);
    const size_t slash = file.find_last_of(u"\\/");
    return (slash == std::u16string::npos ? std::u16string(u".") : file.substr(0, slash)) + u"\\data";
}

}  // namespace

bool WriteReportFile(const std::u16string& name, const std::string& bytes, std::string& ansiPath)
{
    const std::u16string dir = DataDirectory();
    if (dir.empty() || (!CreateDirectoryW(Api(dir), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS))
        return false;
    const std::u16string path = dir + u"\\" + name;
    std::string ansi;
    if (!ToAnsi(path, ansi)) return false;
    HANDLE file =
        CreateFileW(Api(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(Api(path));
        return false;
    }
    ansiPath = ansi;
    return true;
}

}  // namespace sample_manager
