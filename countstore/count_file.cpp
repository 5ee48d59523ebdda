#include "countstore/count_file.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/codepage.h"
#include "platform/profile_text.h"

namespace orv::countstore {
namespace {

using orv::platform::ini::EqualsNoCase;
using orv::platform::ini::FoldAscii;
using orv::platform::ini::Trim;
using orv::platform::ini::TrimLeft;
using orv::platform::ini::ViewToNul;

constexpr char16_t kCountKey[] = u"count";
// The module reads a count into 32 characters, terminator included.
constexpr size_t kCountReadLimit = 31;

// The C locale's white space, which is what strtol and swscanf skip in the module's run-time.
template <typename Char> bool IsCSpace(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Char> int32_t LeadingDecimalOf(const std::basic_string<Char>& text)
{
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude that stops growing once it is past either limit.
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (text[i] - '0');
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > kMax) return static_cast<int32_t>(kMax);
    if (value < kMin) return static_cast<int32_t>(kMin);
    return static_cast<int32_t>(value);
}

bool IsPathSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// One line of the text: its bytes, where its line break run ends, and its text as the profile functions
// decode it.
struct RawLine {
    size_t begin = 0;
    size_t end = 0;  // the line's last byte + 1, before the line break
    size_t next = 0;  // after the line break run: where the next line begins
};

class LineReader {
public:
    LineReader(std::string_view text, uint32_t codePage) : _text(text), _codePage(codePage)
    {
        for (int b = 0x80; b < 0x100; ++b)
            _lead[b] = orv::platform::IsLeadByte(codePage, static_cast<uint8_t>(b));
    }

    bool Next(RawLine& line)
    {
        if (_pos >= _text.size()) return false;
        line.begin = _pos;
        size_t i = _pos;
        const size_t n = _text.size();
        while (i < n) {
            const auto b = static_cast<unsigned char>(_text[i]);
            if (b == '\r' || b == '\n') break;
            i += (b >= 0x80 && _lead[b] && i + 1 < n && _text[i + 1] != '\0') ? 2 : 1;
        }
        line.end = i;
        while (i < n && (_text[i] == '\r' || _text[i] == '\n'))
            ++i;
        line.next = i;
        _pos = i;
        return true;
    }

    // The line's text; ASCII is widened directly, the rest goes through the code page.
    std::u16string_view Decode(const RawLine& line)
    {
        const std::string_view bytes = _text.substr(line.begin, line.end - line.begin);
        _units.clear();
        const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii || bytes.empty()) {
            _units.assign(bytes.begin(), bytes.end());
            return _units;
        }
        const auto length = static_cast<int32_t>(bytes.size());
        const orv::platform::Conversion measured =
            orv::platform::MultiByteToWide(_codePage, bytes.data(), length, nullptr, 0);
        if (measured.count <= 0) return _units;
        _units.resize(static_cast<size_t>(measured.count));
        const orv::platform::Conversion done =
            orv::platform::MultiByteToWide(_codePage, bytes.data(), length, _units.data(), measured.count);
        _units.resize(done.count > 0 ? static_cast<size_t>(done.count) : 0);
        return _units;
    }

    // The byte offset of the first "=" of the line that the conversion sees as one (a "=" after a lead
    // byte belongs to that character).
    size_t FirstEquals(const RawLine& line) const
    {
        for (size_t i = line.begin; i < line.end;) {
            const auto b = static_cast<unsigned char>(_text[i]);
            if (b == '=') return i;
            i += (b >= 0x80 && _lead[b] && i + 1 < line.end && _text[i + 1] != '\0') ? 2 : 1;
        }
        return std::string_view::npos;
    }

private:
    std::string_view _text;
    uint32_t _codePage;
    bool _lead[256] = {};
    size_t _pos = 0;
    std::u16string _units;
};

enum class LineKind { kBlank, kHeader, kCount, kOther };

struct ClassifiedLine {
    LineKind kind = LineKind::kOther;
    std::u16string_view name;  // a header's name
    std::optional<std::u16string_view> value;  // a count line's value, when it has "="
};

// The reading rules of the profile functions for one line: a header starts with "[" and holds a "]",
// its name running to the last one; every other line splits at its first "=" into a name and a value.
ClassifiedLine Classify(std::u16string_view text)
{
    ClassifiedLine line;
    const std::u16string_view raw = Trim(text);
    if (raw.empty()) {
        line.kind = LineKind::kBlank;
        return line;
    }
    if (raw.front() == u'[') {
        const size_t close = raw.rfind(u']');
        if (close != std::u16string_view::npos && close > 0) {
            line.kind = LineKind::kHeader;
            line.name = ViewToNul(Trim(raw.substr(1, close - 1)));
            return line;
        }
    }
    std::u16string_view name = raw;
    const size_t eq = raw.find(u'=');
    if (eq != std::u16string_view::npos) {
        name = Trim(raw.substr(0, eq));
        line.value = ViewToNul(TrimLeft(raw.substr(eq + 1)));
    }
    if (EqualsNoCase(ViewToNul(name), kCountKey)) line.kind = LineKind::kCount;
    return line;
}

// The field bytes are what CountField writes for their number with the mark, padded with blanks to
// whatever width the field had (a field wider than the store's own keeps its width when written over).
bool IsPendingField(std::string_view field, int32_t count)
{
    if (count > 0) return false;
    const std::string mark = std::to_string(count) + '\t';
    if (field.size() < kCountFieldWidth || field.substr(0, mark.size()) != mark) return false;
    return field.find_first_not_of(' ', mark.size()) == std::string_view::npos;
}

}  // namespace

int32_t CountOfValue(std::u16string_view value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return LeadingDecimal(std::u16string(value.substr(0, std::min(value.size(), kCountReadLimit))));
}

std::string CountField(int32_t count, bool pendingDeletion)
{
    std::string field = std::to_string(count);
    if (pendingDeletion) field += '\t';
    field.resize(std::max<size_t>(field.size(), kCountFieldWidth), ' ');
    return field;
}

std::string SectionText(std::string_view ansiName, int32_t count, bool pendingDeletion)
{
    std::string text;
    text.reserve(ansiName.size() + kCountFieldWidth + 16);
    text += '[';
    text += ansiName;
    text += "]\r\ncount=";
    text += CountField(count, pendingDeletion);
    text += "\r\n";
    return text;
}

int32_t LeadingDecimal(const std::u16string& text)
{
    return LeadingDecimalOf(text);
}
int32_t LeadingDecimal(const std::string& text)
{
    return LeadingDecimalOf(text);
}

bool IsRefCountFile(const std::u16string& dir, const std::u16string& path)
{
    // `dir` without its trailing separators, then at least one separator, then the name.
    size_t dirLength = dir.size();
    while (dirLength > 0 && IsPathSeparator(dir[dirLength - 1]))
        --dirLength;
    if (dirLength == 0 || path.size() <= dirLength || !IsPathSeparator(path[dirLength])) return false;
    for (size_t i = 0; i < dirLength; ++i) {
        const bool same =
            IsPathSeparator(dir[i]) ? IsPathSeparator(path[i]) : FoldAscii(dir[i]) == FoldAscii(path[i]);
        if (!same) return false;
    }
    size_t begin = dirLength;
    while (begin < path.size() && IsPathSeparator(path[begin]))
        ++begin;
    std::u16string_view name = std::u16string_view(path).substr(begin);
    name = name.substr(0, name.find(u':'));
    while (!name.empty() && (name.back() == u'.' || name.back() == u' '))
        name.remove_suffix(1);
    return FoldedName(name) == kRefCountFileName;
}

std::u16string FoldedName(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& c : folded)
        c = FoldAscii(c);
    return folded;
}

std::u16string_view TrimmedName(std::u16string_view name)
{
    return Trim(ViewToNul(name));
}

ScanSummary ScanCountFile(std::string_view text, uint32_t codePage,
                          const std::function<void(const ScannedSection&)>& visit)
{
    ScanSummary summary;
    LineReader reader(text, codePage);
    RawLine line;
    bool inSection = false;
    ScannedSection section;
    std::u16string name;
    auto finish = [&](size_t end) {
        if (!inSection) return;
        section.end = static_cast<uint32_t>(end);
        section.name = name;
        visit(section);
        ++summary.sections;
    };
    while (reader.Next(line)) {
        const ClassifiedLine classified = Classify(reader.Decode(line));
        switch (classified.kind) {
            case LineKind::kBlank: summary.blankBytes += static_cast<uint32_t>(line.next - line.begin); break;
            case LineKind::kHeader:
                finish(line.begin);
                inSection = true;
                section = ScannedSection{};
                section.header = static_cast<uint32_t>(line.begin);
                name.assign(classified.name);
                break;
            case LineKind::kCount:
                if (!inSection || section.hasCountLine) break;
                section.hasCountLine = true;
                if (classified.value) {
                    const size_t field = reader.FirstEquals(line) + 1;
                    section.field = static_cast<uint32_t>(field);
                    section.fieldWidth = static_cast<uint32_t>(line.end - field);
                    const int32_t count = CountOfValue(*classified.value);
                    section.count =
                        CountValue{count, IsPendingField(text.substr(field, line.end - field), count)};
                }
                break;
            case LineKind::kOther: break;
        }
        summary.endsWithLineBreak = line.next > line.end;
    }
    finish(text.size());
    return summary;
}

std::string ComposeCountFile(std::string_view text, uint32_t codePage,
                             const std::function<SectionPlan(std::u16string_view, uint32_t)>& plan)
{
    // Sized once: a count line gains at most the field's width, any line a CR; doubling a string of
    // a hundred megabytes would hold twice that for a moment.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::string out;
    out.reserve(text.size() + lines + (lines / 2 + 1) * kCountFieldWidth);
    LineReader reader(text, codePage);
    RawLine line;
    auto copyLine = [&](const RawLine& l) { out.append(text.substr(l.begin, l.end - l.begin)); };
    bool inSection = false;
    SectionPlan current;
    bool countSeen = false;
    std::u16string name;
    auto finish = [&] {
        if (inSection && current.keep && current.count && !countSeen) {
            out += "count=";
            out += CountField(current.count->count, current.count->pendingDeletion);
            out += "\r\n";
        }
    };
    while (reader.Next(line)) {
        const ClassifiedLine classified = Classify(reader.Decode(line));
        if (classified.kind == LineKind::kBlank) continue;
        if (classified.kind == LineKind::kHeader) {
            finish();
            inSection = true;
            name.assign(classified.name);
            current = plan(name, static_cast<uint32_t>(line.begin));
            countSeen = false;
            if (current.keep) {
                copyLine(line);
                out += "\r\n";
            }
            continue;
        }
        if (inSection && !current.keep) continue;
        if (inSection && classified.kind == LineKind::kCount && !countSeen) {
            countSeen = true;
            // The key keeps its spelling. Its text stays what readers see unless the plan gives a count;
            // blanks after it make room for any count. Readers end a line at a NUL, so a count written
            // after one would never be read: a key without a value keeps only what comes before it.
            size_t equals = line.end;
            if (classified.value) {
                equals = reader.FirstEquals(line);
            } else {
                const size_t nul = text.find('\0', line.begin);
                if (nul < line.end) equals = nul;
            }
            out.append(text.substr(line.begin, equals - line.begin));
            if (current.count) {
                out += '=';
                out += CountField(current.count->count, current.count->pendingDeletion);
            } else if (classified.value) {
                out.append(text.substr(equals, line.end - equals));
                const size_t width = line.end - (equals + 1);
                if (width < kCountFieldWidth) out.append(kCountFieldWidth - width, ' ');
            }
        } else {
            copyLine(line);
        }
        out += "\r\n";
    }
    finish();
    // Without the blank lines that went before it, the text may begin with the bytes of a byte-order mark
    // (in code page 936 a line may begin with FF FE): readers would take the file for UTF-16 or UTF-8.
    if (orv::platform::ini::EncodingOfMark(out) != orv::platform::ini::Encoding::kAnsi) out.insert(0, "\r\n");
    return out;
}

}  // namespace orv::countstore
