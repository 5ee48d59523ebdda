#include "platform/os_error.h"

#include <cstring>

namespace orv::platform {

std::u16string OsErrorText(uint32_t code)
{
    char buffer[256];
    // The GNU strerror_r, which may answer with a text of its own instead of filling the buffer; in the C
    // locale the texts are ASCII.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (text == nullptr || *text == '\0') return u"unknown error";
    std::u16string wide;
    for (const char* p = text; *p != '\0'; ++p)
        wide += static_cast<char16_t>(static_cast<unsigned char>(*p) < 0x80 ? *p : '?');
    return wide;
}

}  // namespace orv::platform
