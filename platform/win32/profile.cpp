#include "platform/profile.h"

#include "platform/profile_text.h"
#include "platform/win32/windows_include.h"

namespace orv::platform {
namespace {

const wchar_t* W(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

bool RefusedArgument(const char16_t* text)
{
    return text != nullptr && ini::HasLineBreak(text);
}

}  // namespace

uint32_t ReadIniString(const std::u16string& file, const char16_t* section, const char16_t* key,
                       const char16_t* def, char16_t* out, uint32_t size)
{
    if (out == nullptr || size == 0) return 0;
    return GetPrivateProfileStringW(W(section), W(key), W(def), reinterpret_cast<wchar_t*>(out), size,
                                    W(file.c_str()));
}

bool WriteIniString(const std::u16string& file, const char16_t* section, const char16_t* key,
                    const char16_t* value, OsError* error)
{
    if (section == nullptr) return Failed(error, ERROR_INVALID_PARAMETER);
    if (RefusedArgument(section) || RefusedArgument(key) || RefusedArgument(value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return Failed(error, ERROR_INVALID_PARAMETER);
    }
    return WritePrivateProfileStringW(W(section), W(key), W(value), W(file.c_str())) != FALSE ||
           Failed(error, GetLastError());
}

}  // namespace orv::platform
