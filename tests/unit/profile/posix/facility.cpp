#include "tests/unit/profile/facility.h"

#include "platform/profile.h"

bool RealProfileFunctions()
{
    return false;
}

bool WriteAsPosixFacility(const std::u16string& file, const char16_t* section, const char16_t* key,
                          const char16_t* value)
{
    return orv::platform::WriteIniString(file, section, key, value);
}
