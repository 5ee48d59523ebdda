// UTF-16 and UTF-8, both ways; a lone surrogate or a broken sequence becomes U+FFFD.
#pragma once

#include <string>

namespace sandbox {

std::string Utf8(const std::u16string& text);
std::u16string Utf16(const std::string& utf8);

}  // namespace sandbox
