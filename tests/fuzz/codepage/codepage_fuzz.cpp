// Code pages 936, 65001 and 1252 in both directions, through the platform's conversions (the module's own
// tables natively, the real Win32 functions under Wine), and the text helpers built on them.
//
// Input: the first byte chooses how short the short buffer is; the remaining bytes are converted to
// UTF-16 as they are, and the same bytes read as UTF-16LE units are converted back to each code page.
//
// What must hold, for every code page and both directions:
// - measuring equals converting: a buffer of the measured size takes the conversion whole, the same
//   one that a larger buffer takes; a shorter buffer fails with ERROR_INSUFFICIENT_BUFFER;
// - no overrun: nothing beyond the capacity is written, and what a short buffer receives is the start of
//   the conversion, in place;
// - the length -1 converts the text up to and including its first NUL, as an explicit length does, and
//   (but for a truncated UTF-8 sequence before it) converts the NUL too;
// - round trips: UTF-8 and 1252 bytes come back unchanged (UTF-8 unless the text held invalid
//   sequences, which read as U+FFFD); 936 bytes made only of valid characters come back unchanged; wide
//   text read from any bytes goes back and forth unchanged; wide text whose every unit maps back goes
//   back and forth unchanged; encoding is unit by unit;
// - 936 agrees with glibc's GBK wherever both define a mapping (native build), and the pairs glibc
//   rejects read as private-use characters;
// - AnsiToWide, CAnsiToWideBuffer, WideToGbk and WideToUtf8 are those conversions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/codepage.h"
#include "support/text.h"
#include "tests/fuzz/codepage/reference.h"
#include "tests/fuzz/support/fuzz_check.h"

namespace {

using orv::fuzz::Shown;
using orv::platform::Conversion;

constexpr uint32_t kCodePages[] = {936, 65001, 1252};
// Units past the capacity that must stay as they were.
constexpr size_t kGuard = 8;
constexpr char16_t kWideSentinel = 0xDBFE;
constexpr char kByteSentinel = static_cast<char>(0xA5);

std::string Label(uint32_t codePage, const char* direction)
{
    return std::to_string(codePage) + " " + direction;
}

Conversion Convert(uint32_t codePage, const char* text, int32_t length, char16_t* out, int32_t capacity)
{
    return orv::platform::MultiByteToWide(codePage, text, length, out, capacity);
}

Conversion Convert(uint32_t codePage, const char16_t* text, int32_t length, char* out, int32_t capacity)
{
    return orv::platform::WideToMultiByte(codePage, text, length, out, capacity);
}

template <typename Out> Out Sentinel();
template <> char16_t Sentinel<char16_t>()
{
    return kWideSentinel;
}
template <> char Sentinel<char>()
{
    return kByteSentinel;
}

template <typename Out> bool GuardIntact(const std::vector<Out>& buffer, size_t from)
{
    for (size_t i = from; i < buffer.size(); ++i) {
        if (buffer[i] != Sentinel<Out>()) return false;
    }
    return true;
}

// Converts `length` units of `text` (or up to its NUL for -1) with every buffer size that matters and
// checks that they agree; the conversion.
template <typename In, typename Out>
std::basic_string<Out> CheckedConversion(uint32_t codePage, const In* text, int32_t length, uint8_t shortBy,
                                         const std::string& label)
{
    const Conversion measured = Convert(codePage, text, length, static_cast<Out*>(nullptr), 0);
    FUZZ_CHECK(measured.count > 0 && measured.error == 0,
               label + ": measuring failed with error " + std::to_string(measured.error));
    const auto size = static_cast<size_t>(measured.count);

    std::vector<Out> roomy(size + kGuard + kGuard, Sentinel<Out>());
    const Conversion wide =
        Convert(codePage, text, length, roomy.data(), measured.count + static_cast<int32_t>(kGuard));
    FUZZ_CHECK(wide.count == measured.count && wide.error == 0,
               label + ": measured " + std::to_string(measured.count) + ", converted " +
                   std::to_string(wide.count));
    FUZZ_CHECK(GuardIntact(roomy, size + kGuard), label + ": written past the capacity of a larger buffer");
    const std::basic_string<Out> converted(roomy.data(), size);

    std::vector<Out> exact(size + kGuard, Sentinel<Out>());
    const Conversion fit = Convert(codePage, text, length, exact.data(), measured.count);
    FUZZ_CHECK(fit.count == measured.count && fit.error == 0,
               label + ": a buffer of the measured size gave " + std::to_string(fit.count) + ", error " +
                   std::to_string(fit.error));
    FUZZ_CHECK(std::basic_string<Out>(exact.data(), size) == converted,
               label + ": a buffer of the measured size holds another conversion");
    FUZZ_CHECK(GuardIntact(exact, size), label + ": written past the measured size");

    if (size >= 2) {
        const size_t capacity = size - 1 - shortBy % (size - 1);  // 1 .. size - 1
        std::vector<Out> small(capacity + kGuard, Sentinel<Out>());
        const Conversion cut = Convert(codePage, text, length, small.data(), static_cast<int32_t>(capacity));
        // Wine's UTF-8 reading cuts a surrogate pair at the buffer's end and calls the buffer full.
        const bool splitPair = orv::fuzz::ShortBufferSplitsUtf8Pairs() && codePage == 65001 &&
                               std::is_same_v<Out, char16_t> && cut.count == static_cast<int32_t>(capacity) &&
                               converted[capacity - 1] >= 0xD800 && converted[capacity - 1] <= 0xDBFF;
        FUZZ_CHECK(splitPair || (cut.count == 0 && cut.error == orv::platform::kErrorInsufficientBuffer),
                   label + ": a buffer of " + std::to_string(capacity) + " for " + std::to_string(size) +
                       " gave " + std::to_string(cut.count) + ", error " + std::to_string(cut.error));
        FUZZ_CHECK(GuardIntact(small, capacity), label + ": written past the capacity of a short buffer");
        for (size_t i = 0; i < capacity; ++i) {
            FUZZ_CHECK(small[i] == Sentinel<Out>() || small[i] == converted[i],
                       label + ": a short buffer received something else at " + std::to_string(i));
        }
    }
    return converted;
}

// One conversion into a large enough buffer, for the unit-by-unit comparisons.
template <typename In, typename Out>
std::basic_string<Out> Plain(uint32_t codePage, const std::basic_string<In>& text)
{
    Out out[16];
    const Conversion done = Convert(codePage, text.data(), static_cast<int32_t>(text.size()), out, 16);
    FUZZ_CHECK(done.count > 0,
               Label(codePage, "single character") + ": failed with error " + std::to_string(done.error));
    return std::basic_string<Out>(out, static_cast<size_t>(done.count));
}

std::u16string Decode(uint32_t codePage, const std::string& bytes, uint8_t shortBy)
{
    return CheckedConversion<char, char16_t>(codePage, bytes.data(), static_cast<int32_t>(bytes.size()),
                                             shortBy, Label(codePage, "to UTF-16"));
}

std::string Encode(uint32_t codePage, const std::u16string& units, uint8_t shortBy)
{
    return CheckedConversion<char16_t, char>(codePage, units.data(), static_cast<int32_t>(units.size()),
                                             shortBy, Label(codePage, "from UTF-16"));
}

// The conversion of a text with the length -1: the same as with the explicit length that ends after
// its first NUL.
template <typename In>
void CheckNulTerminated(uint32_t codePage, const std::basic_string<In>& text, uint8_t shortBy,
                        const char* direction)
{
    const size_t nul = text.find(In(0));
    const std::basic_string<In> terminated =
        nul == std::basic_string<In>::npos ? text + In(0) : text.substr(0, nul + 1);
    using Out = std::conditional_t<std::is_same_v<In, char>, char16_t, char>;
    const std::string label = Label(codePage, direction) + ", length -1";
    const auto whole = CheckedConversion<In, Out>(codePage, terminated.data(), orv::platform::kNulTerminated,
                                                  shortBy, label);
    const auto counted = CheckedConversion<In, Out>(codePage, terminated.data(),
                                                    static_cast<int32_t>(terminated.size()), shortBy, label);
    FUZZ_CHECK(whole == counted, label + ": differs from the explicit length up to the NUL");
    // UTF-8 reads a sequence cut short by the end of the text as one U+FFFD and swallows the NUL with
    // it, as Windows does; the single-byte and double-byte code pages always keep it.
    FUZZ_CHECK(codePage == 65001 || (!whole.empty() && whole.back() == Out(0)),
               label + ": the NUL was not converted");
}

// Every character of `bytes` valid in code page 936: ASCII, 80, FF, or a lead byte with a trail byte.
bool Valid936(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x81 || b == 0xFF) continue;
        if (i + 1 == bytes.size()) return false;
        const auto t = static_cast<unsigned char>(bytes[++i]);
        if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
    }
    return true;
}

// One character per 936 segment: each segment of the bytes gives exactly one unit; compare them with
// glibc where glibc reads the pair.
void CheckAgainstGbk(const std::string& bytes, const std::u16string& decoded)
{
    size_t unit = 0;
    for (size_t i = 0; i < bytes.size(); ++unit) {
        FUZZ_CHECK(unit < decoded.size(), "936: fewer units than characters in " + Shown(bytes));
        const auto b = static_cast<unsigned char>(bytes[i]);
        const char16_t got = decoded[unit];
        const auto where = [&] {
            return "936 at byte " + std::to_string(i) + " of " + Shown(bytes) + ": got " +
                   Shown(std::u16string(1, got));
        };
        if (b < 0x80) {
            FUZZ_CHECK(got == b, where());
            i += 1;
        } else if (b == 0x80) {
            FUZZ_CHECK(got == 0x20AC, where());
            i += 1;
        } else if (b == 0xFF) {
            FUZZ_CHECK(got == 0xF8F5, where());
            i += 1;
        } else if (i + 1 == bytes.size() || bytes[i + 1] == 0) {
            FUZZ_CHECK(got == u'?', where() + " for a lone lead byte");
            i += 1;
        } else {
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            if (t < 0x40 || t == 0x7F || t == 0xFF) {
                FUZZ_CHECK(got == u'?', where() + " for an invalid trail byte");
            } else if (const std::optional<char16_t> reference = orv::fuzz::GbkReferenceDecode(b, t)) {
                FUZZ_CHECK(got == *reference,
                           where() + ", glibc reads " + Shown(std::u16string(1, *reference)));
            } else if (orv::fuzz::HasGbkReference()) {
                FUZZ_CHECK(got >= 0xE000 && got <= 0xF8FF, where() + " for a pair glibc rejects");
            }
            i += 2;
        }
    }
    FUZZ_CHECK(unit == decoded.size(), "936: more units than characters in " + Shown(bytes));
}

void CheckNarrowInput(const std::string& bytes, uint8_t shortBy)
{
    for (const uint32_t codePage : kCodePages) {
        const std::u16string decoded = Decode(codePage, bytes, shortBy);
        CheckNulTerminated(codePage, bytes, shortBy, "to UTF-16");
        const std::string back = Encode(codePage, decoded, shortBy);
        const std::u16string again = Decode(codePage, back, shortBy);
        FUZZ_CHECK(again == decoded,
                   Label(codePage, "round trip") + ": " + Shown(decoded) + " came back as " + Shown(again));
        switch (codePage) {
            case 65001:
                FUZZ_CHECK(back == bytes || decoded.find(u'\uFFFD') != std::u16string::npos,
                           "65001: " + Shown(bytes) + " came back as " + Shown(back));
                break;
            case 1252:
                FUZZ_CHECK(back == bytes, "1252: " + Shown(bytes) + " came back as " + Shown(back));
                break;
            case 936:
                FUZZ_CHECK(back == bytes || !Valid936(bytes),
                           "936: " + Shown(bytes) + " came back as " + Shown(back));
                CheckAgainstGbk(bytes, decoded);
                break;
        }
    }

    // The text helpers read a narrow text up to its first NUL, in the ANSI code page.
    const std::string text(bytes.c_str());
    std::u16string expected = CheckedConversion<char, char16_t>(
        orv::platform::kCodePageAnsi, text.c_str(), orv::platform::kNulTerminated, shortBy, "ANSI to UTF-16");
    expected.pop_back();
    FUZZ_CHECK(AnsiToWide(text) == expected, "AnsiToWide(" + Shown(text) + ") is not the ANSI conversion");
    const CAnsiToWideBuffer buffer(text.c_str());
    FUZZ_CHECK(std::u16string(buffer.Get()) == expected, "CAnsiToWideBuffer(" + Shown(text) + ") differs");
    FUZZ_CHECK(text.size() > 127 || !buffer.UsesHeap(),
               "a text of " + std::to_string(text.size()) + " bytes went to the heap");
}

void CheckWideInput(const std::u16string& units, uint8_t shortBy)
{
    for (const uint32_t codePage : kCodePages) {
        const std::string encoded = Encode(codePage, units, shortBy);
        CheckNulTerminated(codePage, units, shortBy, "from UTF-16");
        const std::u16string back = Decode(codePage, encoded, shortBy);

        if (codePage == 65001) {
            std::u16string expected = units;
            for (size_t i = 0; i < expected.size(); ++i) {
                const char16_t c = expected[i];
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < expected.size() && expected[i + 1] >= 0xDC00 &&
                    expected[i + 1] <= 0xDFFF) {
                    ++i;
                } else if (c >= 0xD800 && c <= 0xDFFF) {
                    expected[i] = u'\uFFFD';
                }
            }
            FUZZ_CHECK(back == expected, "65001: " + Shown(units) + " came back as " + Shown(back));
            continue;
        }

        // Single-unit conversions: encoding is unit by unit, and a text of units that each come back
        // comes back whole.
        std::string joined;
        bool eachComesBack = true;
        for (const char16_t unit : units) {
            const std::u16string one(1, unit);
            const std::string bytes = Plain<char16_t, char>(codePage, one);
            joined += bytes;
            if (Plain<char, char16_t>(codePage, bytes) != one) eachComesBack = false;
            if (codePage == 936) {
                const std::optional<std::string> reference = orv::fuzz::GbkReferenceEncode(unit);
                FUZZ_CHECK(!reference || bytes == *reference, "936: " + Shown(one) + " became " +
                                                                  Shown(bytes) + ", glibc writes " +
                                                                  Shown(*reference));
            }
        }
        FUZZ_CHECK(encoded == joined, Label(codePage, "from UTF-16") + ": " + Shown(units) + " became " +
                                          Shown(encoded) + ", unit by unit " + Shown(joined));
        FUZZ_CHECK(!eachComesBack || back == units,
                   Label(codePage, "round trip") + ": " + Shown(units) + " came back as " + Shown(back));
    }

    const std::u16string text(units.c_str());
    const std::string gbk = WideToGbk(text);
    const std::string expectedGbk = text.empty() ? std::string() : Encode(936, text, shortBy);
    FUZZ_CHECK(gbk == expectedGbk, "WideToGbk(" + Shown(text) + ") gave " + Shown(gbk));
    const std::string utf8 = WideToUtf8(text);
    const std::string expectedUtf8 = text.empty() ? std::string() : Encode(65001, text, shortBy);
    FUZZ_CHECK(utf8 == expectedUtf8, "WideToUtf8(" + Shown(text) + ") gave " + Shown(utf8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t shortBy = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    CheckNarrowInput(bytes, shortBy);

    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (!units.empty()) CheckWideInput(units, shortBy);

    // A length of 0 is refused in both directions.
    const Conversion none = orv::platform::MultiByteToWide(936, bytes.data(), 0, nullptr, 0);
    FUZZ_CHECK(none.count == 0 && none.error == orv::platform::kErrorInvalidParameter, "length 0 to UTF-16");
    const Conversion noneBack = orv::platform::WideToMultiByte(936, u"x", 0, nullptr, 0);
    FUZZ_CHECK(noneBack.count == 0 && noneBack.error == orv::platform::kErrorInvalidParameter,
               "length 0 from UTF-16");
    return 0;
}
