#include "platform/codepage.h"

#include <iconv.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "platform/posix/codepage_bestfit.h"
#include "platform/posix/scoped_handle.h"
#include "platform/posix_settings.h"

namespace orv::platform {
namespace {

constexpr uint32_t kGbk = 936;
constexpr uint32_t kLatin1 = 1252;
constexpr uint32_t kUtf8 = 65001;
constexpr char16_t kReplacement = 0xFFFD;  // what invalid UTF-8 becomes
constexpr char16_t kWideDefault = u'?';  // what invalid input of the other code pages becomes
constexpr char kByteDefault = '?';  // the default character of every code page here

// Collects output units; with no buffer it only counts. A character whose units do not all fit is not
// written, so a short buffer holds whole characters only.
template <typename Unit> class Sink {
public:
    Sink(Unit* out, int32_t capacity) : _out(capacity > 0 ? out : nullptr), _capacity(capacity) { }

    // False once the buffer is full; the conversion stops there.
    bool Put(Unit a)
    {
        const Unit units[1] = {a};
        return PutAll(units, 1);
    }
    bool Put(Unit a, Unit b)
    {
        const Unit units[2] = {a, b};
        return PutAll(units, 2);
    }
    bool PutAll(const Unit* units, int n)
    {
        if (_out != nullptr) {
            if (_count + n > _capacity) {
                _full = true;
                return false;
            }
            for (int i = 0; i < n; ++i)
                _out[_count + i] = units[i];
        }
        _count += n;
        return true;
    }

    // Puts `n` characters of one unit each, every source unit cast to a Unit. A short buffer takes as
    // many as fit, as `n` single Puts would leave it.
    template <typename Source> bool PutRun(const Source* units, size_t n)
    {
        if (_out != nullptr) {
            const auto room = static_cast<size_t>(_capacity - _count);
            const size_t fit = n < room ? n : room;
            Unit* out = _out + _count;
            for (size_t i = 0; i < fit; ++i)
                out[i] = static_cast<Unit>(units[i]);
            _count += static_cast<int64_t>(fit);
            if (fit < n) {
                _full = true;
                return false;
            }
            return true;
        }
        _count += static_cast<int64_t>(n);
        return true;
    }

    Conversion Result() const
    {
        if (_full) return {0, kErrorInsufficientBuffer};
        if (_count > INT32_MAX) return {0, kErrorInvalidParameter};
        return {static_cast<int32_t>(_count), 0};
    }

private:
    Unit* _out;
    int64_t _capacity;
    int64_t _count = 0;
    bool _full = false;
};

using WideSink = Sink<char16_t>;
using ByteSink = Sink<char>;

// ---- Code page 936 ---------------------------------------------------------------------------------

constexpr int kLeadFirst = 0x81, kLeadLast = 0xFE;
constexpr int kTrailFirst = 0x40, kTrailLast = 0xFE;
constexpr int kLeads = kLeadLast - kLeadFirst + 1;
constexpr int kTrails = kTrailLast - kTrailFirst + 1;

bool IsGbkTrail(int t)
{
    return t >= kTrailFirst && t <= kTrailLast && t != 0x7F;
}

// glibc's GBK agrees with Windows wherever both convert. What glibc rejects Windows maps to the private
// use area: the user-defined cells AAA1-AFFE, F8A1-FEFE (U+E000 on) and A140-A7A0 (U+E4C6 on) by
// position, and the remaining unassigned cells, in byte order, to U+E766 on. Windows also reads the single
// byte FF as U+F8F5 and writes that back as FF.
struct GbkTables {
    uint16_t decode[kLeads][kTrails] = {};  // UTF-16 unit of each valid pair
    uint16_t encode[0x10000] = {};  // bytes as in bestfit::Entry; 0 = no mapping
};

uint16_t UserDefinedCell(int lead, int trail)
{
    if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) return 0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1);
    if (lead >= 0xF8 && trail >= 0xA1) return 0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1);
    if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0) {
        const int column = trail < 0x7F ? trail - 0x40 : trail - 0x41;
        return 0xE4C6 + (lead - 0xA1) * 96 + column;
    }
    return 0;
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : _cd(iconv_open(to, from)) { }
    bool valid() const { return _cd.valid(); }

    // One complete character to exactly one UTF-16 unit; false when iconv rejects it.
    bool DecodeOne(const unsigned char* bytes, size_t n, uint16_t& unit)
    {
        char in[4];
        std::memcpy(in, bytes, n);
        unsigned char out[8];
        char* inp = in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inLeft = n, outLeft = sizeof out;
        iconv(_cd.get(), nullptr, nullptr, nullptr, nullptr);
        if (iconv(_cd.get(), &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return false;
        if (sizeof out - outLeft != 2) return false;
        unit = static_cast<uint16_t>(out[0] | out[1] << 8);
        return true;
    }

private:
    posix::ScopedIconv _cd;
};

std::unique_ptr<GbkTables> BuildGbkTables()
{
    Iconv gbk("UTF-16LE", "GBK");
    if (!gbk.valid()) return nullptr;
    auto tables = std::make_unique<GbkTables>();
    uint16_t nextUnassigned = 0xE766;
    for (int lead = kLeadFirst; lead <= kLeadLast; ++lead) {
        for (int trail = kTrailFirst; trail <= kTrailLast; ++trail) {
            if (!IsGbkTrail(trail)) continue;
            const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                           static_cast<unsigned char>(trail)};
            uint16_t unit = 0;
            if (!gbk.DecodeOne(pair, 2, unit)) {
                unit = UserDefinedCell(lead, trail);
                if (unit == 0) unit = nextUnassigned++;
            }
            tables->decode[lead - kLeadFirst][trail - kTrailFirst] = unit;
            uint16_t& back = tables->encode[unit];
            if (back == 0) back = static_cast<uint16_t>(lead << 8 | trail);
        }
    }
    tables->encode[0x20AC] = 0x80;
    tables->encode[0xF8F5] = 0xFF;
    for (const bestfit::Entry& e : bestfit::kCp936) {
        if (tables->encode[e.codePoint] == 0) tables->encode[e.codePoint] = e.bytes;
    }
    return tables;
}

// Built on first use; null when the C library has no GBK converter (then 936 fails like an unknown code
// page).
const GbkTables* Gbk()
{
    static const std::unique_ptr<GbkTables> tables = BuildGbkTables();
    return tables.get();
}

// The length of the run of ASCII characters at `s`: one byte and one unit each, the same in 936.
template <typename Unit> size_t AsciiRun(const Unit* s, size_t n)
{
    // Eight bytes at a time: ASCII is every unit's high bits clear.
    constexpr uint64_t kHigh = sizeof(Unit) == 1 ? 0x8080808080808080ull : 0xFF80FF80FF80FF80ull;
    constexpr size_t kPerWord = sizeof(uint64_t) / sizeof(Unit);
    size_t i = 0;
    for (; i + kPerWord <= n; i += kPerWord) {
        uint64_t word;
        std::memcpy(&word, s + i, sizeof word);
        if ((word & kHigh) != 0) break;
    }
    while (i < n && static_cast<uint32_t>(s[i]) < 0x80)
        ++i;
    return i;
}

void Decode936(const GbkTables& tables, const unsigned char* s, size_t n, WideSink& out)
{
    for (size_t i = 0; i < n;) {
        const int b = s[i];
        bool room;
        if (b < 0x80) {
            const size_t run = AsciiRun(s + i, n - i);
            room = out.PutRun(s + i, run);
            i += run;
        } else if (b == 0x80) {
            room = out.Put(0x20AC);
            i += 1;
        } else if (b == 0xFF) {
            room = out.Put(0xF8F5);
            i += 1;
        } else if (i + 1 == n || s[i + 1] == 0) {
            // A lead byte with nothing after it; a NUL after it survives as a character of its own.
            room = out.Put(kWideDefault);
            i += 1;
        } else if (IsGbkTrail(s[i + 1])) {
            room = out.Put(tables.decode[b - kLeadFirst][s[i + 1] - kTrailFirst]);
            i += 2;
        } else {
            room = out.Put(kWideDefault);  // the invalid trail byte is swallowed with the lead byte
            i += 2;
        }
        if (!room) return;
    }
}

void Encode936(const GbkTables& tables, const char16_t* s, size_t n, ByteSink& out)
{
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = s[i];
        bool room;
        if (u < 0x80) {
            const size_t run = AsciiRun(s + i, n - i);
            room = out.PutRun(s + i, run);
            i += run - 1;
        } else {
            // Surrogates have no mapping, so a pair becomes two default characters.
            const uint16_t bytes = tables.encode[u];
            if (bytes == 0) {
                room = out.Put(kByteDefault);
            } else if (bytes < 0x100) {
                room = out.Put(static_cast<char>(bytes));
            } else {
                room = out.Put(static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF));
            }
        }
        if (!room) return;
    }
}

// ---- Code page 1252 --------------------------------------------------------------------------------

// 0x80-0x9F; the five bytes Windows leaves undefined read as the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void Decode1252(const unsigned char* s, size_t n, WideSink& out)
{
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = s[i];
        const char16_t u = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
        if (!out.Put(u)) return;
    }
}

int Encode1252Unit(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == u) return 0x80 + i;
    }
    size_t lo = 0, hi = sizeof bestfit::kCp1252 / sizeof bestfit::kCp1252[0];
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (bestfit::kCp1252[mid].codePoint < u) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < sizeof bestfit::kCp1252 / sizeof bestfit::kCp1252[0] && bestfit::kCp1252[lo].codePoint == u) {
        return bestfit::kCp1252[lo].bytes;
    }
    return kByteDefault;
}

void Encode1252(const char16_t* s, size_t n, ByteSink& out)
{
    for (size_t i = 0; i < n; ++i) {
        if (!out.Put(static_cast<char>(Encode1252Unit(s[i])))) return;
    }
}

// ---- UTF-8 -----------------------------------------------------------------------------------------

// Windows' reading of bad UTF-8: a byte that cannot start a sequence is one U+FFFD; a lead byte whose
// first continuation byte is out of its range (overlong, surrogate, above U+10FFFF) is one U+FFFD together
// with that byte when it is a continuation byte at all; a sequence cut short by another byte is one
// U+FFFD, that byte kept; a sequence cut short by the end of the input is one U+FFFD for all that is left.
void DecodeUtf8(const unsigned char* s, size_t n, WideSink& out)
{
    for (size_t i = 0; i < n;) {
        const unsigned b = s[i];
        if (b < 0x80) {
            if (!out.Put(static_cast<char16_t>(b))) return;
            ++i;
            continue;
        }
        int need = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        if (need == 0) {
            if (!out.Put(kReplacement)) return;
            ++i;
            continue;
        }
        if (n - i - 1 < static_cast<size_t>(need)) {
            out.Put(kReplacement);
            return;
        }
        uint32_t cp = b & (0x3Fu >> need);
        size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned t = s[j];
            if (t < (k == 0 ? lo : 0x80) || t > (k == 0 ? hi : 0xBF)) {
                if (k == 0 && t >= 0x80 && t <= 0xBF) ++j;
                valid = false;
                break;
            }
            cp = cp << 6 | (t & 0x3F);
        }
        i = j;
        bool room;
        if (!valid) {
            room = out.Put(kReplacement);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            room = out.Put(static_cast<char16_t>(0xD800 + (cp >> 10)),
                           static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            room = out.Put(static_cast<char16_t>(cp));
        }
        if (!room) return;
    }
}

// Lone surrogates become U+FFFD.
void EncodeUtf8(const char16_t* s, size_t n, ByteSink& out)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        char bytes[4];
        int len;
        if (cp < 0x80) {
            bytes[0] = static_cast<char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | cp >> 6);
            bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | cp >> 12);
            bytes[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | cp >> 18);
            bytes[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        if (!out.PutAll(bytes, len)) return;
    }
}

// ---- Dispatch --------------------------------------------------------------------------------------

uint32_t Resolve(uint32_t codePage)
{
    return (codePage == kCodePageAnsi || codePage == kCodePageThreadAnsi) ? AnsiCodePage() : codePage;
}

// The input's length in units, or -1 when the arguments are not acceptable.
template <typename Unit> int64_t InputLength(const Unit* text, int32_t length, int32_t capacity)
{
    if (text == nullptr || length == 0 || length < kNulTerminated || capacity < 0) return -1;
    if (length == kNulTerminated) return static_cast<int64_t>(std::char_traits<Unit>::length(text)) + 1;
    return length;
}

}  // namespace

Conversion MultiByteToWide(uint32_t codePage, const char* text, int32_t length, char16_t* out,
                           int32_t capacity)
{
    if (out == nullptr) capacity = 0;
    const int64_t n = InputLength(text, length, capacity);
    if (n < 0) return {0, kErrorInvalidParameter};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    WideSink sink(out, capacity);
    switch (Resolve(codePage)) {
        case kGbk: {
            const GbkTables* tables = Gbk();
            if (tables == nullptr) return {0, kErrorInvalidParameter};
            Decode936(*tables, bytes, static_cast<size_t>(n), sink);
            break;
        }
        case kLatin1: Decode1252(bytes, static_cast<size_t>(n), sink); break;
        case kUtf8: DecodeUtf8(bytes, static_cast<size_t>(n), sink); break;
        default: return {0, kErrorInvalidParameter};
    }
    return sink.Result();
}

Conversion WideToMultiByte(uint32_t codePage, const char16_t* text, int32_t length, char* out,
                           int32_t capacity)
{
    if (out == nullptr) capacity = 0;
    const int64_t n = InputLength(text, length, capacity);
    if (n < 0) return {0, kErrorInvalidParameter};
    ByteSink sink(out, capacity);
    switch (Resolve(codePage)) {
        case kGbk: {
            const GbkTables* tables = Gbk();
            if (tables == nullptr) return {0, kErrorInvalidParameter};
            Encode936(*tables, text, static_cast<size_t>(n), sink);
            break;
        }
        case kLatin1: Encode1252(text, static_cast<size_t>(n), sink); break;
        case kUtf8: EncodeUtf8(text, static_cast<size_t>(n), sink); break;
        default: return {0, kErrorInvalidParameter};
    }
    return sink.Result();
}

bool IsLeadByte(uint32_t codePage, uint8_t byte)
{
    // 0x80 and 0xFF stand for characters of their own.
    return Resolve(codePage) == kGbk && byte >= kLeadFirst && byte <= kLeadLast;
}

uint32_t AnsiCodePage()
{
    static const uint32_t codePage = AnsiCodePageSetting();
    return codePage;
}

}  // namespace orv::platform
