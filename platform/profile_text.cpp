#include "platform/profile_text.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/codepage.h"

namespace orv::platform::ini {

bool IsBlank(char16_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x1a || c == 0x20;
}

std::u16string_view TrimLeft(std::u16string_view s)
{
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b]))
        ++b;
    return s.substr(b);
}

std::u16string_view Trim(std::u16string_view s)
{
    s = TrimLeft(s);
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1]))
        --e;
    return s.substr(0, e);
}

char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

std::u16string_view ViewToNul(std::u16string_view s)
{
    return s.substr(0, std::min(s.find(u'\0'), s.size()));
}

namespace {

constexpr uint32_t kCodePageUtf8 = 65001;

uint32_t CopyRaw(std::u16string_view text, char16_t* out, uint32_t size)
{
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.data(), n, out);
    out[n] = u'\0';
    return static_cast<uint32_t>(n);
}

// One matching pair of outer quotes, single or double, is not part of the value.
uint32_t CopyEntry(std::u16string_view value, char16_t* out, uint32_t size)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return CopyRaw(value, out, size);
}

// Only blanks proper; a default that is nothing but blanks keeps its first one.
std::u16string_view TrimDefault(std::u16string_view def)
{
    size_t e = def.size();
    while (e > 1 && def[e - 1] == u' ')
        --e;
    return def.substr(0, e);
}

// The first item whose name matches. Lookups of a value trim the names asked for; removal and listing
// compare them as given.
template <typename Item> Item* FindNamed(std::vector<Item>& items, std::u16string_view name)
{
    for (auto& item : items) {
        if (EqualsNoCase(item.name, name)) return &item;
    }
    return nullptr;
}

template <typename Item> const Item* FindNamed(const std::vector<Item>& items, std::u16string_view name)
{
    for (const auto& item : items) {
        if (EqualsNoCase(item.name, name)) return &item;
    }
    return nullptr;
}

// The first matching key decides, also when it has no value.
const std::u16string* FindValue(const Document& doc, const char16_t* section, const char16_t* key)
{
    const Section* s = FindNamed(doc.sections, Trim(section));
    if (s == nullptr) return nullptr;
    const Entry* e = FindNamed(s->entries, Trim(key));
    return (e != nullptr && e->value) ? &*e->value : nullptr;
}

// A cut list ends in two NULs and reports size - 2.
uint32_t ListKeys(const Document& doc, std::u16string_view section, char16_t* out, uint32_t size)
{
    if (size < 3) {
        out[0] = u'\0';
        if (size > 1) out[1] = u'\0';
        return 0;
    }
    const Section* s = FindNamed(doc.sections, section);
    if (s == nullptr) {
        out[0] = out[1] = u'\0';
        return 0;
    }
    uint32_t left = size;
    size_t pos = 0;
    for (const auto& e : s->entries) {
        if (left <= 2) break;
        // An empty name would end the list, hiding every key after it.
        if (!e.value || e.name.empty() || e.name.front() == u';') continue;
        const size_t n = std::min<size_t>(e.name.size(), left - 2);
        std::copy_n(e.name.data(), n, out + pos);
        out[pos + n] = u'\0';
        left -= static_cast<uint32_t>(n + 1);
        pos += n + 1;
        if (left < 2) break;
    }
    out[pos] = u'\0';
    if (left <= 1) {
        out[pos - 1] = u'\0';
        return size - 2;
    }
    return size - left;
}

uint32_t ListSections(const Document& doc, char16_t* out, uint32_t size)
{
    if (size < 3) {
        out[0] = u'\0';
        if (size > 1) out[1] = u'\0';
        return 0;
    }
    uint32_t left = size - 1;
    size_t pos = 0;
    for (const auto& s : doc.sections) {
        if (s.name.empty()) continue;
        const size_t need = s.name.size() + 1;
        if (need >= left) {
            std::copy_n(s.name.data(), left - 1, out + pos);
            pos += left - 1;
            out[pos++] = u'\0';
            out[pos] = u'\0';
            return size - 2;
        }
        std::copy_n(s.name.data(), s.name.size(), out + pos);
        pos += s.name.size();
        out[pos++] = u'\0';
        left -= static_cast<uint32_t>(need);
    }
    out[pos] = u'\0';
    return static_cast<uint32_t>(pos);
}

// The first section has no header to remove: only its lines go.
bool DeleteSection(Document& doc, std::u16string_view name)
{
    for (auto it = doc.sections.begin(); it != doc.sections.end(); ++it) {
        if (!EqualsNoCase(it->name, name)) continue;
        if (it == doc.sections.begin()) {
            if (it->entries.empty()) return false;
            it->entries.clear();
        } else {
            doc.sections.erase(it);
        }
        return true;
    }
    return false;
}

// Every section of that name is searched, also copies after the first.
bool DeleteKey(Document& doc, std::u16string_view section, std::u16string_view key)
{
    for (auto& s : doc.sections) {
        if (!EqualsNoCase(s.name, section)) continue;
        for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
            if (EqualsNoCase(it->name, key)) {
                s.entries.erase(it);
                return true;
            }
        }
    }
    return false;
}

// New names keep their trailing blanks until the next parse; the value loses its leading ones.
bool SetValue(Document& doc, std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    Entry* entry = nullptr;
    if (Section* s = FindNamed(doc.sections, Trim(section))) {
        entry = FindNamed(s->entries, Trim(key));
        if (entry == nullptr) {
            s->entries.push_back(Entry{std::u16string(TrimLeft(key)), std::nullopt, std::nullopt});
            entry = &s->entries.back();
        }
    } else {
        doc.sections.push_back(Section{std::u16string(TrimLeft(section)), {}, std::nullopt});
        doc.sections.back().entries.push_back(
            Entry{std::u16string(TrimLeft(key)), std::nullopt, std::nullopt});
        entry = &doc.sections.back().entries.back();
    }
    value = TrimLeft(value);
    if (entry->value && *entry->value == value) return false;
    entry->value = std::u16string(value);
    entry->line.reset();
    return true;
}

std::optional<std::u16string> DecodeCodePage(std::string_view bytes, uint32_t codePage)
{
    if (bytes.empty()) return std::u16string();
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    const auto length = static_cast<int32_t>(bytes.size());
    const Conversion measured = MultiByteToWide(codePage, bytes.data(), length, nullptr, 0);
    if (measured.count <= 0) return std::nullopt;
    // Not a string of NULs to overwrite: filling one costs as much as the conversion itself.
    const std::unique_ptr<char16_t[]> units(new char16_t[static_cast<size_t>(measured.count)]);
    const Conversion done = MultiByteToWide(codePage, bytes.data(), length, units.get(), measured.count);
    if (done.count <= 0) return std::nullopt;
    return std::u16string(units.get(), static_cast<size_t>(done.count));
}

std::optional<std::string> EncodeCodePage(std::u16string_view text, uint32_t codePage)
{
    if (text.empty()) return std::string();
    if (text.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    const auto length = static_cast<int32_t>(text.size());
    const Conversion measured = WideToMultiByte(codePage, text.data(), length, nullptr, 0);
    if (measured.count <= 0) return std::nullopt;
    std::string bytes(static_cast<size_t>(measured.count), '\0');
    const Conversion done = WideToMultiByte(codePage, text.data(), length, bytes.data(), measured.count);
    if (done.count <= 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(done.count));
    return bytes;
}

// An odd last byte is not part of the text.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
        const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    }
    return text;
}

std::string EncodeUtf16(std::u16string_view text, bool bigEndian)
{
    std::string bytes;
    bytes.reserve(2 + 2 * text.size());
    auto put = [&](char16_t c) {
        const char hi = static_cast<char>(c >> 8);
        const char lo = static_cast<char>(c & 0xFF);
        if (bigEndian) {
            bytes += hi;
            bytes += lo;
        } else {
            bytes += lo;
            bytes += hi;
        }
    };
    put(u'\xFEFF');
    for (char16_t c : text)
        put(c);
    return bytes;
}

// A line of the text as Parse keeps it: a header (`name` only) or an entry, names and value already
// cut at a NUL. The views point into the text.
struct Line {
    bool header = false;
    std::u16string_view name;
    std::optional<std::u16string_view> value;
    std::u16string_view text;  // the whole line, trimmed
};

// Calls `visit(line)` for every line Parse keeps, in order, until it returns false. Parse and the
// lookup of a single value both read the text through this, so that they cannot disagree.
template <typename Visit> void ForEachLine(std::u16string_view text, Visit&& visit)
{
    // Whether the section so far ends in an entry with an empty name.
    bool previousEmpty = false;
    size_t next = 0;
    while (next < text.size()) {
        const size_t start = next;
        while (next < text.size() && text[next] != u'\n' && text[next] != u'\r')
            ++next;
        std::u16string_view raw = Trim(text.substr(start, next - start));
        while (next < text.size() && (text[next] == u'\n' || text[next] == u'\r'))
            ++next;
        if (raw.empty()) continue;

        Line line;
        line.text = raw;
        if (raw.front() == u'[') {
            const size_t close = raw.rfind(u']');
            if (close != std::u16string_view::npos && close > 0) {
                line.header = true;
                line.name = ViewToNul(Trim(raw.substr(1, close - 1)));
                previousEmpty = false;
                if (!visit(line)) return;
                continue;
            }
        }

        std::u16string_view name = raw;
        const size_t eq = raw.find(u'=');
        if (eq != std::u16string_view::npos) {
            name = Trim(raw.substr(0, eq));
            line.value = ViewToNul(TrimLeft(raw.substr(eq + 1)));
        }
        // A run of lines with empty names keeps only its first (Wine's reader does the same); this
        // line's name counts before its cut at a NUL, the previous one's after it.
        if (name.empty() && previousEmpty) continue;
        line.name = ViewToNul(name);
        previousEmpty = line.name.empty();
        if (!visit(line)) return;
    }
}

// FindValue on Parse(text) without building the document: the first section matching the trimmed
// `section`, and in it only the first entry matching the trimmed `key`.
std::optional<std::u16string_view> FindValueInText(std::u16string_view text, const char16_t* section,
                                                   const char16_t* key)
{
    const std::u16string_view wantSection = Trim(section);
    const std::u16string_view wantKey = Trim(key);
    std::optional<std::u16string_view> found;
    // The nameless section before the first header comes first.
    bool inSection = wantSection.empty();
    ForEachLine(text, [&](const Line& line) {
        if (line.header) {
            if (inSection) return false;
            inSection = EqualsNoCase(line.name, wantSection);
            return true;
        }
        if (!inSection || !EqualsNoCase(line.name, wantKey)) return true;
        found = line.value;
        return false;
    });
    return found;
}

}  // namespace

Encoding EncodingOfMark(std::string_view bytes)
{
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF")) return Encoding::kUtf8;
    if (starts("\xFF\xFE")) return Encoding::kUtf16Le;
    if (starts("\xFE\xFF")) return Encoding::kUtf16Be;
    return Encoding::kAnsi;
}

Document Parse(std::u16string_view text)
{
    Document doc;
    doc.sections.push_back(Section{});
    ForEachLine(text, [&](const Line& line) {
        // Written back without the NUL and what follows it, the line could read otherwise: "k \0x=1"
        // would become "k =1", which a lookup of "k" finds.
        std::optional<std::u16string> kept;
        if (line.text.find(u'\0') != std::u16string_view::npos) kept = std::u16string(line.text);
        if (line.header) {
            doc.sections.push_back(Section{std::u16string(line.name), {}, std::move(kept)});
        } else {
            Entry entry{std::u16string(line.name), std::nullopt, std::move(kept)};
            if (line.value) entry.value = std::u16string(*line.value);
            doc.sections.back().entries.push_back(std::move(entry));
        }
        return true;
    });
    return doc;
}

std::u16string Serialize(const Document& doc)
{
    size_t length = 0;
    for (const auto& s : doc.sections) {
        length += (s.line ? s.line->size() : s.name.size() + 2) + 2;
        for (const auto& e : s.entries) {
            length += (e.line ? e.line->size() : e.name.size() + (e.value ? e.value->size() + 1 : 0)) + 2;
        }
    }
    std::u16string text;
    text.reserve(length);
    for (const auto& s : doc.sections) {
        // A nameless header after the first section is written too: without it its lines would join
        // the section before.
        if (&s != &doc.sections.front()) {
            if (s.line) {
                text += *s.line;
            } else {
                text += u'[';
                text += s.name;
                text += u']';
            }
            text += u"\r\n";
        }
        for (const auto& e : s.entries) {
            if (e.line) {
                text += *e.line;
            } else {
                text += e.name;
                if (e.value) {
                    text += u'=';
                    text += *e.value;
                }
            }
            text += u"\r\n";
        }
    }
    return text;
}

uint32_t GetString(const Document* doc, const char16_t* section, const char16_t* key, const char16_t* def,
                   char16_t* out, uint32_t size)
{
    if (out == nullptr || size == 0) return 0;
    std::u16string_view fallback = def != nullptr ? def : u"";
    static const Document kEmpty{};
    if (section == nullptr) return ListSections(doc != nullptr ? *doc : kEmpty, out, size);
    if (key == nullptr) {
        const uint32_t n = ListKeys(doc != nullptr ? *doc : kEmpty, section, out, size);
        return out[0] != u'\0' ? n : CopyEntry(fallback, out, size);
    }
    fallback = TrimDefault(fallback);
    // A file that cannot be opened gives the default as it is, quotes and all.
    if (doc == nullptr) return CopyRaw(fallback, out, size);
    const std::u16string* value = FindValue(*doc, section, key);
    return CopyEntry(value != nullptr ? std::u16string_view(*value) : fallback, out, size);
}

uint32_t GetStringInText(std::u16string_view text, const char16_t* section, const char16_t* key,
                         const char16_t* def, char16_t* out, uint32_t size)
{
    if (out == nullptr || size == 0) return 0;
    if (section == nullptr || key == nullptr) {
        const Document doc = Parse(text);
        return GetString(&doc, section, key, def, out, size);
    }
    const std::u16string_view fallback = TrimDefault(def != nullptr ? def : u"");
    const std::optional<std::u16string_view> value = FindValueInText(text, section, key);
    return CopyEntry(value ? *value : fallback, out, size);
}

bool Write(Document& doc, const char16_t* section, const char16_t* key, const char16_t* value)
{
    if (key == nullptr) return DeleteSection(doc, section);
    if (value == nullptr) return DeleteKey(doc, section, key);
    return SetValue(doc, section, key, value);
}

bool HasLineBreak(const char16_t* text)
{
    for (; *text != u'\0'; ++text) {
        if (*text == u'\r' || *text == u'\n') return true;
    }
    return false;
}

std::optional<DecodedText> Decode(std::string_view bytes, uint32_t ansiCodePage)
{
    DecodedText decoded;
    decoded.encoding = EncodingOfMark(bytes);
    switch (decoded.encoding) {
        case Encoding::kUtf8: {
            auto text = DecodeCodePage(bytes.substr(3), kCodePageUtf8);
            if (!text) return std::nullopt;
            decoded.text = std::move(*text);
            break;
        }
        case Encoding::kUtf16Le: decoded.text = DecodeUtf16(bytes.substr(2), false); break;
        case Encoding::kUtf16Be: decoded.text = DecodeUtf16(bytes.substr(2), true); break;
        case Encoding::kAnsi: {
            auto text = DecodeCodePage(bytes, ansiCodePage);
            if (!text) return std::nullopt;
            decoded.text = std::move(*text);
            break;
        }
    }
    return decoded;
}

std::optional<std::string> Encode(std::u16string_view text, Encoding encoding, uint32_t ansiCodePage)
{
    switch (encoding) {
        case Encoding::kUtf8: {
            auto bytes = EncodeCodePage(text, kCodePageUtf8);
            if (!bytes) return std::nullopt;
            return "\xEF\xBB\xBF" + *bytes;
        }
        case Encoding::kUtf16Le: return EncodeUtf16(text, false);
        case Encoding::kUtf16Be: return EncodeUtf16(text, true);
        case Encoding::kAnsi: break;
    }
    auto bytes = EncodeCodePage(text, ansiCodePage);
    // Text after blank lines, once they are gone, may start with the bytes of a mark: in code page 936
    // "\xEF\xBB" and "\xBF[" are two characters, in 65001 "\xEF\xBB\xBF" is U+FEFF.
    if (bytes && EncodingOfMark(*bytes) != Encoding::kAnsi) bytes->insert(0, "\r\n");
    return bytes;
}

std::optional<Edited> EditFile(const std::string* bytes, const char16_t* section, const char16_t* key,
                               const char16_t* value, uint32_t ansiCodePage)
{
    std::optional<DecodedText> decoded = DecodedText{};
    if (bytes != nullptr) decoded = Decode(*bytes, ansiCodePage);
    if (!decoded) return std::nullopt;
    Document doc = Parse(decoded->text);
    Edited edited;
    if (!Write(doc, section, key, value)) return edited;
    std::optional<std::string> encoded = Encode(Serialize(doc), decoded->encoding, ansiCodePage);
    if (!encoded) return std::nullopt;
    edited.changed = true;
    edited.bytes = std::move(*encoded);
    return edited;
}

}  // namespace orv::platform::ini
