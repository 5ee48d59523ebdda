#include "platform/posix/reg_file.h"

#include <climits>
#include <optional>

#include "platform/codepage.h"

namespace orv::platform::posix {
namespace {

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;
constexpr uint32_t kCodePageUtf8 = 65001;

constexpr char kHeader4[] = "REGEDIT4";
constexpr char kHeader5[] = "Windows Registry Editor Version 5.00";

struct Root {
    uint32_t key;
    const char16_t* name;
};

constexpr Root kRoots[] = {
    {0x80000000u, u"HKEY_CLASSES_ROOT"},     {0x80000001u, u"HKEY_CURRENT_USER"},
    {0x80000002u, u"HKEY_LOCAL_MACHINE"},    {0x80000003u, u"HKEY_USERS"},
    {0x80000004u, u"HKEY_PERFORMANCE_DATA"}, {0x80000005u, u"HKEY_CURRENT_CONFIG"},
    {0x80000006u, u"HKEY_DYN_DATA"},
};

char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string Fold(std::u16string text)
{
    for (char16_t& c : text)
        c = FoldAscii(c);
    return text;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

size_t SkipBlanks(const std::u16string& s, size_t at)
{
    while (at < s.size() && IsBlank(s[at]))
        ++at;
    return at;
}

std::u16string Trim(const std::u16string& s)
{
    size_t begin = SkipBlanks(s, 0);
    size_t end = s.size();
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

bool StartsWith(const std::u16string& s, size_t at, const char* prefix)
{
    for (size_t i = 0; prefix[i] != '\0'; ++i) {
        if (at + i >= s.size() || s[at + i] != static_cast<char16_t>(prefix[i])) return false;
    }
    return true;
}

bool EqualsAscii(const std::u16string& s, const char* text)
{
    size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (i >= s.size() || s[i] != static_cast<char16_t>(text[i])) return false;
    }
    return i == s.size();
}

// `bytes` in `codePage` to UTF-16 through the project's code-page conversion; NUL bytes are kept as
// NUL units (each piece between them is converted on its own).
std::u16string Decode(uint32_t codePage, const char* bytes, size_t size)
{
    std::u16string out;
    size_t start = 0;
    while (start <= size) {
        size_t end = start;
        while (end < size && bytes[end] != '\0')
            ++end;
        size_t length = end - start;
        if (length > 0 && length <= static_cast<size_t>(INT32_MAX)) {
            const char* piece = bytes + start;
            Conversion need = MultiByteToWide(codePage, piece, static_cast<int32_t>(length), nullptr, 0);
            if (need.count > 0) {
                size_t at = out.size();
                out.resize(at + static_cast<size_t>(need.count));
                Conversion done =
                    MultiByteToWide(codePage, piece, static_cast<int32_t>(length), &out[at], need.count);
                out.resize(at + static_cast<size_t>(done.count));
            }
        }
        if (end == size) break;
        out += u'\0';
        start = end + 1;
    }
    return out;
}

void AppendUtf16Le(std::vector<uint8_t>& data, const std::u16string& text)
{
    for (char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Whether a value's line may end at s[at]: only blanks follow, or blanks and a `;` comment. A `#` there is
// not a comment.
bool EndsValue(const std::u16string& s, size_t at)
{
    at = SkipBlanks(s, at);
    return at == s.size() || s[at] == u';';
}

// A line that a hex continuation passes over: blank, or a `;` comment.
bool IsSkippedInContinuation(const std::u16string& line)
{
    size_t at = SkipBlanks(line, 0);
    return at == line.size() || line[at] == u';';
}

// A quoted text starting at s[at] == '"'. On success `at` is just past the closing quote. `\0` refuses the
// text, as the registry editor does; other unknown escapes are kept as written, so that a path typed with
// single backslashes survives.
std::optional<std::u16string> ParseQuoted(const std::u16string& s, size_t& at)
{
    std::u16string text;
    size_t i = at + 1;
    while (i < s.size()) {
        char16_t c = s[i];
        if (c == u'"') {
            at = i + 1;
            return text;
        }
        if (c == u'\\' && i + 1 < s.size()) {
            char16_t e = s[i + 1];
            switch (e) {
                case u'\\': text += u'\\'; break;
                case u'"': text += u'"'; break;
                case u'n': text += u'\n'; break;
                case u'r': text += u'\r'; break;
                case u'0': return std::nullopt;
                default:
                    text += c;
                    text += e;
                    break;
            }
            i += 2;
            continue;
        }
        text += c;
        ++i;
    }
    return std::nullopt;
}

// `dword:` data from s[at]: blanks, one to eight hex digits, then the end of the value.
std::optional<uint32_t> ParseDword(const std::u16string& s, size_t at)
{
    at = SkipBlanks(s, at);
    uint32_t number = 0;
    size_t digits = 0;
    for (; at < s.size() && HexDigit(s[at]) >= 0; ++at, ++digits) {
        number = number * 16 + static_cast<uint32_t>(HexDigit(s[at]));
    }
    if (digits == 0 || digits > 8 || !EndsValue(s, at)) return std::nullopt;
    return number;
}

// The type a hex value's prefix at s[at] names: "hex:" REG_BINARY, "hex(T):" with T one to eight hex digits.
// On success `at` is just past the colon.
std::optional<uint32_t> ParseHexType(const std::u16string& s, size_t& at)
{
    if (!StartsWith(s, at, "hex")) return std::nullopt;
    size_t i = at + 3;
    uint32_t type = kRegBinary;
    if (i < s.size() && s[i] == u'(') {
        type = 0;
        size_t digits = 0;
        for (++i; i < s.size() && HexDigit(s[i]) >= 0 && digits < 8; ++i, ++digits) {
            type = type * 16 + static_cast<uint32_t>(HexDigit(s[i]));
        }
        if (digits == 0 || i >= s.size() || s[i] != u')') return std::nullopt;
        ++i;
    }
    if (i >= s.size() || s[i] != u':') return std::nullopt;
    at = i + 1;
    return type;
}

enum class HexLine { kEnd, kContinues, kBroken };

// One line's share of a hex list, from s[at], appended to `bytes`. Bytes are one or two hex digits, each
// but the last followed directly by a comma; blanks may come before a byte and after the list, and a `;`
// comment may end the line. Where the list would take its next byte, a `\` with nothing but blanks or a
// comment after it continues the list on the next line. A continuation line starts with a byte. Anything
// else breaks the value: a `\` right after a byte, a blank before a comma, a `#`.
HexLine ParseHexLine(const std::u16string& s, size_t at, bool continuation, std::vector<uint8_t>& bytes)
{
    bool byteDue = continuation;
    for (;;) {
        at = SkipBlanks(s, at);
        if (!byteDue) {
            if (at == s.size() || s[at] == u';') return HexLine::kEnd;
            if (s[at] == u'\\') return EndsValue(s, at + 1) ? HexLine::kContinues : HexLine::kBroken;
        }
        int value = 0;
        int digits = 0;
        for (; at < s.size() && HexDigit(s[at]) >= 0 && digits < 3; ++at, ++digits) {
            value = value * 16 + HexDigit(s[at]);
        }
        if (digits == 0 || digits > 2) return HexLine::kBroken;
        bytes.push_back(static_cast<uint8_t>(value));
        if (at < s.size() && s[at] == u',') {
            ++at;
            byteDue = false;
            continue;
        }
        return EndsValue(s, at) ? HexLine::kEnd : HexLine::kBroken;
    }
}

// hex(2) and hex(7) data as the registry editor stores them: in a REGEDIT4 file they are ANSI text, stored
// as UTF-16; data that does not end in a NUL character gets one. Empty data stays empty. hex(1) data are
// not among them although the registry editor treats them alike: they are how this file holds a REG_SZ
// stored without a terminator, which the Windows registry can hold and the module must cope with.
std::vector<uint8_t> StoredStringData(std::vector<uint8_t> bytes, bool unicode)
{
    if (bytes.empty()) return bytes;
    if (!unicode) {
        const char* ansi = reinterpret_cast<const char*>(bytes.data());
        std::u16string text = Decode(kCodePageAnsi, ansi, bytes.size());
        if (text.empty() || text.back() != u'\0') text += u'\0';
        bytes.clear();
        AppendUtf16Le(bytes, text);
        return bytes;
    }
    size_t size = bytes.size();
    bool terminated = size % 2 == 0 && bytes[size - 2] == 0 && bytes[size - 1] == 0;
    if (!terminated) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

class Parser {
public:
    Parser(const std::vector<std::u16string>& lines, bool unicode) : _lines(lines), _unicode(unicode) { }

    // Parses the value line _lines[index] (continuation lines included, `index` then points at the last
    // line taken). Returns false for a line that is not a valid value line; `value` is empty for "name"=-.
    bool ParseValueLine(size_t& index, std::u16string& name, std::optional<RegValue>& value)
    {
        const std::u16string& line = _lines[index];
        size_t at = SkipBlanks(line, 0);
        if (at == line.size()) return false;
        if (line[at] == u'@') {
            name.clear();
            ++at;
        } else if (line[at] == u'"') {
            auto quoted = ParseQuoted(line, at);
            if (!quoted) return false;
            name = *quoted;
        } else {
            return false;
        }
        at = SkipBlanks(line, at);
        if (at == line.size() || line[at] != u'=') return false;
        at = SkipBlanks(line, at + 1);

        if (at < line.size() && line[at] == u'-' && EndsValue(line, at + 1)) {
            value.reset();
            return true;
        }
        RegValue v;
        if (at < line.size() && line[at] == u'"') {
            auto text = ParseQuoted(line, at);
            if (!text || !EndsValue(line, at)) return false;
            v.type = kRegSz;
            AppendUtf16Le(v.data, *text);
            AppendUtf16Le(v.data, std::u16string(1, u'\0'));
        } else if (StartsWith(line, at, "dword:")) {
            auto number = ParseDword(line, at + 6);
            if (!number) return false;
            v.type = kRegDword;
            for (int shift = 0; shift < 32; shift += 8) {
                v.data.push_back(static_cast<uint8_t>(*number >> shift));
            }
        } else if (auto type = ParseHexType(line, at)) {
            v.type = *type;
            if (!ParseHexList(index, at, v.data)) return false;
            if (v.type == kRegExpandSz || v.type == kRegMultiSz) {
                v.data = StoredStringData(std::move(v.data), _unicode);
            }
        } else {
            return false;
        }
        value = std::move(v);
        return true;
    }

private:
    // The hex list from _lines[index] at `at` on, through its continuation lines; `index` ends at the last
    // line taken. Inside a continuation blank and `;` comment lines are passed over, and the end of the
    // file ends the list with the bytes read so far. The line that breaks the value is taken with it.
    bool ParseHexList(size_t& index, size_t at, std::vector<uint8_t>& bytes)
    {
        HexLine state = ParseHexLine(_lines[index], at, false, bytes);
        while (state == HexLine::kContinues) {
            size_t next = index + 1;
            while (next < _lines.size() && IsSkippedInContinuation(_lines[next]))
                ++next;
            if (next == _lines.size()) {
                index = _lines.size() - 1;
                return true;
            }
            index = next;
            state = ParseHexLine(_lines[index], 0, true, bytes);
        }
        return state == HexLine::kEnd;
    }

    const std::vector<std::u16string>& _lines;
    bool _unicode;
};

// Where the header starts in text without a byte-order mark: blanks may come before it.
size_t HeaderStart(const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t'))
        ++at;
    return at;
}

// The file's text as UTF-16: UTF-16LE after a BOM, UTF-8 after a BOM or under the 5.00 header, the ANSI
// code page under REGEDIT4; `known` is false for any other start.
std::u16string DecodeFile(const std::string& bytes, bool& known)
{
    known = true;
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xFE) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                          (static_cast<uint8_t>(bytes[i + 1]) << 8));
        }
        return text;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return Decode(kCodePageUtf8, bytes.data() + 3, bytes.size() - 3);
    }
    const size_t header = HeaderStart(bytes);
    if (bytes.compare(header, sizeof(kHeader5) - 1, kHeader5) == 0) {
        return Decode(kCodePageUtf8, bytes.data(), bytes.size());
    }
    if (bytes.compare(header, sizeof(kHeader4) - 1, kHeader4) == 0) {
        return Decode(kCodePageAnsi, bytes.data(), bytes.size());
    }
    known = false;
    return std::u16string();
}

// The lines of `text`, which end in CR LF, LF or CR alone; the text after the last line end is a line too.
std::vector<std::u16string> SplitLines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? end + 2 : end + 1;
    }
}

}  // namespace

std::u16string RootKeyName(uint32_t root)
{
    for (const Root& r : kRoots) {
        if (r.key == root) return r.name;
    }
    return std::u16string();
}

RegFile RegFile::Parse(const std::string& bytes)
{
    RegFile file;
    bool known = false;
    std::u16string text = DecodeFile(bytes, known);
    if (!known) return file;

    std::vector<std::u16string> lines = SplitLines(text);
    // Blanks after the header are allowed although the registry editor refuses the whole file for them: a
    // stray blank there should not cost every value.
    std::u16string header = Trim(lines[0]);
    bool unicode;
    if (EqualsAscii(header, kHeader5)) {
        unicode = true;
    } else if (EqualsAscii(header, kHeader4)) {
        unicode = false;
    } else {
        return file;
    }

    Parser parser(lines, unicode);
    std::optional<std::u16string> current;  // folded path of the key the value lines belong to
    for (size_t i = 1; i < lines.size(); ++i) {
        std::u16string line = lines[i].substr(SkipBlanks(lines[i], 0));
        if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
        if (line[0] == u'[') {
            current.reset();
            size_t close = line.rfind(u']');
            if (close == std::u16string::npos) continue;
            std::u16string path = line.substr(1, close - 1);
            bool remove = !path.empty() && path[0] == u'-';
            if (remove) path.erase(0, 1);
            // "[...\Key\]" is the key itself.
            while (!path.empty() && path.back() == u'\\')
                path.pop_back();
            std::u16string root = path.substr(0, path.find(u'\\'));
            bool rootKnown = false;
            for (const Root& r : kRoots)
                rootKnown = rootKnown || Fold(root) == Fold(r.name);
            if (!rootKnown) continue;
            if (remove) {
                file.RemoveKeyTree(Fold(path));
            } else {
                current = Fold(path);
                file.AddKey(*current);
            }
            continue;
        }
        std::u16string name;
        std::optional<RegValue> value;
        if (!parser.ParseValueLine(i, name, value) || !current) continue;
        auto& values = file._keys[*current];
        if (value) {
            values[Fold(name)] = std::move(*value);
        } else {
            values.erase(Fold(name));
        }
    }
    return file;
}

void RegFile::AddKey(const std::u16string& foldedPath)
{
    _keys[foldedPath];
    for (size_t at = foldedPath.rfind(u'\\'); at != std::u16string::npos && at > 0;
         at = foldedPath.rfind(u'\\', at - 1)) {
        _keys[foldedPath.substr(0, at)];
    }
}

void RegFile::RemoveKeyTree(const std::u16string& foldedPath)
{
    std::u16string below = foldedPath + u'\\';
    for (auto it = _keys.begin(); it != _keys.end();) {
        if (it->first == foldedPath || it->first.compare(0, below.size(), below) == 0) {
            it = _keys.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// RegOpenKeyExW takes "Key\" and "Key\\" for "Key", as the registry editor's own [Key\] lines are.
std::u16string WithoutTrailingBackslashes(const std::u16string& keyPath)
{
    const size_t end = keyPath.find_last_not_of(u'\\');
    return end == std::u16string::npos ? std::u16string() : keyPath.substr(0, end + 1);
}

}  // namespace

bool RegFile::HasKey(const std::u16string& keyPath) const
{
    return _keys.count(Fold(WithoutTrailingBackslashes(keyPath))) != 0;
}

const RegValue* RegFile::FindValue(const std::u16string& keyPath, const std::u16string& valueName) const
{
    auto key = _keys.find(Fold(WithoutTrailingBackslashes(keyPath)));
    if (key == _keys.end()) return nullptr;
    auto value = key->second.find(Fold(valueName));
    return value == key->second.end() ? nullptr : &value->second;
}

}  // namespace orv::platform::posix
