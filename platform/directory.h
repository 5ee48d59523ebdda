// The entries of a directory.
#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"

namespace orv::platform {

// The names of the entries of `dir` (a Windows-style path), "." and ".." left out, in no particular order.
// False when the directory cannot be read; `names` then holds what was read before, and `error` why
// (os_error.h). Never throws.
bool ListDirectory(const std::u16string& dir, std::vector<std::u16string>& names, OsError* error = nullptr);

}  // namespace orv::platform
