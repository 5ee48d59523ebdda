// What the sample collection manager needs from the operating system.
#pragma once

#include <string>

namespace sample_manager {

// Writes `bytes` to the file `name` in the directory "data" beside this module's own file, making that
// directory when it is missing; an existing file of that name is replaced. On success `ansiPath` holds
// the file's full path in the system ANSI code page, which is how the ability reads a report type 2
// path. False, with no file written and `ansiPath` untouched, when the path has no exact form in that
// code page or the file cannot be written.
bool WriteReportFile(const std::u16string& name, const std::string& bytes, std::string& ansiPath);

}  // namespace sample_manager
