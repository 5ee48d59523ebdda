// Reading a data directory and its count file for the report (report.h), and the orv-datadir program
// around it. The report changes nothing: the count file is read shared with its writer, under the file's
// shared lock, never through the count store, which may rewrite it. Only --clean (clean.h) changes things.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/datadir/report.h"

namespace orv::datadir {

inline constexpr int kExitConsistent = 0;
inline constexpr int kExitLeftOver = 1;
inline constexpr int kExitFailed = 2;

// The program's --min-age when none is given: a running module finishes each step on a file within
// microseconds, but a stalled disk or a debugger can hold it for seconds; five minutes leave no doubt.
inline constexpr int64_t kDefaultMinAgeSeconds = 300;

struct Inspection {
    int exitStatus = kExitFailed;  // kExitConsistent, kExitLeftOver, or kExitFailed when nothing was reported
    std::string error;  // with kExitFailed: what could not be read, UTF-8
    std::optional<Report> report;  // unless kExitFailed
};

// Reads the count file `directory` + "\unref_file.ini", then lists `directory`, and reports on both at
// `nowMs`. The directory may be spelt in any way the system resolves (relative, ".", "..", through links,
// on Windows drive-relative): the report names it by its resolved path, and a section is for one of its
// entries when the section's directory resolves to the same place, however the module spelt it. A
// missing count file is a file without counts; one that cannot be read or decoded, and a directory that
// cannot be listed, give kExitFailed. A module running on the directory meanwhile may show the file it is
// writing or deleting as left over: with `minAgeSeconds` above 0 what is younger is in flight instead.
Inspection InspectDataDirectory(const std::u16string& directory, int64_t nowMs, int64_t minAgeSeconds = 0);

// The entries of `directory` with their sizes and times, whatever their names; an entry that is gone
// before its facts are read is left out. False when the directory cannot be listed.
bool ListDataDirectory(const std::u16string& directory, std::vector<ListedEntry>& listing);

// The path of what is at `path`, each step's name matched without regard to ASCII case when no entry
// has its exact spelling: count sections are lower-cased paths, which a POSIX file system holds in their
// own case. nullopt when nothing is there.
std::optional<std::u16string> FindFoldingCase(const std::u16string& path);

// True when FindFoldingCase finds something.
bool PathExistsFoldingCase(const std::u16string& path);

// The program orv-datadir: `args` are its arguments after its name; standard output and standard error
// are appended to `out` and `err`. Returns the exit status.
int RunInspector(const std::vector<std::u16string>& args, int64_t nowMs, std::string& out, std::string& err);

// The system clock in milliseconds since 1970-01-01 00:00 UTC, the scale of file times.
int64_t CurrentTimeMs();

}  // namespace orv::datadir
