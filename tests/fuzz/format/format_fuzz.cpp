// The module's wide printf-style formatter (support/format.h).
//
// Input: the first byte chooses the form of the case.
// - 0 (and every even byte): a wide format text and up to six arguments of any kind (wide or narrow
//   text, possibly null, 32- or 64-bit integers of either sign).
// - odd: one integer conversion built from the input (flags, width, precision, size, d i u x X) with a
//   fitting argument, compared with the C library's printf where msvcrt and C agree (everywhere but the
//   0 flag together with a precision, and # with a decimal conversion).
//
// What must hold:
// - measuring equals formatting: MeasureWide is the length of FormatWide's text;
// - WriteWide keeps _vsnwprintf's contract: capacity above the length gives the length and a NUL,
//   capacity equal to it the length and no NUL, a smaller one -1; nothing beyond the capacity is
//   written, and what is written is the start of the text;
// - a case is a formatting fault (FormatError) for all three functions alike, never for one alone, and
//   nothing else is thrown;
// - a format without '%' formats as itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/format.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/fuzz_input.h"

namespace {

using orv::FormatArg;
using orv::FormatArgs;
using orv::FormatError;
using orv::fuzz::FuzzInput;
using orv::fuzz::Shown;

// Texts longer than this are not formatted whole (a width can ask for two thousand million units).
constexpr size_t kWholeLimit = 1 << 16;
constexpr size_t kGuard = 8;
constexpr char16_t kSentinel = 0xFDD0;  // a noncharacter: no format or argument here writes it

// Arguments of a case; the texts live here, the FormatArgs point into them.
struct Arguments {
    std::vector<std::u16string> wide;
    std::vector<std::string> narrow;
    std::vector<FormatArg> args;
};

// Up to six arguments. Texts are reserved first so that their storage does not move.
void ReadArguments(FuzzInput& input, Arguments& out)
{
    const uint32_t count = input.Choice(7);
    out.wide.reserve(count);
    out.narrow.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        switch (input.Choice(8)) {
            case 0:
                out.wide.push_back(input.WideText(64));
                out.args.emplace_back(out.wide.back().c_str());
                break;
            case 1:
                out.narrow.push_back(input.Text(64));
                out.args.emplace_back(out.narrow.back().c_str());
                break;
            case 2: out.args.emplace_back(static_cast<int>(static_cast<int32_t>(input.Uint32()))); break;
            case 3: out.args.emplace_back(static_cast<unsigned>(input.Uint32())); break;
            case 4: out.args.emplace_back(static_cast<long long>(input.Uint64())); break;
            case 5: out.args.emplace_back(static_cast<unsigned long long>(input.Uint64())); break;
            case 6: out.args.emplace_back(static_cast<const char16_t*>(nullptr)); break;
            default: out.args.emplace_back(static_cast<const char*>(nullptr)); break;
        }
    }
}

// FormatArgs is an initializer_list, so a run-time list of arguments goes through a switch on its size.
template <typename Fn> auto WithArgs(const std::vector<FormatArg>& a, Fn fn)
{
    switch (a.size()) {
        case 0: return fn(FormatArgs{});
        case 1: return fn(FormatArgs{a[0]});
        case 2: return fn(FormatArgs{a[0], a[1]});
        case 3: return fn(FormatArgs{a[0], a[1], a[2]});
        case 4: return fn(FormatArgs{a[0], a[1], a[2], a[3]});
        case 5: return fn(FormatArgs{a[0], a[1], a[2], a[3], a[4]});
        default: return fn(FormatArgs{a[0], a[1], a[2], a[3], a[4], a[5]});
    }
}

// Whether `call` raised a formatting fault; any other exception escapes (and is a finding).
template <typename Fn> bool Faults(Fn call)
{
    try {
        call();
        return false;
    } catch (const FormatError&) {
        return true;
    }
}

// WriteWide into `capacity` units followed by a guard; checks the contract and returns what it wrote.
std::u16string CheckedWrite(const std::u16string& format, const std::vector<FormatArg>& args, size_t capacity,
                            uint64_t length, bool knownText, const std::u16string& text)
{
    std::vector<char16_t> buffer(capacity + kGuard, kSentinel);
    int result = 0;
    const bool fault = Faults([&] {
        result = WithArgs(args, [&](FormatArgs list) {
            return orv::WriteWide(buffer.data(), capacity, format.c_str(), list);
        });
    });
    const std::string label = "WriteWide(" + std::to_string(capacity) + ") of " + Shown(format);
    FUZZ_CHECK(!fault, label + ": a formatting fault that measuring did not raise");
    for (size_t i = capacity; i < buffer.size(); ++i)
        FUZZ_CHECK(buffer[i] == kSentinel, label + ": written past the capacity at " + std::to_string(i));
    if (length < capacity) {
        FUZZ_CHECK(result == static_cast<int>(length), label + ": gave " + std::to_string(result));
        FUZZ_CHECK(buffer[length] == u'\0', label + ": no NUL after the text");
    } else if (length == capacity) {
        FUZZ_CHECK(result == static_cast<int>(length),
                   label + ": an exact fit gave " + std::to_string(result));
    } else {
        FUZZ_CHECK(result == -1,
                   label + ": a text of " + std::to_string(length) + " gave " + std::to_string(result));
    }
    const size_t written = static_cast<size_t>(std::min<uint64_t>(length, capacity));
    const std::u16string got(buffer.data(), written);
    if (knownText)
        FUZZ_CHECK(got == text.substr(0, written),
                   label + ": wrote " + Shown(got) + ", the text is " + Shown(text));
    return got;
}

void CheckFormat(const std::u16string& format, const std::vector<FormatArg>& args, uint8_t shortBy)
{
    size_t length = 0;
    const bool fault = Faults([&] {
        length = WithArgs(args, [&](FormatArgs list) { return orv::MeasureWide(format.c_str(), list); });
    });
    if (fault) {
        FUZZ_CHECK(Faults([&] {
                       WithArgs(args, [&](FormatArgs list) { return orv::FormatWide(format.c_str(), list); });
                   }),
                   "FormatWide of " + Shown(format) + " succeeded where measuring faulted");
        for (const size_t capacity : {size_t{0}, size_t{1}, size_t{64}}) {
            std::vector<char16_t> buffer(capacity + 1, kSentinel);
            FUZZ_CHECK(Faults([&] {
                           WithArgs(args, [&](FormatArgs list) {
                               return orv::WriteWide(buffer.data(), capacity, format.c_str(), list);
                           });
                       }),
                       "WriteWide of " + Shown(format) + " succeeded where measuring faulted");
        }
        return;
    }

    if (format.find(u'%') == std::u16string::npos)
        FUZZ_CHECK(length == format.size(), "a format without % measured " + std::to_string(length));

    if (length > kWholeLimit) {
        // Only the start can be looked at: two capacities must agree on it.
        const std::u16string small = CheckedWrite(format, args, 64, length, false, std::u16string());
        const std::u16string larger = CheckedWrite(format, args, 256, length, false, std::u16string());
        FUZZ_CHECK(larger.substr(0, small.size()) == small,
                   "two capacities disagree on the start of " + Shown(format));
        return;
    }

    std::u16string text;
    FUZZ_CHECK(!Faults([&] {
        text = WithArgs(args, [&](FormatArgs list) { return orv::FormatWide(format.c_str(), list); });
    }),
               "FormatWide of " + Shown(format) + " faulted where measuring did not");
    FUZZ_CHECK(text.size() == length, "FormatWide of " + Shown(format) + " gave " +
                                          std::to_string(text.size()) + " units, measuring " +
                                          std::to_string(length));
    if (format.find(u'%') == std::u16string::npos)
        FUZZ_CHECK(text == format, "a format without % became " + Shown(text));

    CheckedWrite(format, args, length + 1, length, true, text);
    CheckedWrite(format, args, length, length, true, text);
    if (length > 0) CheckedWrite(format, args, shortBy % length, length, true, text);
}

// One integer conversion and what the C library makes of it; nothing where the two conventions differ.
struct IntegerCase {
    std::u16string format;
    std::vector<FormatArg> args;
    std::optional<std::string> expected;
};

IntegerCase ReadIntegerCase(FuzzInput& input)
{
    static const char kFlags[] = {'-', '+', ' ', '0', '#'};
    static const char kTypes[] = {'d', 'i', 'u', 'x', 'X'};
    std::string flags;
    const uint8_t flagBits = input.Byte();
    for (int i = 0; i < 5; ++i) {
        if ((flagBits >> i) & 1) flags += kFlags[i];
    }
    const int width = input.Bool() ? static_cast<int>(input.Choice(40)) : -1;
    const int precision = input.Bool() ? static_cast<int>(input.Choice(40)) : -1;
    const uint32_t size = input.Choice(6);  // none, h, l, I32, ll, I64
    const char type = kTypes[input.Choice(5)];
    const uint64_t value = input.Uint64();

    std::string wideSpec = "%" + flags;
    std::string cSpec = "%" + flags;
    if (width >= 0) {
        wideSpec += std::to_string(width);
        cSpec += std::to_string(width);
    }
    if (precision >= 0) {
        wideSpec += "." + std::to_string(precision);
        cSpec += "." + std::to_string(precision);
    }
    static const char* const kWideSizes[] = {"", "h", "l", "I32", "ll", "I64"};
    wideSpec += kWideSizes[size];
    const bool is64 = size >= 4;
    if (size == 1) cSpec += "h";
    if (is64) cSpec += "ll";
    wideSpec += type;
    cSpec += type;

    IntegerCase c;
    c.format = u"<" + std::u16string(wideSpec.begin(), wideSpec.end()) + u">";
    const bool isSigned = type == 'd' || type == 'i';
    char buffer[128];
    int n;
    if (is64) {
        if (isSigned) {
            c.args.emplace_back(static_cast<long long>(value));
            n = std::snprintf(buffer, sizeof buffer, cSpec.c_str(), static_cast<long long>(value));
        } else {
            c.args.emplace_back(static_cast<unsigned long long>(value));
            n = std::snprintf(buffer, sizeof buffer, cSpec.c_str(), static_cast<unsigned long long>(value));
        }
    } else if (isSigned) {
        c.args.emplace_back(static_cast<int>(static_cast<int32_t>(value)));
        n = std::snprintf(buffer, sizeof buffer, cSpec.c_str(),
                          static_cast<int>(static_cast<int32_t>(value)));
    } else {
        c.args.emplace_back(static_cast<unsigned>(value));
        n = std::snprintf(buffer, sizeof buffer, cSpec.c_str(), static_cast<unsigned>(value));
    }
    const bool zeroWithPrecision = flags.find('0') != std::string::npos && precision >= 0;
    const bool alternateDecimal = flags.find('#') != std::string::npos && type != 'x' && type != 'X';
    if (!zeroWithPrecision && !alternateDecimal && n >= 0 && static_cast<size_t>(n) < sizeof buffer)
        c.expected = "<" + std::string(buffer, static_cast<size_t>(n)) + ">";
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t form = input.Byte();
    const uint8_t shortBy = input.Byte();
    if ((form & 1) == 0) {
        // The formatter reads its format up to the first NUL.
        const std::u16string format = input.WideText(512).c_str();
        Arguments arguments;
        ReadArguments(input, arguments);
        CheckFormat(format, arguments.args, shortBy);
        return 0;
    }

    const IntegerCase c = ReadIntegerCase(input);
    CheckFormat(c.format, c.args, shortBy);
    if (c.expected) {
        const std::u16string text =
            WithArgs(c.args, [&](FormatArgs list) { return orv::FormatWide(c.format.c_str(), list); });
        const std::u16string expected(c.expected->begin(), c.expected->end());
        FUZZ_CHECK(text == expected, Shown(c.format) + " gave " + Shown(text) + ", printf " + *c.expected);
    }
    return 0;
}
