#include "tools/datadir/inspect.h"

#include <chrono>
#include <memory>
#include <new>

#include "countstore/count_file.h"
#include "tools/datadir/clean.h"
#include "platform/codepage.h"
#include "platform/directory.h"
#include "platform/file_query.h"
#include "platform/fs.h"
#include "platform/locked_file.h"
#include "support/install.h"
#include "support/json.h"
#include "support/text.h"

namespace orv::datadir {
namespace {

// The count file under its shared lock, so that no change of the module's is seen half made; the module's
// own changes hold the lock for a write and a flush, and wait for a reader the same bound as for
// another writer. A lock that cannot be had (held past the bound, or not supported) leaves the shared read
// without it, which a running module's change may meet half made.
orv::platform::ReadOutcome ReadCountFile(const std::u16string& path, std::string& bytes)
{
    constexpr uint32_t kLockWaitMs = 2000;
    orv::platform::LockedFileOpen opened;
    const std::unique_ptr<orv::platform::LockedFile> file =
        orv::platform::LockedFile::OpenForReading(path, &opened);
    if (file == nullptr && opened == orv::platform::LockedFileOpen::kMissing)
        return orv::platform::ReadOutcome::kMissing;
    if (file != nullptr && file->Lock(orv::platform::LockedFile::LockKind::kShared, kLockWaitMs) &&
        file->ReadAll(bytes))
        return orv::platform::ReadOutcome::kRead;
    return orv::platform::ReadSharedFile(path, bytes);
}

using orv::platform::FileFacts;

constexpr char kUsage[] =
    "usage: orv-datadir [--json] [--min-age SECONDS] [--clean [--dry-run]] [DIR]\n"
    "\n"
    "Reports on the collection module's data directory DIR and its count file unref_file.ini without\n"
    "changing either: the data files waiting for session reports with their counts, sizes and ages;\n"
    "files that no count mentions; counts whose file is gone; counts for files outside the directory and\n"
    "whether those exist; counts carrying the pending-deletion mark (a deletion begun and not finished);\n"
    "what of these is in flight; totals. Names are written in UTF-8; a name holding a control character\n"
    "or no valid text is shown in double quotes with escapes (\\n, \\xFF); a directory entry is shown\n"
    "with a trailing backslash.\n"
    "\n"
    "  DIR                the data directory, in any spelling (relative, ., .., through links);\n"
    "                     default: the install directory from the registry (the value Path of\n"
    "                     App Paths\\InterfaceLayer.exe) + \\RVEng\\CollectInfo\\data\n"
    "  --min-age SECONDS  what would be left over but is younger is in flight, listed apart and no\n"
    "                     failure: a file without a count by its last write, a count by the count\n"
    "                     file's; 0 reports everything as it stands; default 300 (5 minutes)\n"
    "  --json             the report as JSON, for programs (member schemaVersion: 2)\n"
    "  --clean            resolve what is left over and older than --min-age: delete data files\n"
    "                     without a count, remove counts at 0 or below whose file is gone, finish\n"
    "                     marked deletions; through the count store's lock, safe beside a running\n"
    "                     module; never a file with a count above 0, nothing outside DIR\n"
    "  --dry-run          with --clean: say what it would do, change nothing\n"
    "  --help             this text\n"
    "  --version          the version and the source revision it was built from\n"
    "\n"
    "Exit status: 0 when the two agree (every file has a count, every count its file, no pending-deletion\n"
    "mark; a directory without a count file and without data files agrees too; what is in flight does not\n"
    "count), 1 when something is left over, 2 on bad arguments, a directory that cannot be read, or a\n"
    "count file that exists and cannot be read. A missing count file is not an error: the module makes it\n"
    "with the first count, so without it every data file is a file without a count, and an empty\n"
    "directory is consistent (0).\n";

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

std::u16string Joined(const std::u16string& dir, const std::u16string& name)
{
    return (!dir.empty() && IsSeparator(dir.back())) ? dir + name : dir + u"\\" + name;
}

std::string ErrorJson(const std::u16string& directory, const std::string& error)
{
    Json::Value root(Json::objectValue);
    root["schemaVersion"] = kJsonSchemaVersion;
    root["directory"] = WideToUtf8(directory);
    root["error"] = error;
    root["exitStatus"] = kExitFailed;
    return WriteStyledJson(root);
}

// A whole number of seconds, 0 to ten years (what an age can sensibly be held to).
std::optional<int64_t> Seconds(const std::u16string& text)
{
    if (text.empty() || text.size() > 9) return std::nullopt;
    int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (value > 10LL * 366 * 86400) return std::nullopt;
    return value;
}

}  // namespace

bool ListDataDirectory(const std::u16string& directory, std::vector<ListedEntry>& listing)
{
    listing.clear();
    std::vector<orv::platform::EntryFacts> entries;
    if (!orv::platform::ListEntryFacts(directory, entries)) return false;
    for (orv::platform::EntryFacts& found : entries) {
        ListedEntry entry;
        entry.name = std::move(found.name);
        entry.bytesAsSurrogates = !found.undecodedName.empty();
        entry.directory = found.facts.directory;
        entry.size = found.facts.size;
        entry.modifiedMs = found.facts.modifiedMs;
        listing.push_back(std::move(entry));
    }
    return true;
}

std::optional<std::u16string> FindFoldingCase(const std::u16string& path)
{
    FileFacts facts;
    if (orv::platform::QueryFileFacts(path, facts)) return path;
    std::vector<std::u16string> parts;
    std::u16string part;
    for (const char16_t c : path) {
        if (!IsSeparator(c)) {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(std::move(part));
            part.clear();
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));

    // Built from units, not literals: GCC 12 at -O2 warns falsely (-Wrestrict) on these assignments.
    std::u16string current(1, u'.');
    size_t first = 0;
    if (!path.empty() && IsSeparator(path.front())) {
        current.assign(1, u'\\');
    } else if (!parts.empty() && parts.front().back() == u':') {
        current = parts.front();
        current += u'\\';
        first = 1;
    }
    for (size_t i = first; i < parts.size(); ++i) {
        std::u16string next = Joined(current, parts[i]);
        if (!orv::platform::QueryFileFacts(next, facts)) {
            std::vector<std::u16string> names;
            orv::platform::ListDirectory(current, names);
            const std::u16string wanted = orv::countstore::FoldedName(parts[i]);
            next.clear();
            for (const std::u16string& name : names) {
                if (orv::countstore::FoldedName(name) == wanted) {
                    next = Joined(current, name);
                    break;
                }
            }
            if (next.empty()) return std::nullopt;
        }
        current = std::move(next);
    }
    return current;
}

bool PathExistsFoldingCase(const std::u16string& path)
{
    return FindFoldingCase(path).has_value();
}

Inspection InspectDataDirectory(const std::u16string& given, int64_t nowMs, int64_t minAgeSeconds)
{
    Inspection inspection;
    try {
        // Every spelling of the directory becomes one: the report of "." is the report of its full path.
        std::u16string directory;
        FileFacts facts;
        if (!orv::platform::ResolvePath(given, directory) ||
            !orv::platform::QueryFileFacts(directory, facts) || !facts.directory) {
            inspection.error = "cannot read the data directory " + WideToUtf8(given);
            return inspection;
        }
        const std::u16string countPath = Joined(directory, orv::countstore::kRefCountFileName);
        std::optional<std::string> countFile;
        std::string bytes;
        switch (ReadCountFile(countPath, bytes)) {
            case orv::platform::ReadOutcome::kRead: countFile = std::move(bytes); break;
            case orv::platform::ReadOutcome::kMissing: break;
            case orv::platform::ReadOutcome::kUnreadable:
                inspection.error = "cannot read the count file " + WideToUtf8(countPath);
                return inspection;
        }
        ReportSettings settings;
        settings.minAgeSeconds = minAgeSeconds;
        // Read after the bytes: a change between the two makes the counts look younger, never older.
        if (countFile && orv::platform::QueryFileFacts(countPath, facts))
            settings.countFileModifiedMs = facts.modifiedMs;
        // The module spells its data directory as the registry gives the install directory, which may
        // lead through links or differ from the resolved path in other ways: a section's directory is
        // this one when it resolves here.
        const bool caseCounts = orv::platform::NamesDifferInCase();
        const std::u16string dirKey = caseCounts ? directory : orv::countstore::FoldedName(directory);
        settings.isDataDirectory = [&](const std::u16string& dir) {
            const std::optional<std::u16string> found = FindFoldingCase(dir);
            std::u16string resolved;
            if (!found || !orv::platform::ResolvePath(*found, resolved)) return false;
            return (caseCounts ? resolved : orv::countstore::FoldedName(resolved)) == dirKey;
        };

        std::vector<ListedEntry> listing;
        if (!ListDataDirectory(directory, listing)) {
            inspection.error = "cannot read the data directory " + WideToUtf8(given);
            return inspection;
        }
        std::optional<Report> report =
            BuildReport(directory, listing, countFile, orv::platform::AnsiCodePage(), nowMs,
                        PathExistsFoldingCase, settings);
        if (!report) {
            inspection.error = "cannot decode the count file " + WideToUtf8(countPath);
            return inspection;
        }
        inspection.exitStatus = report->Consistent() ? kExitConsistent : kExitLeftOver;
        inspection.report = std::move(report);
    } catch (const std::bad_alloc&) {
        inspection = Inspection();
        inspection.error = "out of memory";
    }
    return inspection;
}

int RunInspector(const std::vector<std::u16string>& args, int64_t nowMs, std::string& out, std::string& err)
{
    bool json = false;
    bool clean = false;
    bool dryRun = false;
    int64_t minAgeSeconds = kDefaultMinAgeSeconds;
    std::optional<std::u16string> directory;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (!optionsEnded && (arg == u"--help" || arg == u"-h")) {
            out += kUsage;
            return kExitConsistent;
        }
        if (!optionsEnded && arg == u"--json") {
            json = true;
            continue;
        }
        if (!optionsEnded && (arg == u"--clean" || arg == u"--dry-run")) {
            (arg == u"--clean" ? clean : dryRun) = true;
            continue;
        }
        if (!optionsEnded && (arg == u"--min-age" || arg.rfind(u"--min-age=", 0) == 0)) {
            std::u16string value;
            if (arg.size() > 9) {
                value = arg.substr(10);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            const std::optional<int64_t> seconds = Seconds(value);
            if (!seconds) {
                err += "orv-datadir: --min-age needs a number of seconds, not '" + WideToUtf8(value) + "'\n";
                err += kUsage;
                return kExitFailed;
            }
            minAgeSeconds = *seconds;
            continue;
        }
        if (!optionsEnded && arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if ((!optionsEnded && arg.size() > 1 && arg.front() == u'-') || directory || arg.empty()) {
            err += "orv-datadir: unexpected argument '" + WideToUtf8(arg) + "'\n";
            err += kUsage;
            return kExitFailed;
        }
        directory = arg;
    }
    if (!directory) {
        if (GetInstallDir().empty()) {
            const std::string error = "no DIR given and no install directory in the registry";
            err += "orv-datadir: " + error + "\n";
            if (json) out += ErrorJson(u"", error);
            return kExitFailed;
        }
        directory = GetCollectionDataDir();
    }

    if (dryRun && !clean) {
        err += "orv-datadir: --dry-run goes with --clean\n";
        err += kUsage;
        return kExitFailed;
    }
    Inspection inspection = InspectDataDirectory(*directory, nowMs, minAgeSeconds);
    if (inspection.report && clean) {
        std::string steps;
        const CleanOutcome cleaned = CleanLeftovers(*inspection.report, dryRun, steps);
        if (!json) {
            out += steps;
            if (!dryRun) {
                out += "cleaned: " + std::to_string(cleaned.filesDeleted) + " data files deleted, " +
                       std::to_string(cleaned.countsRemoved) + " counts removed, " +
                       std::to_string(cleaned.deletionsFinished) + " marked deletions finished, " +
                       std::to_string(cleaned.failed) + " steps failed\n\n";
            } else {
                out += "dry run: nothing was changed\n\n";
            }
        }
        // What is left afterwards.
        if (!dryRun) inspection = InspectDataDirectory(*directory, nowMs, minAgeSeconds);
    }
    if (!inspection.report) {
        err += "orv-datadir: " + inspection.error + "\n";
        if (json) out += ErrorJson(*directory, inspection.error);
        return kExitFailed;
    }
    out += json ? FormatJson(*inspection.report, inspection.exitStatus) : FormatText(*inspection.report);
    return inspection.exitStatus;
}

int64_t CurrentTimeMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace orv::datadir
