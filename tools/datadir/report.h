// What a data directory and its count file say about each other: which data files wait for which
// counts, which files no count mentions, which counts name a file that is gone, which name a file
// elsewhere, and which carry the pending-deletion mark. Building the report is a pure function of the
// directory's listing, the count file's bytes and the time, so that the inspector, its tests and a host's
// end-of-run check all read a directory the same way; the I/O around it is in inspect.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::datadir {

// One entry of the data directory, as the listing gives it.
struct ListedEntry {
    std::u16string name;  // with lone surrogates: not valid in the file system's encoding
    bool directory = false;
    uint64_t size = 0;
    int64_t modifiedMs = 0;  // last write, milliseconds since 1970-01-01 00:00 UTC
    // The name's bytes were not valid in the file system's encoding (POSIX: not UTF-8) and `name` holds
    // each stray byte as U+DC80 to U+DCFF (platform/file_query.h).
    bool bytesAsSurrogates = false;
};

// A count section as the module reads it: the first copy of its name decides.
struct CountEntry {
    std::u16string section;  // as the count file spells it (trimmed)
    std::optional<int32_t> count;  // nullopt: the section has no count value (the module reads 0)
    bool pendingDeletion = false;
};

// An entry of the directory, with the count that names it when there is one.
struct FileEntry {
    ListedEntry entry;
    std::optional<CountEntry> count;
    int64_t ageSeconds = 0;  // whole seconds from its last write to the report's time (negative: later)
    bool inFlight = false;  // it would be left over, but is younger than the minimum age
};

// A count that names no entry of the directory.
struct StrayCount {
    CountEntry count;
    bool outside = false;  // the path is not an entry of the directory itself
    bool exists = false;  // for an outside path: something is there
    bool inFlight = false;  // it would be left over, but the count file changed within the minimum age
};

struct Totals {
    uint32_t files = 0;  // entries of the directory besides the count file
    uint64_t bytes = 0;  // their sizes
    uint32_t counted = 0;  // entries that a count names
    uint32_t uncounted = 0;  // entries that no count names, older than the minimum age
    uint32_t uncountedInFlight = 0;  // ... younger
    uint32_t namesNotValid = 0;  // entries whose names are not valid in the file system's encoding
    uint32_t sections = 0;  // distinct sections of the count file
    uint32_t gone = 0;  // counts for an entry of the directory that is not there, not in flight
    uint32_t goneInFlight = 0;  // ... in flight
    uint32_t outside = 0;  // counts for a path elsewhere
    uint32_t outsideMissing = 0;  // ... of which nothing is there, not in flight
    uint32_t outsideMissingInFlight = 0;  // ... in flight
    uint32_t pendingMarks = 0;  // counts with the pending-deletion mark, not in flight
    uint32_t pendingMarksInFlight = 0;  // ... in flight
    int64_t reportsOutstanding = 0;  // the sum of the counts above 0: session reports still awaited
    std::optional<int64_t> oldestOutstandingSeconds;  // the age of the oldest file awaiting one
};

// What the report is built with besides the listing and the count file.
struct ReportSettings {
    // Files and counts younger than this are in flight: a running module writes a file before it counts
    // it, and marks, deletes and uncounts it in three steps, which the two reads of the inspector can
    // fall between. 0: nothing is in flight.
    int64_t minAgeSeconds = 0;
    // The count file's last write. The file keeps no time per section: each may have changed up to then.
    int64_t countFileModifiedMs = 0;
    // True when `dir` (a section's path up to its last separator, spelt as the count file spells it)
    // names the data directory, when its text does not. Null: only the text decides.
    std::function<bool(const std::u16string& dir)> isDataDirectory;
};

struct Report {
    std::u16string directory;
    int64_t minAgeSeconds = 0;
    bool countFileFound = false;
    uint64_t countFileBytes = 0;
    int64_t countFileAgeSeconds = 0;  // with countFileFound
    std::vector<FileEntry> counted;  // by name
    std::vector<FileEntry> uncounted;  // by name, older than the minimum age
    std::vector<FileEntry> uncountedInFlight;  // by name
    std::vector<StrayCount> gone;  // in the count file's order, not in flight
    std::vector<StrayCount> goneInFlight;  // in the count file's order
    std::vector<StrayCount> outside;  // in the count file's order
    Totals totals;

    // Nothing left over: every entry has a count, every count its file, no pending-deletion mark, but
    // for what is in flight.
    bool Consistent() const;
    uint32_t InFlight() const;  // the things in flight, of every kind
};

// The version of FormatJson's layout; a program reading it checks it. 1 was the layout without it.
inline constexpr int kJsonSchemaVersion = 2;

// The sections of a count file's bytes, first copies only, in file order. A UTF-8 or UTF-16 file (with
// its byte-order mark) is read as the profile functions read it; everything else is ANSI text in
// `codePage`. nullopt when the bytes cannot be decoded.
std::optional<std::vector<CountEntry>> ReadCountEntries(const std::string& bytes, uint32_t codePage);

// The report on `directory`, its `listing` (the count file among it is left out) and the count file's
// `countFile` bytes (nullopt: there is none) at `nowMs`. A section is for a direct child of the directory
// when its path up to the last separator folds to the directory's (ASCII case, `/` and `\` alike, runs of
// separators as one) or `settings.isDataDirectory` says it names it; it names the entry whose name folds
// to its last part. One for a child that names no entry is gone, any other is outside, and `pathExists`
// says whether something is there. nullopt when the count file cannot be decoded.
std::optional<Report> BuildReport(const std::u16string& directory, const std::vector<ListedEntry>& listing,
                                  const std::optional<std::string>& countFile, uint32_t codePage,
                                  int64_t nowMs,
                                  const std::function<bool(const std::u16string& path)>& pathExists,
                                  const ReportSettings& settings = ReportSettings());

// A name or path as the text report shows it: as it is when it holds nothing but printable text; else in
// double quotes, with `"` and `\` escaped, \n \r \t, other control characters as \xHH (C1: \u00HH), lone
// surrogates as \uDXXX, or with `bytesAsSurrogates` the stray bytes they stand for as \xHH. A text that
// begins with `"` is quoted too, so that a quoted form always means an escaped one.
std::string ShownText(const std::u16string& text, bool bytesAsSurrogates = false);

// The report for people: tables of what is there, what is left over and what is in flight, the totals
// and a closing "result:" line. UTF-8, lines ending in "\n"; every name through ShownText, so that no name
// can begin a line of its own.
std::string FormatText(const Report& report);

// The report for programs: styled JSON (UTF-8) with stable member names, the exit status included.
std::string FormatJson(const Report& report, int exitStatus);

// "2024-01-31T23:59:59Z".
std::string UtcTimestamp(int64_t ms);

// "59s", "1m05s", "2h03m", "3d04h"; a leading "-" for a negative age.
std::string AgeText(int64_t seconds);

}  // namespace orv::datadir
