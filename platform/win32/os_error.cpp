#include "platform/os_error.h"

#include "platform/win32/windows_include.h"

namespace orv::platform {

std::u16string OsErrorText(uint32_t code)
{
    wchar_t buffer[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             buffer, sizeof buffer / sizeof buffer[0], nullptr);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ' ||
                     buffer[n - 1] == L'.'))
        --n;
    if (n == 0) return u"unknown error";
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), n);
}

}  // namespace orv::platform
