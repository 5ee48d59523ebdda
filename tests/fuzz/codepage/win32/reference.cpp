// The Windows build: code page 936 is the system's own and there is no glibc to compare it with; a short
// UTF-8 buffer is filled as Wine 8 fills it.
#include "tests/fuzz/codepage/reference.h"

namespace orv::fuzz {

bool ShortBufferSplitsUtf8Pairs()
{
    return true;
}

bool HasGbkReference()
{
    return false;
}

std::optional<char16_t> GbkReferenceDecode(uint8_t, uint8_t)
{
    return std::nullopt;
}

std::optional<std::string> GbkReferenceEncode(char16_t)
{
    return std::nullopt;
}

}  // namespace orv::fuzz
