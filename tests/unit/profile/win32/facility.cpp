#include "tests/unit/profile/facility.h"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/codepage.h"
#include "platform/profile_text.h"
#include "platform/win32/windows_include.h"
#include "tests/common/temp_dir.h"

bool RealProfileFunctions()
{
    return true;
}

bool WriteAsPosixFacility(const std::u16string& file, const char16_t* section, const char16_t* key,
                          const char16_t* value)
{
    const auto* wide = reinterpret_cast<const wchar_t*>(file.c_str());
    const std::filesystem::path path(wide);
    std::error_code error;
    const bool present = std::filesystem::is_regular_file(path, error);
    const std::string bytes = present ? orv::test::ReadFileBytes(path) : std::string();
    const std::optional<orv::platform::ini::Edited> edited = orv::platform::ini::EditFile(
        present ? &bytes : nullptr, section, key, value, orv::platform::kCodePageAnsi);
    if (!edited) return false;
    if (!edited->changed) return true;
    orv::test::WriteFileBytes(path, edited->bytes);
    // The call that flushes the cache returns FALSE by design.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, wide);
    return true;
}
