// Wide text for failure messages and comparisons: printable ASCII as it is, every other unit as \uXXXX,
// so that what differs is visible whatever the terminal's encoding.
#pragma once

#include <cstdio>
#include <string>

namespace orv::test {

inline std::string Printable(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

}  // namespace orv::test
