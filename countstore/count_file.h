// The text of the count file, unref_file.ini, as the count store reads and writes it: an INI file in the
// ANSI code page that the profile functions read like any other. Pure functions over bytes; no I/O.
//
// The store's own form of a section, which lets every change touch only the bytes of that section:
//
//     [c:\prog\rveng\collectinfo\data\abc_1700000000.dat]\r\n
//     count=2           \r\n
//
// The count's field is kCountFieldWidth bytes wide after "=", the number padded with blanks, so that
// any 32-bit count can be written over it in place (the profile functions trim the blanks when reading).
// A removed section is overwritten with blanks up to its line ends: blank lines, which every reader
// skips. A count of 0 or less whose data file is being deleted carries a tab after the number (the
// "pending deletion" mark): readers see the same number, and a restart after a crash knows to finish the
// deletion.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::countstore {

// The file in the data directory that holds the reference counts.
inline constexpr const char16_t* kRefCountFileName = u"unref_file.ini";

// True when `path` is the count file of `dir` under one of the spellings Windows takes for it: any ASCII
// case, `/` for `\`, trailing dots and blanks, or a stream suffix such as "::$DATA".
bool IsRefCountFile(const std::u16string& dir, const std::u16string& path);

// The integer at the start of `text` as strtol (base 10) and swscanf's "%d" read it: leading white
// space, an optional sign, then decimal digits up to the first other character. No digits give 0; a
// value beyond the 32-bit range is clamped to the nearest limit.
int32_t LeadingDecimal(const std::u16string& text);
int32_t LeadingDecimal(const std::string& text);

// Room for "-2147483648" and the pending-deletion mark.
inline constexpr uint32_t kCountFieldWidth = 12;

// A count key as the profile functions read it from a section.
struct CountValue {
    int32_t count = 0;
    bool pendingDeletion =
        false;  // the field is the store's form with the mark, in any width from its own up
};

// One section, as GetPrivateProfileStringW sees it. Offsets are bytes into the scanned text.
struct ScannedSection {
    std::u16string_view name;  // trimmed, cut at a NUL: what a lookup is compared with
    uint32_t header = 0;  // start of the header line
    uint32_t end = 0;  // end of the section: the next header line, or the end of the text
    // The first line named "count" decides, also a line without "=" (then the key has no value).
    bool hasCountLine = false;
    std::optional<CountValue> count;  // the count key's value, when that line has one
    uint32_t field = 0;  // where the value starts (after "="), for a count with a value
    uint32_t fieldWidth = 0;  // bytes from `field` to the end of its line
};

struct ScanSummary {
    uint32_t sections = 0;
    uint32_t blankBytes = 0;  // bytes of blank lines (blanks and line ends only), prologue included
    bool endsWithLineBreak = true;  // false: a section appended at the end needs a line break first
};

// Calls `visit` for every section of `text` (ANSI text in `codePage`, no byte-order mark) in file order,
// later copies of a name included (the caller decides that the first one wins). Lines end at CR or LF;
// a two-byte character of the code page that swallows a line break keeps the line going, as the
// conversion the profile functions use does. `visit` must not keep the name view.
ScanSummary ScanCountFile(std::string_view text, uint32_t codePage,
                          const std::function<void(const ScannedSection&)>& visit);

// The count a value text stands for, as the module reads it: at most 31 characters after the profile
// functions' trimming and removal of one pair of quotes, read as a decimal number (0 when it is none).
int32_t CountOfValue(std::u16string_view value);

// The store's field for `count` ("2" and blanks), with the pending-deletion mark when asked.
std::string CountField(int32_t count, bool pendingDeletion);

// The store's form of a new section, line break at the end included; `ansiName` is the name encoded in
// the ANSI code page.
std::string SectionText(std::string_view ansiName, int32_t count, bool pendingDeletion);

// ASCII letters folded, as the profile functions compare names.
std::u16string FoldedName(std::u16string_view name);

// `name` as a lookup compares it: blanks around it dropped, cut at a NUL.
std::u16string_view TrimmedName(std::u16string_view name);

// What a compaction does with one section.
struct SectionPlan {
    bool keep = true;  // false: the section and all its lines are dropped
    std::optional<CountValue> count;  // the count to write instead of what the file says
};

// The whole text in the store's form, for a compaction: blank lines dropped, sections in their order
// with their lines as they were, unless `plan` (given a section's name and the offset of its header line)
// drops the section. The first count line of a section keeps its text and gets blanks after it up to the
// store's field width, unless `plan` gives a count: that is written on the line (its key spelt as it
// was), or on a new line at the section's end when it has none. Lines before the first header are kept.
std::string ComposeCountFile(std::string_view text, uint32_t codePage,
                             const std::function<SectionPlan(std::u16string_view, uint32_t)>& plan);

}  // namespace orv::countstore
