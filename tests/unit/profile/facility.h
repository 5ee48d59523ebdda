// What the table of both builds runs against on each build.
#pragma once

#include <string>

// True on the Windows build, where ReadIniString and WriteIniString are the real profile functions.
bool RealProfileFunctions();

// Changes `file` as the POSIX facility's WriteIniString does, and returns its result. POSIX: that
// function itself. Windows: the facility's text functions applied to the file's bytes, written back
// with Wine's cached copy of the file dropped, so that the real GetPrivateProfileStringW reads what
// the POSIX facility would leave there.
bool WriteAsPosixFacility(const std::u16string& file, const char16_t* section, const char16_t* key,
                          const char16_t* value);
