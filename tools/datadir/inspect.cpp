#include "tools/datadir/inspect.h"

#include <chrono>
#include <new>

#include "countstore/count_file.h"
#include "platform/codepage.h"
#include "platform/directory.h"
#include "platform/file_query.h"
#include "platform/fs.h"
#include "support/install.h"
#include "support/json.h"
#include "support/text.h"

namespace orv::datadir {
namespace {

using orv::platform::FileFacts;

constexpr char kUsage[] =
    "usage: orv-datadir [--json] [DIR]\n"
    "\n"
    "Reports on the collection module's data directory DIR and its count file unref_file.ini without\n"
    "changing either: the data files waiting for session reports with their counts, sizes and ages;\n"
    "files that no count mentions; counts whose file is gone; counts for files outside the directory and\n"
    "whether those exist; counts carrying the pending-deletion mark (a deletion begun and not finished);\n"
    "totals. Names are written in UTF-8; a directory entry is shown with a trailing backslash.\n"
    "\n"
    "  DIR      the data directory; default: the install directory from the registry (the value Path of\n"
    "           App Paths\\InterfaceLayer.exe) + \\RVEng\\CollectInfo\\data\n"
    "  --json   the report as JSON, for programs\n"
    "  --help   this text\n"
    "  --version  the version and the source revision it was built from\n"
    "\n"
    "Exit status: 0 when the two agree (every file has a count, every count its file, no pending-deletion\n"
    "mark; a directory without a count file and without data files agrees too), 1 when something is left\n"
    "over, 2 on bad arguments, a directory that cannot be read, or a count file that exists and cannot be\n"
    "read. A missing count file is not an error: the module makes it with the first count, so without it\n"
    "every data file is a file without a count (1), and an empty directory is consistent (0).\n";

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
    root["directory"] = WideToUtf8(directory);
    root["error"] = error;
    root["exitStatus"] = kExitFailed;
    return WriteStyledJson(root);
}

}  // namespace

bool ListDataDirectory(const std::u16string& directory, std::vector<ListedEntry>& listing)
{
    listing.clear();
    std::vector<std::u16string> names;
    // The Win32 listing reports an empty pattern match as success; only a directory is listed.
    if (!orv::platform::PathIsDirectory(directory) || !orv::platform::ListDirectory(directory, names))
        return false;
    for (std::u16string& name : names) {
        FileFacts facts;
        if (!orv::platform::QueryFileFacts(Joined(directory, name), facts)) continue;
        ListedEntry entry;
        entry.name = std::move(name);
        entry.directory = facts.directory;
        entry.size = facts.size;
        entry.modifiedMs = facts.modifiedMs;
        listing.push_back(std::move(entry));
    }
    return true;
}

bool PathExistsFoldingCase(const std::u16string& path)
{
    FileFacts facts;
    if (orv::platform::QueryFileFacts(path, facts)) return true;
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
            if (next.empty()) return false;
        }
        current = std::move(next);
    }
    return true;
}

Inspection InspectDataDirectory(const std::u16string& directory, int64_t nowMs)
{
    Inspection inspection;
    try {
        const std::u16string countPath = Joined(directory, orv::countstore::kRefCountFileName);
        std::optional<std::string> countFile;
        std::string bytes;
        switch (orv::platform::ReadSharedFile(countPath, bytes)) {
            case orv::platform::ReadOutcome::kRead: countFile = std::move(bytes); break;
            case orv::platform::ReadOutcome::kMissing: break;
            case orv::platform::ReadOutcome::kUnreadable:
                // A missing directory makes the count file unreachable too: name the directory then.
                inspection.error = orv::platform::PathIsDirectory(directory)
                                       ? "cannot read the count file " + WideToUtf8(countPath)
                                       : "cannot read the data directory " + WideToUtf8(directory);
                return inspection;
        }
        std::vector<ListedEntry> listing;
        if (!ListDataDirectory(directory, listing)) {
            inspection.error = "cannot read the data directory " + WideToUtf8(directory);
            return inspection;
        }
        std::optional<Report> report = BuildReport(
            directory, listing, countFile, orv::platform::AnsiCodePage(), nowMs, PathExistsFoldingCase);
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
    std::optional<std::u16string> directory;
    bool optionsEnded = false;
    for (const std::u16string& arg : args) {
        if (!optionsEnded && (arg == u"--help" || arg == u"-h")) {
            out += kUsage;
            return kExitConsistent;
        }
        if (!optionsEnded && arg == u"--json") {
            json = true;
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

    const Inspection inspection = InspectDataDirectory(*directory, nowMs);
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
