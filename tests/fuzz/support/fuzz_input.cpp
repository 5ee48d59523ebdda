#include "tests/fuzz/support/fuzz_input.h"

namespace orv::fuzz {

uint32_t FuzzInput::Uint32()
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
}

uint64_t FuzzInput::Uint64()
{
    const uint64_t low = Uint32();
    return low | static_cast<uint64_t>(Uint32()) << 32;
}

std::string FuzzInput::Text(size_t maxSize)
{
    std::string text;
    while (text.size() < maxSize && !empty()) {
        char next = static_cast<char>(_data[_pos++]);
        if (next == '\\' && !empty()) {
            next = static_cast<char>(_data[_pos++]);
            if (next != '\\') break;
        }
        text += next;
    }
    return text;
}

std::u16string FuzzInput::WideText(size_t maxUnits)
{
    return LenientUtf8(Text(maxUnits * 4), maxUnits);
}

std::string FuzzInput::Rest()
{
    if (empty()) return std::string();
    std::string rest(reinterpret_cast<const char*>(_data + _pos), _size - _pos);
    _pos = _size;
    return rest;
}

std::u16string LenientUtf8(const std::string& bytes, size_t maxUnits)
{
    std::u16string text;
    const auto at = [&bytes](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    const auto continuation = [&](size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
    for (size_t i = 0; i < bytes.size() && text.size() < maxUnits;) {
        const uint32_t b = at(i);
        if (b >= 0xC2 && b <= 0xDF && continuation(i + 1)) {
            text += static_cast<char16_t>((b & 0x1F) << 6 | (at(i + 1) & 0x3F));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && continuation(i + 1) && continuation(i + 2) &&
                   (b != 0xE0 || at(i + 1) >= 0xA0)) {
            text += static_cast<char16_t>((b & 0x0F) << 12 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F));
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3) && (b != 0xF0 || at(i + 1) >= 0x90) &&
                   (b != 0xF4 || at(i + 1) <= 0x8F)) {
            const uint32_t c =
                ((b & 0x07) << 18 | (at(i + 1) & 0x3F) << 12 | (at(i + 2) & 0x3F) << 6 | (at(i + 3) & 0x3F)) -
                0x10000;
            text += static_cast<char16_t>(0xD800 + (c >> 10));
            text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            i += 4;
        } else {
            text += static_cast<char16_t>(b);
            i += 1;
        }
    }
    if (text.size() > maxUnits) text.resize(maxUnits);
    return text;
}

}  // namespace orv::fuzz
