#include "platform/console.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/win32/windows_include.h"

#include <shellapi.h>

namespace orv::platform {

std::vector<std::u16string> ProgramArguments(int /*argc*/, char** /*argv*/)
{
    std::vector<std::u16string> args;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) return args;
    for (int i = 1; i < count; ++i)
        args.emplace_back(reinterpret_cast<const char16_t*>(list[i]));
    LocalFree(list);
    return args;
}

bool WriteProgramText(bool toError, const std::string& utf8)
{
    std::FILE* stream = toError ? stderr : stdout;
    HANDLE handle = GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // Only a console has a mode; a file or a pipe gets the bytes, which the reader decodes as UTF-8.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
        const bool written = utf8.empty() || std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
        return std::fflush(stream) == 0 && written;
    }
    std::fflush(stream);  // whatever the C run-time holds goes first
    if (utf8.empty()) return true;
    const auto length = static_cast<int32_t>(utf8.size());
    const Conversion measured = MultiByteToWide(65001, utf8.data(), length, nullptr, 0);
    if (measured.count <= 0) return false;
    std::u16string wide(static_cast<size_t>(measured.count), u'\0');
    MultiByteToWide(65001, utf8.data(), length, wide.data(), measured.count);
    // A console takes a limited amount per call; line breaks stay "\n", which the console moves on at.
    size_t at = 0;
    while (at < wide.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 8192));
        DWORD done = 0;
        if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data() + at), chunk, &done,
                           nullptr) ||
            done == 0)
            return false;
        at += done;
    }
    return true;
}

}  // namespace orv::platform
