#include "platform/codepage.h"

#include "platform/win32/windows_include.h"

namespace orv::platform {

Conversion MultiByteToWide(uint32_t codePage, const char* text, int32_t length, char16_t* out,
                           int32_t capacity)
{
    if (out == nullptr) capacity = 0;
    const int n = MultiByteToWideChar(codePage, 0, text, length, reinterpret_cast<wchar_t*>(out), capacity);
    if (n == 0) return {0, static_cast<uint32_t>(GetLastError())};
    return {n, 0};
}

Conversion WideToMultiByte(uint32_t codePage, const char16_t* text, int32_t length, char* out,
                           int32_t capacity)
{
    if (out == nullptr) capacity = 0;
    const int n = WideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t*>(text), length, out,
                                      capacity, nullptr, nullptr);
    if (n == 0) return {0, static_cast<uint32_t>(GetLastError())};
    return {n, 0};
}

bool IsLeadByte(uint32_t codePage, uint8_t byte)
{
    return IsDBCSLeadByteEx(codePage, byte) != FALSE;
}

uint32_t AnsiCodePage()
{
    return GetACP();
}

}  // namespace orv::platform
