// Text rules of the data files: the reference-count section a path is kept under, how count and policy
// texts read as integers, which type names may begin a data file's name, and which paths lie inside the
// data directory. Pure functions over text; no I/O, no logging.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "countstore/count_file.h"

namespace orv::ability {

// `path` with the ASCII letters A-Z turned into a-z; every other unit, non-ASCII letters included,
// unchanged. Paths that differ only in ASCII case therefore share one section.
std::u16string RefCountSectionOf(const std::u16string& path);

// How count and policy texts read as integers (strtol's and swscanf's "%d" reading).
using orv::countstore::LeadingDecimal;

// True when some unit is below 0x20 (NUL, CR, LF, tab and the other control characters).
bool HasControlCharacter(const std::u16string& text);
bool HasControlCharacter(const std::string& text);

// True when `path` begins or ends with a blank. The count file ignores blanks around a section's name, so
// such a path would share the count of the path without them, which names another file on POSIX.
bool HasOuterBlank(const std::u16string& path);

// `path` with every `/` made a `\`: the spelling Windows gives the same path.
std::u16string WithBackslashes(const std::u16string& path);

// The name of a data file: "<type>_<seconds>.dat" for `n` 0, else "<type>_<seconds>_<n>.dat" (formed with
// the wide format, so a type name too long for its 2047-unit buffer gives the empty name).
std::u16string DataFileName(const std::u16string& typeName, long long seconds, int32_t n);

// A type name that can begin a data file's name without leaving the data directory: no `\` or `/`, no
// "..", no `:` (a drive-relative name or an alternate data stream on Windows) and no control character.
// The empty name is usable.
bool IsUsableTypeName(const std::u16string& typeName);

// True when `path` names an entry below `dir`: it begins with `dir` and a separator (`\` and `/` alike,
// ASCII letters compared without case) and what follows has at least one name, none of which consists of
// dots and blanks only (Windows would take ".." or ". ." for a step up or drop it). False for `dir`
// itself and for an empty `dir`.
bool LiesBelow(const std::u16string& dir, const std::u16string& path);

// True when `path` is `dir` (compared as LiesBelow compares it), a separator and a single name: an entry
// of `dir` itself, not of a directory below it.
bool IsDirectEntryOf(const std::u16string& dir, const std::u16string& path);

// True when `path` begins with `dir` and a separator (compared as LiesBelow compares them) but is not
// spelled the way the module spells the paths it announces there: `dir`, a `\`, then names separated
// by single `\`, none of them empty, "." or "..", holding a `/` or a `:`, or ending in a blank or a
// dot. Windows reads such a path as another spelling of a shorter one ("x.dat " and "x.dat." as
// "x.dat", `/` as `\`, "x.dat:s" as a stream of "x.dat"), POSIX as another entry or the same one, so
// its text matches no count section while the file system may or may not take it for an announced
// file.
bool HasAmbiguousSpellingBelow(const std::u16string& dir, const std::u16string& path);

// The member as a 32-bit integer: what jsoncpp's asInt() gives wherever it can (integers in range,
// in-range reals truncated, booleans); 0 for a missing or null member, a text, an array, an object, a
// value out of range and a value that is not an object. Never throws.
int32_t Int32MemberOr0(const Json::Value& value, const char* name);

}  // namespace orv::ability
