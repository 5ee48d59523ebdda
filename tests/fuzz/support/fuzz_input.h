// A fuzz input read as a sequence of choices, numbers and texts. Reads past the end give 0 and empty
// texts, so every input is a complete run. Texts end at a terminator instead of carrying a length, so
// that the mutations of a coverage-guided fuzzer (insertions, deletions) keep the structure around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : _data(data), _size(size) { }

    bool empty() const { return _pos >= _size; }

    uint8_t Byte() { return empty() ? 0 : _data[_pos++]; }
    bool Bool() { return (Byte() & 1) != 0; }
    // One of `count` choices (1 to 256), from one byte.
    uint32_t Choice(uint32_t count) { return count <= 1 ? 0 : Byte() % count; }
    // Little-endian, from 4 or 8 bytes.
    uint32_t Uint32();
    uint64_t Uint64();

    // Bytes up to the terminator: a backslash followed by any byte but a backslash ends the text (both
    // are consumed); a doubled backslash stands for one backslash. At most `maxSize` bytes; the input's
    // end also ends the text.
    std::string Text(size_t maxSize = 4096);
    // Text() read as UTF-8 wherever it forms a sequence of two to four bytes (three-byte forms of
    // surrogates included, so that lone surrogates can be written), every other byte as the unit of the
    // same value. At most `maxUnits` units.
    std::u16string WideText(size_t maxUnits = 2048);
    // Everything not read yet.
    std::string Rest();

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
};

// The same lenient reading of bytes as UTF-8, for harness code that builds wide texts from literals.
std::u16string LenientUtf8(const std::string& bytes, size_t maxUnits = SIZE_MAX);

}  // namespace orv::fuzz
