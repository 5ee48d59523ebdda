// The registry as a .reg text file: the parsed form the POSIX registry backend answers queries from.
//
// Accepted: the header "REGEDIT4" (text in the ANSI code page; hex(2): and hex(7): data are ANSI
// single-byte strings, turned into UTF-16 as regedit imports them) or "Windows Registry Editor Version
// 5.00" (UTF-16LE with a BOM, as regedit exports it, or UTF-8; hex data are the stored bytes). Lines end
// in CRLF or LF. Then [key] lines whose first component is a root key's full name, value lines
// @=... (the default value) or "name"=..., with data "text" (escapes \\ \" \n \r \0; any other escape is
// kept as written), dword:XXXXXXXX, hex:bytes (REG_BINARY) or hex(T):bytes, where a hex list continues
// on the next line after a trailing `\`. [-key] removes the key with its sub-keys, "name"=- a value.
// Comment lines start with `;` or `#`. A line that does not parse is skipped; later values replace
// earlier ones; a key exists when it or one of its sub-keys has a [key] line.
//
// Key and value names match without regard to ASCII case; other letters match exactly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orv::platform::posix {

struct RegValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;  // the stored bytes; a "text" value ends in a UTF-16 NUL
};

class RegFile {
public:
    // A text without one of the two headers holds no keys. Throws std::bad_alloc only.
    static RegFile Parse(const std::string& bytes);

    // `keyPath`: the root key's full name, then `\` and the sub-key path, e.g.
    // "HKEY_LOCAL_MACHINE\SOFTWARE\Vendor"; the root name alone is the root key.
    bool HasKey(const std::u16string& keyPath) const;
    // Null when the key or the value is missing. An empty name is the default value.
    const RegValue* FindValue(const std::u16string& keyPath, const std::u16string& valueName) const;

private:
    void AddKey(const std::u16string& foldedPath);
    void RemoveKeyTree(const std::u16string& foldedPath);

    // Folded key path -> folded value name -> value.
    std::map<std::u16string, std::map<std::u16string, RegValue>> _keys;
};

// The full root key name for a predefined root key handle value; empty for any other value.
std::u16string RootKeyName(uint32_t root);

}  // namespace orv::platform::posix
