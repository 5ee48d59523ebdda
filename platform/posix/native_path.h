// Windows-style wide paths to the POSIX file system: UTF-16 to UTF-8, every `\` becomes `/`.
#pragma once

#include <cstdint>
#include <string>

#include "platform/utf8.h"

namespace orv::platform::posix {

// Unpaired surrogates become U+FFFD. Stops at the first NUL, as the Win32 functions do.
inline std::string NativePath(const std::u16string& path)
{
    std::u16string text = path.substr(0, path.find(u'\0'));
    for (char16_t& c : text) {
        if (c == u'\\') c = u'/';
    }
    return Utf8(text);
}

}  // namespace orv::platform::posix
