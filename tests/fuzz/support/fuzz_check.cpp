#include "tests/fuzz/support/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace orv::fuzz {
namespace {

std::string& InputName()
{
    static std::string name;
    return name;
}

}  // namespace

void Fail(const char* file, int line, const char* condition, const std::string& what)
{
    std::fprintf(stderr, "\n%s:%d: fuzz check failed: %s\n  %s\n", file, line, condition, what.c_str());
    if (!InputName().empty()) std::fprintf(stderr, "  input: %s\n", InputName().c_str());
    std::fflush(stderr);
    std::abort();
}

void SetInputName(const std::string& name)
{
    InputName() = name;
}

std::string Shown(const std::u16string& text)
{
    std::string shown;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7f && c != u'\\') {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
            shown += hex;
        }
    }
    return shown;
}

std::string Shown(const std::string& bytes)
{
    std::string shown;
    for (const char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c));
            shown += hex;
        }
    }
    return shown;
}

}  // namespace orv::fuzz
