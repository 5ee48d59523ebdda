// Private profile (INI) files with the semantics of GetPrivateProfileStringW and
// WritePrivateProfileStringW. The Win32 backend calls those functions; the POSIX backend implements
// them, as Wine does, on a file kept in the ANSI code page (AnsiCodePage()), or in UTF-16 or UTF-8 when
// the file already starts with that byte-order mark.
//
// `file` is a full Windows-style path (a bare file name would be looked up in the Windows directory on
// Windows, in the working directory on POSIX). Section and key names match without regard to the case
// of the ASCII letters only; the first matching section and the first matching key win. Reading and
// setting a value ignore blanks around the names asked for, removal compares them as given. Names and
// values outside the ANSI code page are stored best-fitted or as "?", so such a name may not be found
// again under its original spelling.
//
// Neither function throws: every failure, memory included, is a false or default result.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"

namespace orv::platform {

// GetPrivateProfileStringW. Copies into `out` (capacity `size` UTF-16 units, terminator included)
//   - with `key`: the value of `key` in `section`, one pair of outer quotes removed; when either is
//     missing (or the file is), `def` (null means empty) without its trailing blanks, quotes removed;
//   - with `key` null: the names of the keys of `section` that have a value, each NUL-terminated, then
//     one more NUL (POSIX: a key with an empty name is left out, where Wine lets it end the list);
//   - with `section` null: the names of all sections in the same form.
// A single text longer than `size` - 1 is cut to `size` - 1 units. Returns the units copied, the
// terminating NUL not counted (a cut list returns `size` - 2). With `out` null or `size` 0 nothing is
// written and the result is 0. The file is read afresh on every call; nothing is cached.
uint32_t ReadIniString(const std::u16string& file, const char16_t* section, const char16_t* key,
                       const char16_t* def, char16_t* out, uint32_t size);

// WritePrivateProfileStringW:
//   - `key` and `value` set: sets the value, adding the key at the end of its section and the section
//     at the end of the file when they are missing; the existing spellings of names are kept;
//   - `value` null: removes the key;
//   - `key` null: removes the section with all its lines.
// POSIX, as Wine: the section "" is the lines before the first header, for reading and writing alike.
// A missing file is created (in the ANSI code page) when there is something to write; removing from a
// missing file creates nothing and succeeds. Fails when the directory does not exist, the file is
// read-only or cannot be written, or `section` is null.
//
// Refuses (false, nothing written) a section, key or value holding a CR or an LF: Windows would write
// it raw and so create or change other lines of the file. The check is made on both backends, before
// the file is touched. Every failure says why through `error` (os_error.h): a null section or a line
// break EINVAL / ERROR_INVALID_PARAMETER, a read-only file EACCES / what Windows reports.
//
// POSIX: the file is rewritten whole, normalised as Wine does (blank lines dropped, blanks around names
// and values removed, CRLF line ends), except where Wine's rewrite would make the file read otherwise:
// a nameless header "[]" after the first section stays (Wine drops it and moves its keys into the
// section before), a line holding a NUL is written back as it was (Wine cuts it there, so that "k \0x=1"
// turns into a key "k"), and a file in the ANSI code page whose first line would begin with the bytes
// of a byte-order mark once the blank lines before it are gone keeps one blank line (Wine's file is then
// read as UTF-8 or UTF-16). The file is replaced atomically: a crash at any moment leaves either the
// old file or the new one, never a mixture; its permission bits are kept. An interrupted write may
// leave a hidden temporary file ".<name>.<pid>-<n>.tmp" beside it. A file without the owner's write
// bit, or in a directory without it, counts as read-only, for root too. Writes of one process are
// serialised; writers in different processes are not (nor are they on Windows): of two overlapping
// read-modify-write cycles the later one wins.
bool WriteIniString(const std::u16string& file, const char16_t* section, const char16_t* key,
                    const char16_t* value, OsError* error = nullptr);

}  // namespace orv::platform
