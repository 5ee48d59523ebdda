// The registry as a .reg text file: the parsed form the POSIX registry backend answers queries from. It
// reads a file as the system's registry editor imports it, the files that people edit by hand included.
//
// Header: "REGEDIT4" (text in the ANSI code page; hex(2) and hex(7) data are ANSI strings, stored as
// UTF-16 as the registry editor imports them) or "Windows Registry Editor Version 5.00" (UTF-16LE with
// a BOM, as the registry editor exports it, or UTF-8; hex data are the stored bytes), alone on the first
// line but for blanks. Lines end in CR LF, LF or CR. Then [key] lines whose first component is a root
// key's full name (a trailing `\` is dropped; text after the last `]` is ignored), value lines @=... (the
// default value) or "name"=..., with data "text" (escapes \\ \" \n \r; \0 refuses the value; any other
// escape is kept as written), dword: with blanks and one to eight hex digits, hex:bytes (REG_BINARY) or
// hex(T):bytes, the prefixes in lower case. Bytes are one or two hex digits, each but the last directly
// followed by a comma; after a comma (or the prefix) a `\` continues the list on the next line, where
// blank and `;` comment lines are passed over and the end of the file ends the list. hex(2) and hex(7)
// data that do not end in a NUL character get one; hex(1) data are stored as written (a REG_SZ without
// a terminator can be written so). [-key] removes the key with its sub-keys, "name"=- a value. A value
// may be followed by a `;` comment; comment lines start with `;` or `#`. A line that does not parse is
// skipped (a `\` anywhere else than after a comma breaks only its own value, a line that breaks a
// continuation goes with it); later values replace earlier ones; a key exists when it or one of its
// sub-keys has a [key] line.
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
    // "HKEY_LOCAL_MACHINE\SOFTWARE\Vendor"; the root name alone is the root key. Backslashes at its end
    // are left out, as RegOpenKeyExW leaves them.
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
