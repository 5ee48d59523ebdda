// The text side of the POSIX profile functions: parsing, looking up, editing and writing INI text the
// way Wine's kernel32 does, and the file's bytes to and from text. No I/O; compiled on both builds so
// that the same tests run everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::platform::ini {

// A line of a section: `name=value`, or a line without "=" (a comment, a bare word): no value.
struct Entry {
    std::u16string name;
    std::optional<std::u16string> value;
};

struct Section {
    std::u16string name;
    std::vector<Entry> entries;
};

// Sections in file order. The first is always the nameless one holding the lines before the first
// header; it is written without a header.
struct Document {
    std::vector<Section> sections;
};

// Lines end at any run of CR and LF; blank lines are dropped and blanks (tab to CR, ^Z, space) trimmed.
// A header is a line starting with "[" that holds a "]": the name runs to the last "]" and is trimmed.
// Other lines split at the first "=" into a trimmed name and value. Text after a NUL in a name or a
// value is dropped, as the C strings of Windows drop it.
Document Parse(std::u16string_view text);

// Every section as "[name]\r\n" (the nameless one without a header), every entry as "name=value\r\n"
// or "name\r\n".
std::u16string Serialize(const Document& doc);

// GetPrivateProfileStringW on a file whose contents are `doc`, or on a file that could not be opened
// at all (`doc` null: the path is not reachable, or not a readable file). A missing file is an empty
// document. Same contract as ReadIniString.
uint32_t GetString(const Document* doc, const char16_t* section, const char16_t* key, const char16_t* def,
                   char16_t* out, uint32_t size);

// GetString(&Parse(text), ...), the same results; a single value is looked up without building the
// document, stopping at the end of the section that holds it.
uint32_t GetStringInText(std::u16string_view text, const char16_t* section, const char16_t* key,
                         const char16_t* def, char16_t* out, uint32_t size);

// WritePrivateProfileStringW on `doc` (`section` not null). True when `doc` changed; false when the
// call leaves it as it is (a value already equal, a key or section to remove that is not there).
bool Write(Document& doc, const char16_t* section, const char16_t* key, const char16_t* value);

// True when `text` (not null) holds a CR or an LF.
bool HasLineBreak(const char16_t* text);

enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

struct DecodedText {
    Encoding encoding = Encoding::kAnsi;
    std::u16string text;
};

// A UTF-16 byte-order mark (FF FE or FE FF) or the UTF-8 one selects that encoding and is dropped;
// anything else is text in `ansiCodePage`, decoded as MultiByteToWideChar decodes it. nullopt when the
// bytes cannot be decoded (an unknown code page, a size beyond 2 GiB).
std::optional<DecodedText> Decode(std::string_view bytes, uint32_t ansiCodePage);

// The bytes of a file holding `text` in `encoding`, with its byte-order mark. nullopt when the text
// cannot be converted.
std::optional<std::string> Encode(std::u16string_view text, Encoding encoding, uint32_t ansiCodePage);

}  // namespace orv::platform::ini
