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

// The profile functions' reading of names and values: blanks are tab to CR, ^Z and space; names compare
// with only the ASCII letters folded; a name or value ends at a NUL.
bool IsBlank(char16_t c);
std::u16string_view TrimLeft(std::u16string_view s);
std::u16string_view Trim(std::u16string_view s);
char16_t FoldAscii(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string_view ViewToNul(std::u16string_view s);

// A line of a section: `name=value`, or a line without "=" (a comment, a bare word): no value.
struct Entry {
    std::u16string name;
    std::optional<std::u16string> value;
    // The line as read (trimmed) when it holds a NUL; written back instead of `name` and `value` until
    // the value changes.
    std::optional<std::u16string> line;
};

struct Section {
    std::u16string name;
    std::vector<Entry> entries;
    // The header line as read (trimmed) when it holds a NUL; written back instead of "[name]".
    std::optional<std::u16string> line;
};

// Sections in file order. The first is always the nameless one holding the lines before the first
// header; it is written without a header, and it is what the section name "" finds.
struct Document {
    std::vector<Section> sections;
};

// Lines end at any run of CR and LF; blank lines are dropped and blanks (tab to CR, ^Z, space) trimmed.
// A header is a line starting with "[" that holds a "]": the name runs to the last "]" and is trimmed.
// Other lines split at the first "=" into a trimmed name and value. Text after a NUL in a name or a
// value is dropped, as the C strings of Windows drop it; such a line keeps its text in `line`.
Document Parse(std::u16string_view text);

// Every section but the first as "[name]\r\n", a nameless one too ("[]"), every entry as
// "name=value\r\n" or "name\r\n"; a kept `line` as it was read. Parse gives back the same reads of
// the result as of the text it came from: blank lines and blanks around names and values go, but no
// line moves to another section and no name or value changes.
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
// Removing the section "" empties the first section, which stays.
bool Write(Document& doc, const char16_t* section, const char16_t* key, const char16_t* value);

// True when `text` (not null) holds a CR or an LF.
bool HasLineBreak(const char16_t* text);

enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

struct DecodedText {
    Encoding encoding = Encoding::kAnsi;
    std::u16string text;
};

// The encoding a file's leading byte-order mark selects (FF FE, FE FF, EF BB BF); kAnsi when there is none.
Encoding EncodingOfMark(std::string_view bytes);

// A UTF-16 byte-order mark (FF FE or FE FF) or the UTF-8 one selects that encoding and is dropped;
// anything else is text in `ansiCodePage`, decoded as MultiByteToWideChar decodes it. nullopt when the
// bytes cannot be decoded (an unknown code page, a size beyond 2 GiB).
std::optional<DecodedText> Decode(std::string_view bytes, uint32_t ansiCodePage);

// The bytes of a file holding `text` in `encoding`, with its byte-order mark. Text in the ANSI code
// page whose first bytes would be taken for a byte-order mark gets a blank line in front, so that
// Decode gives the same text back. nullopt when the text cannot be converted.
std::optional<std::string> Encode(std::u16string_view text, Encoding encoding, uint32_t ansiCodePage);

struct Edited {
    bool changed = false;  // false: the call leaves the file as it is, and nothing need be written
    std::string bytes;  // the new contents when `changed`
};

// WritePrivateProfileStringW on a file holding `bytes` (null: no file yet, written in the ANSI code
// page once there is something in it), text in `ansiCodePage` unless a byte-order mark says
// otherwise: the file rewritten whole, normalised as Wine does. nullopt when the bytes cannot be
// decoded or the result cannot be encoded. `section` not null; names and values are not checked for
// line breaks here.
std::optional<Edited> EditFile(const std::string* bytes, const char16_t* section, const char16_t* key,
                               const char16_t* value, uint32_t ansiCodePage);

}  // namespace orv::platform::ini
