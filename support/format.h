// The module's wide printf-style formatter (msvcrt conventions: "%s" takes wide text, "%S"/"%hs" narrow,
// "%I64d" a 64-bit integer). No locale; allocates only the result. A missing argument, one that does
// not fit its conversion or an unknown conversion raises FormatError, which the logger turns into its
// fault notice.
//
// Conversions: d i u x X (32-bit; h: 16-bit; l, I32: 32-bit; ll, I64: 64-bit), c and lc/wc (a UTF-16
// unit given as an integer), s ls ws lS (wide text), S hs hS (narrow text in the system ANSI code page),
// %%. Flags - + space 0 #, width and precision, each also as *. As in msvcrt, the 0 flag pads with zeros
// even with a precision, and pads texts and characters too; a null text is "(null)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace orv {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One formatting argument, tagged with what it is so that conversions can be checked.
class FormatArg {
public:
    enum class Kind { Wide, Narrow, Int32, UInt32, Int64, UInt64 };

    FormatArg(const char16_t* s) : _kind(Kind::Wide), _wide(s) { }
    FormatArg(const std::u16string& s) : _kind(Kind::Wide), _wide(s.c_str()) { }
    FormatArg(const char* s) : _kind(Kind::Narrow), _narrow(s) { }
    FormatArg(const std::string& s) : _kind(Kind::Narrow), _narrow(s.c_str()) { }
    FormatArg(int v) : _kind(Kind::Int32), _i64(v) { }
    FormatArg(long v) : _kind(sizeof(long) == 4 ? Kind::Int32 : Kind::Int64), _i64(v) { }
    FormatArg(long long v) : _kind(Kind::Int64), _i64(v) { }
    FormatArg(unsigned v) : _kind(Kind::UInt32), _u64(v) { }
    FormatArg(unsigned long v) : _kind(sizeof(long) == 4 ? Kind::UInt32 : Kind::UInt64), _u64(v) { }
    FormatArg(unsigned long long v) : _kind(Kind::UInt64), _u64(v) { }
    FormatArg(bool v) = delete;  // pass bools as 0/1 ints, as the log formats expect

    Kind kind() const { return _kind; }
    const char16_t* wide() const { return _wide; }
    const char* narrow() const { return _narrow; }
    int64_t i64() const { return _i64; }
    uint64_t u64() const { return _u64; }

private:
    Kind _kind;
    const char16_t* _wide = nullptr;
    const char* _narrow = nullptr;
    int64_t _i64 = 0;
    uint64_t _u64 = 0;
};

using FormatArgs = std::initializer_list<FormatArg>;

// Number of wide characters the formatted text needs, without a terminator. Throws FormatError.
size_t MeasureWide(const char16_t* format, FormatArgs args);

// Writes at most `capacity` characters into `out` with _vsnwprintf's contract: returns the length and
// appends a NUL when it is below `capacity`; returns `capacity` without a NUL on an exact fit; returns -1
// (no NUL) when the text is longer. Throws FormatError.
int WriteWide(char16_t* out, size_t capacity, const char16_t* format, FormatArgs args);

// The whole formatted text. Throws FormatError.
std::u16string FormatWide(const char16_t* format, FormatArgs args);

}  // namespace orv
