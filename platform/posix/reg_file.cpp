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
    {0x80000000u, u"HKEY_CLASSES_ROOT"},  {0x80000001u, u"HKEY_CURRENT_USER"},
    {0x80000002u, u"HKEY_LOCAL_MACHINE"}, {0x80000003u, u"HKEY_USERS"},
    {0x80000004u, u"HKEY_PERFORMANCE_DATA"}, {0x80000005u, u"HKEY_CURRENT_CONFIG"},
    {0x80000006u, u"HKEY_DYN_DATA"},
};

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string Fold(std::u16string text) {
    for (char16_t& c : text) c = FoldAscii(c);
    return text;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string TrimLeft(const std::u16string& s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

std::u16string TrimRight(std::u16string s) {
    while (!s.empty() && IsBlank(s.back())) s.pop_back();
    return s;
}

bool StartsWithNoCase(const std::u16string& s, size_t at, const char* prefix) {
    for (size_t i = 0; prefix[i] != '\0'; ++i) {
        if (at + i >= s.size() || FoldAscii(s[at + i]) != FoldAscii(static_cast<char16_t>(prefix[i]))) return false;
    }
    return true;
}

bool EqualsAscii(const std::u16string& s, const char* text) {
    size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (i >= s.size() || s[i] != static_cast<char16_t>(text[i])) return false;
    }
    return i == s.size();
}

// `bytes` in `codePage` to UTF-16 through the project's code-page conversion; NUL bytes are kept as
// NUL units (each piece between them is converted on its own).
std::u16string Decode(uint32_t codePage, const char* bytes, size_t size) {
    std::u16string out;
    size_t start = 0;
    while (start <= size) {
        size_t end = start;
        while (end < size && bytes[end] != '\0') ++end;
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

void AppendUtf16Le(std::vector<uint8_t>& data, const std::u16string& text) {
    for (char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool RestIsBlank(const std::u16string& s, size_t at) {
    for (size_t i = at; i < s.size(); ++i) {
        if (!IsBlank(s[i])) return false;
    }
    return true;
}

// A quoted text starting at s[at] == '"'. On success `at` is just past the closing quote.
std::optional<std::u16string> ParseQuoted(const std::u16string& s, size_t& at) {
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
                case u'0': text += u'\0'; break;
                default: text += c; text += e; break;
            }
            i += 2;
            continue;
        }
        text += c;
        ++i;
    }
    return std::nullopt;
}

// Comma-separated bytes of one or two hex digits; blanks around them are allowed, and so is a final comma.
std::optional<std::vector<uint8_t>> ParseHexList(const std::u16string& s) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && IsBlank(s[i])) ++i;
    };
    skipBlanks();
    while (i < s.size()) {
        int value = 0;
        int digits = 0;
        while (i < s.size() && HexDigit(s[i]) >= 0 && digits < 3) {
            value = value * 16 + HexDigit(s[i]);
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 2) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(value));
        skipBlanks();
        if (i == s.size()) break;
        if (s[i] != u',') return std::nullopt;
        ++i;
        skipBlanks();
    }
    return bytes;
}

class Parser {
public:
    Parser(const std::vector<std::u16string>& lines, bool unicode) : _lines(lines), _unicode(unicode) {}

    // Parses the value line _lines[index] (continuation lines included, `index` then points at the last
    // one). Returns false for a line that is not a valid value line.
    bool ParseValueLine(size_t& index, std::u16string& name, std::optional<RegValue>& value) {
        const std::u16string line = TrimLeft(_lines[index]);
        size_t at = 0;
        if (line.empty()) return false;
        if (line[0] == u'@') {
            name.clear();
            at = 1;
        } else if (line[0] == u'"') {
            auto quoted = ParseQuoted(line, at);
            if (!quoted) return false;
            name = *quoted;
        } else {
            return false;
        }
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at >= line.size() || line[at] != u'=') return false;
        ++at;
        while (at < line.size() && IsBlank(line[at])) ++at;

        if (at < line.size() && line[at] == u'-' && RestIsBlank(line, at + 1)) {
            value.reset();
            return true;
        }
        RegValue v;
        if (at < line.size() && line[at] == u'"') {
            auto text = ParseQuoted(line, at);
            if (!text || !RestIsBlank(line, at)) return false;
            v.type = kRegSz;
            AppendUtf16Le(v.data, *text);
            AppendUtf16Le(v.data, std::u16string(1, u'\0'));
        } else if (StartsWithNoCase(line, at, "dword:")) {
            std::u16string digits = TrimRight(line.substr(at + 6));
            if (digits.empty() || digits.size() > 8) return false;
            uint32_t number = 0;
            for (char16_t c : digits) {
                int d = HexDigit(c);
                if (d < 0) return false;
                number = number * 16 + static_cast<uint32_t>(d);
            }
            v.type = kRegDword;
            for (int shift = 0; shift < 32; shift += 8) v.data.push_back(static_cast<uint8_t>(number >> shift));
        } else if (StartsWithNoCase(line, at, "hex")) {
            at += 3;
            if (at < line.size() && line[at] == u':') {
                v.type = kRegBinary;
                ++at;
            } else if (at < line.size() && line[at] == u'(') {
                ++at;
                uint32_t type = 0;
                size_t digits = 0;
                while (at < line.size() && HexDigit(line[at]) >= 0 && digits < 8) {
                    type = type * 16 + static_cast<uint32_t>(HexDigit(line[at]));
                    ++at;
                    ++digits;
                }
                if (digits == 0 || at + 1 >= line.size() || line[at] != u')' || line[at + 1] != u':') return false;
                v.type = type;
                at += 2;
            } else {
                return false;
            }
            std::u16string list = TrimRight(line.substr(at));
            while (!list.empty() && list.back() == u'\\' && index + 1 < _lines.size()) {
                list.pop_back();
                list += TrimRight(TrimLeft(_lines[++index]));
            }
            auto bytes = ParseHexList(list);
            if (!bytes) return false;
            if (!_unicode && (v.type == kRegExpandSz || v.type == kRegMultiSz)) {
                AppendUtf16Le(v.data, Decode(kCodePageAnsi, reinterpret_cast<const char*>(bytes->data()),
                                             bytes->size()));
            } else {
                v.data = std::move(*bytes);
            }
        } else {
            return false;
        }
        value = std::move(v);
        return true;
    }

private:
    const std::vector<std::u16string>& _lines;
    bool _unicode;
};

// The file's text as UTF-16: UTF-16LE after a BOM, UTF-8 after a BOM or under the 5.00 header, else the
// ANSI code page (REGEDIT4).
std::u16string DecodeFile(const std::string& bytes, bool& known) {
    known = true;
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        }
        return text;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return Decode(kCodePageUtf8, bytes.data() + 3, bytes.size() - 3);
    }
    if (bytes.compare(0, sizeof(kHeader5) - 1, kHeader5) == 0) return Decode(kCodePageUtf8, bytes.data(), bytes.size());
    if (bytes.compare(0, sizeof(kHeader4) - 1, kHeader4) == 0) {
        return Decode(kCodePageAnsi, bytes.data(), bytes.size());
    }
    known = false;
    return std::u16string();
}

}  // namespace

std::u16string RootKeyName(uint32_t root) {
    for (const Root& r : kRoots) {
        if (r.key == root) return r.name;
    }
    return std::u16string();
}

RegFile RegFile::Parse(const std::string& bytes) {
    RegFile file;
    bool known = false;
    std::u16string text = DecodeFile(bytes, known);
    if (!known) return file;

    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.empty()) return file;
    std::u16string header = TrimRight(lines[0]);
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
        std::u16string line = TrimLeft(lines[i]);
        if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
        if (line[0] == u'[') {
            current.reset();
            size_t close = line.rfind(u']');
            if (close == std::u16string::npos) continue;
            std::u16string path = line.substr(1, close - 1);
            bool remove = !path.empty() && path[0] == u'-';
            if (remove) path.erase(0, 1);
            std::u16string root = path.substr(0, path.find(u'\\'));
            bool rootKnown = false;
            for (const Root& r : kRoots) rootKnown = rootKnown || Fold(root) == Fold(r.name);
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

void RegFile::AddKey(const std::u16string& foldedPath) {
    _keys[foldedPath];
    for (size_t at = foldedPath.rfind(u'\\'); at != std::u16string::npos && at > 0;
         at = foldedPath.rfind(u'\\', at - 1)) {
        _keys[foldedPath.substr(0, at)];
    }
}

void RegFile::RemoveKeyTree(const std::u16string& foldedPath) {
    std::u16string below = foldedPath + u'\\';
    for (auto it = _keys.begin(); it != _keys.end();) {
        if (it->first == foldedPath || it->first.compare(0, below.size(), below) == 0) {
            it = _keys.erase(it);
        } else {
            ++it;
        }
    }
}

bool RegFile::HasKey(const std::u16string& keyPath) const { return _keys.count(Fold(keyPath)) != 0; }

const RegValue* RegFile::FindValue(const std::u16string& keyPath, const std::u16string& valueName) const {
    auto key = _keys.find(Fold(keyPath));
    if (key == _keys.end()) return nullptr;
    auto value = key->second.find(Fold(valueName));
    return value == key->second.end() ? nullptr : &value->second;
}

}  // namespace orv::platform::posix
