#include "support/format.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace orv {
namespace {

constexpr char16_t kNullText[] = u"(null)";
constexpr size_t kNullTextLength = 6;

// Counts every unit of the formatted text and stores those that fit; with no buffer it only counts.
class Output {
public:
    Output(char16_t* out, size_t capacity) : _out(out), _capacity(out != nullptr ? capacity : 0) { }

    uint64_t Count() const { return _count; }
    // Room left in the buffer at the current position.
    size_t Left() const { return _count < _capacity ? static_cast<size_t>(_capacity - _count) : 0; }
    char16_t* Cursor() const { return _out + _count; }

    void Put(char16_t c)
    {
        if (_count < _capacity) _out[_count] = c;
        ++_count;
    }
    void Fill(char16_t c, uint64_t n)
    {
        const size_t stored = static_cast<size_t>(std::min<uint64_t>(n, Left()));
        if (stored > 0) std::fill(Cursor(), Cursor() + stored, c);
        _count += n;
    }
    void Write(const char16_t* s, size_t n)
    {
        const size_t stored = std::min(n, Left());
        if (stored > 0) std::copy(s, s + stored, Cursor());
        _count += n;
    }
    // The caller has stored what fit of the next `n` units itself.
    void Advance(uint64_t n) { _count += n; }

private:
    char16_t* _out;
    uint64_t _capacity;
    uint64_t _count = 0;
};

enum class Size { Default, Short, Long, LongLong, Wide };

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alternate = false;
    int64_t width = 0;
    int64_t precision = -1;  // -1: none given
    Size size = Size::Default;
    bool is64 = false;
    char16_t type = 0;
};

std::string Describe(size_t index)
{
    return "conversion " + std::to_string(index + 1);
}

class Formatter {
public:
    Formatter(FormatArgs args, Output& out) : _args(args), _out(out) { }

    void Run(const char16_t* format)
    {
        if (format == nullptr) throw FormatError("format: null format");
        const char16_t* p = format;
        while (*p != u'\0') {
            if (*p != u'%') {
                const char16_t* run = p;
                while (*p != u'\0' && *p != u'%')
                    ++p;
                _out.Write(run, static_cast<size_t>(p - run));
                continue;
            }
            ++p;
            if (*p == u'%') {
                _out.Put(u'%');
                ++p;
                continue;
            }
            p = Parse(p);
            Emit();
            ++_conversions;
        }
        if (_out.Count() > INT32_MAX) throw FormatError("format: formatted text too long");
    }

private:
    const char16_t* Parse(const char16_t* p)
    {
        _c = Directive{};
        for (;; ++p) {
            if (*p == u'-') {
                _c.left = true;
            } else if (*p == u'+') {
                _c.plus = true;
            } else if (*p == u' ') {
                _c.space = true;
            } else if (*p == u'0') {
                _c.zero = true;
            } else if (*p == u'#') {
                _c.alternate = true;
            } else {
                break;
            }
        }
        if (*p == u'*') {
            const int64_t width = StarArgument();
            if (width < 0) _c.left = true;
            _c.width = width < 0 ? -width : width;
            ++p;
        } else {
            p = Number(p, _c.width);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                const int64_t precision = StarArgument();
                _c.precision = precision < 0 ? -1 : precision;
                ++p;
            } else {
                _c.precision = 0;
                p = Number(p, _c.precision);
            }
        }
        if (*p == u'h') {
            _c.size = Size::Short;
            ++p;
        } else if (*p == u'l' && p[1] == u'l') {
            _c.size = Size::LongLong;
            _c.is64 = true;
            p += 2;
        } else if (*p == u'l') {
            _c.size = Size::Long;
            ++p;
        } else if (*p == u'w') {
            _c.size = Size::Wide;
            ++p;
        } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
            _c.size = Size::LongLong;
            _c.is64 = true;
            p += 3;
        } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
            _c.size = Size::Long;
            p += 3;
        }
        _c.type = *p;
        if (*p == u'\0') throw FormatError("format: " + Describe(_conversions) + " is cut off");
        return p + 1;
    }

    const char16_t* Number(const char16_t* p, int64_t& value)
    {
        while (*p >= u'0' && *p <= u'9') {
            value = value * 10 + (*p - u'0');
            if (value > INT32_MAX)
                throw FormatError("format: width or precision too large in " + Describe(_conversions));
            ++p;
        }
        return p;
    }

    const FormatArg& Next()
    {
        if (_next >= _args.size())
            throw FormatError("format: missing argument for " + Describe(_conversions));
        return _args.begin()[_next++];
    }

    void Expect(bool fits) const
    {
        if (!fits) throw FormatError("format: argument does not fit " + Describe(_conversions));
    }

    static bool Is32(const FormatArg& a)
    {
        return a.kind() == FormatArg::Kind::Int32 || a.kind() == FormatArg::Kind::UInt32;
    }
    static bool Is64(const FormatArg& a)
    {
        return a.kind() == FormatArg::Kind::Int64 || a.kind() == FormatArg::Kind::UInt64;
    }
    // The argument's bits as a two's-complement value of its own width.
    static uint64_t Bits(const FormatArg& a)
    {
        switch (a.kind()) {
            case FormatArg::Kind::Int32:
            case FormatArg::Kind::Int64: return static_cast<uint64_t>(a.i64());
            default: return a.u64();
        }
    }

    int64_t StarArgument()
    {
        const FormatArg& arg = Next();
        Expect(Is32(arg));
        return static_cast<int32_t>(static_cast<uint32_t>(Bits(arg)));
    }

    void Emit()
    {
        switch (_c.type) {
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X': return EmitInteger();
            case u'c': return EmitCharacter();
            case u's': return _c.size == Size::Short ? EmitNarrow() : EmitWide();
            case u'S': return (_c.size == Size::Long || _c.size == Size::Wide) ? EmitWide() : EmitNarrow();
            default: throw FormatError("format: unknown " + Describe(_conversions));
        }
    }

    void EmitInteger()
    {
        if (_c.size == Size::Wide) throw FormatError("format: unknown " + Describe(_conversions));
        const FormatArg& arg = Next();
        Expect(_c.is64 ? Is64(arg) : Is32(arg));
        const bool isSigned = _c.type == u'd' || _c.type == u'i';
        uint64_t bits = Bits(arg);
        bool negative = false;
        uint64_t magnitude;
        if (_c.is64) {
            negative = isSigned && static_cast<int64_t>(bits) < 0;
        } else if (_c.size == Size::Short) {
            bits &= 0xFFFF;
            negative = isSigned && (bits & 0x8000) != 0;
            if (negative) bits |= ~uint64_t{0xFFFF};
        } else {
            bits &= 0xFFFFFFFF;
            negative = isSigned && (bits & 0x80000000) != 0;
            if (negative) bits |= ~uint64_t{0xFFFFFFFF};
        }
        magnitude = negative ? ~bits + 1 : bits;

        char16_t digits[24];
        size_t count = 0;
        const unsigned base = (_c.type == u'x' || _c.type == u'X') ? 16 : 10;
        const char* symbols = _c.type == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        for (uint64_t v = magnitude; v != 0; v /= base)
            digits[sizeof digits / sizeof digits[0] - ++count] = symbols[v % base];
        if (magnitude == 0 && _c.precision != 0) digits[sizeof digits / sizeof digits[0] - ++count] = u'0';

        char16_t prefix[2];
        size_t prefixLength = 0;
        if (isSigned) {
            if (negative) {
                prefix[prefixLength++] = u'-';
            } else if (_c.plus) {
                prefix[prefixLength++] = u'+';
            } else if (_c.space) {
                prefix[prefixLength++] = u' ';
            }
        } else if (base == 16 && _c.alternate && magnitude != 0) {
            prefix[prefixLength++] = u'0';
            prefix[prefixLength++] = _c.type;
        }
        const uint64_t precisionZeros =
            _c.precision > static_cast<int64_t>(count) ? static_cast<uint64_t>(_c.precision) - count : 0;
        const uint64_t body = prefixLength + precisionZeros + count;
        const uint64_t pad =
            static_cast<uint64_t>(_c.width) > body ? static_cast<uint64_t>(_c.width) - body : 0;
        // msvcrt pads with zeros for the 0 flag even when a precision is given.
        const bool zeroPad = _c.zero && !_c.left;
        if (!_c.left && !zeroPad) _out.Fill(u' ', pad);
        _out.Write(prefix, prefixLength);
        if (zeroPad) _out.Fill(u'0', pad);
        _out.Fill(u'0', precisionZeros);
        _out.Write(digits + sizeof digits / sizeof digits[0] - count, count);
        if (_c.left) _out.Fill(u' ', pad);
    }

    // Strings and characters: the precision cuts, the 0 flag pads with zeros as msvcrt does.
    void PadBefore(uint64_t length)
    {
        if (!_c.left) _out.Fill(_c.zero ? u'0' : u' ', Padding(length));
    }
    void PadAfter(uint64_t length)
    {
        if (_c.left) _out.Fill(u' ', Padding(length));
    }
    uint64_t Padding(uint64_t length) const
    {
        return static_cast<uint64_t>(_c.width) > length ? static_cast<uint64_t>(_c.width) - length : 0;
    }
    size_t Cut(size_t length) const
    {
        return _c.precision >= 0 ? std::min(length, static_cast<size_t>(_c.precision)) : length;
    }

    void EmitCharacter()
    {
        if (_c.size == Size::Short || _c.size == Size::LongLong) {
            throw FormatError("format: unknown " + Describe(_conversions));
        }
        const FormatArg& arg = Next();
        Expect(Is32(arg));
        const char16_t c = static_cast<char16_t>(Bits(arg) & 0xFFFF);
        const size_t length = Cut(1);
        PadBefore(length);
        _out.Write(&c, length);
        PadAfter(length);
    }

    void EmitWide()
    {
        if (_c.size == Size::LongLong) throw FormatError("format: unknown " + Describe(_conversions));
        const FormatArg& arg = Next();
        Expect(arg.kind() == FormatArg::Kind::Wide);
        const char16_t* text = arg.wide() != nullptr ? arg.wide() : kNullText;
        // Reads no further than the precision allows: the text need not be terminated within it.
        size_t length = 0;
        const size_t limit = _c.precision >= 0 ? static_cast<size_t>(_c.precision) : SIZE_MAX;
        while (length < limit && text[length] != u'\0')
            ++length;
        PadBefore(length);
        _out.Write(text, length);
        PadAfter(length);
    }

    // Narrow text is read in the system ANSI code page, as AnsiToWide reads it (a text the code page
    // refuses counts as empty), and converted straight into the output, so nothing is allocated.
    void EmitNarrow()
    {
        if (_c.size == Size::LongLong) throw FormatError("format: unknown " + Describe(_conversions));
        const FormatArg& arg = Next();
        Expect(arg.kind() == FormatArg::Kind::Narrow);
        if (arg.narrow() == nullptr) {
            const size_t length = Cut(kNullTextLength);
            PadBefore(length);
            _out.Write(kNullText, length);
            PadAfter(length);
            return;
        }
        const char* text = arg.narrow();
        const size_t bytes = std::strlen(text);
        size_t converted = 0;
        if (bytes > 0 && bytes <= INT32_MAX) {
            const int32_t n =
                platform::MultiByteToWide(kCodePage, text, static_cast<int32_t>(bytes), nullptr, 0).count;
            converted = n > 0 ? static_cast<size_t>(n) : 0;
        }
        const size_t length = Cut(converted);
        PadBefore(length);
        const size_t stored = std::min(length, _out.Left());
        if (stored > 0) {
            char16_t* cursor = _out.Cursor();
            // A cut through a surrogate pair leaves U+FFFD where the conversion stops short.
            if (stored < converted) std::fill(cursor, cursor + stored, char16_t{0xFFFD});
            platform::MultiByteToWide(kCodePage, text, static_cast<int32_t>(bytes), cursor,
                                      static_cast<int32_t>(stored));
        }
        _out.Advance(length);
        PadAfter(length);
    }

    static constexpr uint32_t kCodePage = platform::kCodePageAnsi;

    FormatArgs _args;
    Output& _out;
    size_t _next = 0;
    size_t _conversions = 0;
    Directive _c;
};

}  // namespace

size_t MeasureWide(const char16_t* format, FormatArgs args)
{
    Output out(nullptr, 0);
    Formatter(args, out).Run(format);
    return static_cast<size_t>(out.Count());
}

int WriteWide(char16_t* out, size_t capacity, const char16_t* format, FormatArgs args)
{
    if (out == nullptr) capacity = 0;
    Output output(out, capacity);
    Formatter(args, output).Run(format);
    const uint64_t length = output.Count();
    if (length < capacity) {
        out[length] = u'\0';
        return static_cast<int>(length);
    }
    if (length == capacity) return static_cast<int>(length);
    return -1;
}

std::u16string FormatWide(const char16_t* format, FormatArgs args)
{
    std::u16string text(MeasureWide(format, args), u'\0');
    WriteWide(&text[0], text.size(), format, args);
    return text;
}

}  // namespace orv
