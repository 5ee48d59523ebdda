// The entries of a directory.
#pragma once

#include <string>
#include <vector>

namespace orv::platform {

// The names of the entries of `dir` (a Windows-style path), "." and ".." left out, in no particular order.
// False when the directory cannot be read; `names` then holds what was read before. Never throws.
bool ListDirectory(const std::u16string& dir, std::vector<std::u16string>& names);

}  // namespace orv::platform
