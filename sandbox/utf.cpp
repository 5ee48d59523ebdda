#include "sandbox/utf.h"

#include <cstdint>

#include "platform/utf8.h"

namespace sandbox {

std::string Utf8(const std::u16string& text)
{
    return orv::Utf8(text);
}

std::u16string Utf16(const std::string& utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t extra = 0;
        uint32_t c = 0xFFFD;
        uint32_t min = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, min = 0x10000;
        }
        size_t n = 1;
        if (lead >= 0x80 && extra == 0) {
            c = 0xFFFD;
        } else {
            for (; n <= extra; ++n) {
                if (i + n >= utf8.size() || (static_cast<unsigned char>(utf8[i + n]) & 0xC0) != 0x80) break;
                c = (c << 6) | (static_cast<unsigned char>(utf8[i + n]) & 0x3F);
            }
            if (n <= extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        }
        i += n;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace sandbox
