#include "tests/fuzz/codepage/reference.h"

#include <iconv.h>

#include <cstring>

namespace orv::fuzz {

bool ShortBufferSplitsUtf8Pairs()
{
    return false;
}
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : _cd(iconv_open(to, from)) { }
    ~Converter()
    {
        if (valid()) iconv_close(_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return _cd != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted in one go; nothing when iconv stops early.
    std::optional<std::string> Convert(const char* in, size_t inSize)
    {
        char input[8];
        std::memcpy(input, in, inSize);
        char output[16];
        char* inp = input;
        char* outp = output;
        size_t inLeft = inSize;
        size_t outLeft = sizeof output;
        iconv(_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(_cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return std::nullopt;
        return std::string(output, sizeof output - outLeft);
    }

private:
    iconv_t _cd;
};

Converter& Decoder()
{
    static Converter converter("UTF-16LE", "GBK");
    return converter;
}

Converter& Encoder()
{
    static Converter converter("GBK", "UTF-16LE");
    return converter;
}

}  // namespace

bool HasGbkReference()
{
    return Decoder().valid() && Encoder().valid();
}

std::optional<char16_t> GbkReferenceDecode(uint8_t lead, uint8_t trail)
{
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::optional<std::string> units = Decoder().Convert(pair, 2);
    if (!units || units->size() != 2) return std::nullopt;
    return static_cast<char16_t>(static_cast<unsigned char>((*units)[0]) |
                                 static_cast<unsigned char>((*units)[1]) << 8);
}

std::optional<std::string> GbkReferenceEncode(char16_t unit)
{
    const char units[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return Encoder().Convert(units, 2);
}

}  // namespace orv::fuzz
