#include "tools/datadir/report.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "countstore/count_file.h"
#include "platform/profile_text.h"
#include "support/json.h"
#include "support/text.h"

namespace orv::datadir {
namespace {

namespace ini = orv::platform::ini;

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// A path folded as the count file's names are compared, with `/` and `\` and runs of them made one `\`:
// every spelling that Windows (and the POSIX backend) opens as one file gives one key.
std::u16string PathKey(std::u16string_view path)
{
    const std::u16string folded = orv::countstore::FoldedName(path);
    std::u16string key;
    key.reserve(folded.size());
    for (const char16_t c : folded) {
        if (!IsSeparator(c))
            key += c;
        else if (key.empty() || key.back() != u'\\')
            key += u'\\';
    }
    return key;
}

std::u16string DirectoryKey(const std::u16string& directory)
{
    std::u16string key = PathKey(directory);
    if (!key.empty() && key.back() == u'\\') key.pop_back();
    return key;
}

bool IsLoneSurrogate(const std::u16string& text, size_t at)
{
    const char16_t c = text[at];
    if (c >= 0xD800 && c <= 0xDBFF)
        return at + 1 == text.size() || text[at + 1] < 0xDC00 || text[at + 1] > 0xDFFF;
    if (c >= 0xDC00 && c <= 0xDFFF) return at == 0 || text[at - 1] < 0xD800 || text[at - 1] > 0xDBFF;
    return false;
}

bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool NameIsValid(const std::u16string& name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        if (IsLoneSurrogate(name, i)) return false;
    }
    return true;
}

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

bool StartsWithByteOrderMark(const std::string& bytes)
{
    return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 || bytes.compare(0, 2, "\xFF\xFE") == 0 ||
           bytes.compare(0, 2, "\xFE\xFF") == 0;
}

std::string Utf8(const std::u16string& text)
{
    return WideToUtf8(text);
}

// Columns of a table: cells right-aligned where `right` says so, two blanks apart, indented by two.
class Table {
public:
    Table(std::vector<std::string> heading, std::vector<bool> right) : _right(std::move(right))
    {
        _rows.push_back(std::move(heading));
    }

    void Add(std::vector<std::string> row) { _rows.push_back(std::move(row)); }

    void WriteTo(std::string& out) const
    {
        std::vector<size_t> widths(_right.size(), 0);
        for (const auto& row : _rows) {
            for (size_t i = 0; i < row.size(); ++i)
                widths[i] = std::max(widths[i], Width(row[i]));
        }
        for (const auto& row : _rows) {
            std::string line = " ";
            for (size_t i = 0; i < row.size(); ++i) {
                const std::string pad(widths[i] - Width(row[i]), ' ');
                line += ' ';
                const bool last = i + 1 == row.size();
                line += _right[i] ? pad + row[i] : (last ? row[i] : row[i] + pad);
                if (!last) line += ' ';
            }
            out += line + "\n";
        }
    }

private:
    // Characters, not bytes: names may hold non-ASCII text.
    static size_t Width(const std::string& utf8)
    {
        size_t width = 0;
        for (const char c : utf8)
            width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return width;
    }

    std::vector<bool> _right;
    std::vector<std::vector<std::string>> _rows;
};

// The count, "none" for a section without one; with `marks` (the report has pending-deletion marks) a
// "*" after a marked count and a blank after the others, which keeps the digits in line.
std::string CountText(const CountEntry& count, bool marks)
{
    std::string text = count.count ? std::to_string(*count.count) : std::string("none");
    if (marks) text += count.pendingDeletion ? '*' : ' ';
    return text;
}

std::string Plural(uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

Json::Value CountJson(const CountEntry& count)
{
    return count.count ? Json::Value(*count.count) : Json::Value();
}

Json::Value EntryJson(const FileEntry& file)
{
    Json::Value value(Json::objectValue);
    // JSON text is UTF-8: a name that is none gets the text report's escaped form.
    const bool valid = NameIsValid(file.entry.name);
    value["file"] = valid ? Utf8(file.entry.name) : ShownText(file.entry.name, file.entry.bytesAsSurrogates);
    value["nameValid"] = valid;
    value["inFlight"] = file.inFlight;
    value["directory"] = file.entry.directory;
    value["size"] = Json::Value(static_cast<Json::UInt64>(file.entry.size));
    value["modified"] = UtcTimestamp(file.entry.modifiedMs);
    value["ageSeconds"] = Json::Value(static_cast<Json::Int64>(file.ageSeconds));
    if (file.count) {
        value["section"] = Utf8(file.count->section);
        value["count"] = CountJson(*file.count);
        value["pendingDeletion"] = file.count->pendingDeletion;
    }
    return value;
}

Json::Value StrayJson(const StrayCount& stray)
{
    Json::Value value(Json::objectValue);
    value["section"] = Utf8(stray.count.section);
    value["count"] = CountJson(stray.count);
    value["pendingDeletion"] = stray.count.pendingDeletion;
    value["inFlight"] = stray.inFlight;
    if (stray.outside) value["exists"] = stray.exists;
    return value;
}

}  // namespace

std::string ShownText(const std::u16string& text, bool bytesAsSurrogates)
{
    bool plain = text.empty() || text.front() != u'"';
    for (size_t i = 0; plain && i < text.size(); ++i)
        plain = !IsControl(text[i]) && !IsLoneSurrogate(text, i);
    if (plain) return Utf8(text);
    std::string shown = "\"";
    std::u16string run;  // printable text not yet converted
    const auto hex = [](unsigned value, int digits) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
        return std::string(buffer);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        std::string escape;
        if (c == u'"' || c == u'\\') {
            escape = std::string("\\") + static_cast<char>(c);
        } else if (c == u'\n') {
            escape = "\\n";
        } else if (c == u'\r') {
            escape = "\\r";
        } else if (c == u'\t') {
            escape = "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            escape = "\\x" + hex(c, 2);
        } else if (c >= 0x80 && c <= 0x9F) {
            escape = "\\u" + hex(c, 4);
        } else if (IsLoneSurrogate(text, i)) {
            escape = bytesAsSurrogates && c >= 0xDC80 && c <= 0xDCFF ? "\\x" + hex(c - 0xDC00u, 2)
                                                                     : "\\u" + hex(c, 4);
        } else {
            run += c;
            continue;
        }
        shown += Utf8(run) + escape;
        run.clear();
    }
    return shown + Utf8(run) + "\"";
}

bool Report::Consistent() const
{
    return uncounted.empty() && gone.empty() && totals.outsideMissing == 0 && totals.pendingMarks == 0;
}

uint32_t Report::InFlight() const
{
    return totals.uncountedInFlight + totals.goneInFlight + totals.outsideMissingInFlight +
           totals.pendingMarksInFlight;
}

std::optional<std::vector<CountEntry>> ReadCountEntries(const std::string& bytes, uint32_t codePage)
{
    std::string ansi;
    const std::string* text = &bytes;
    if (StartsWithByteOrderMark(bytes)) {
        // As the store reads such a file: decoded, then taken as the ANSI text it would rewrite it to.
        const std::optional<ini::DecodedText> decoded = ini::Decode(bytes, codePage);
        if (!decoded) return std::nullopt;
        std::optional<std::string> encoded = ini::Encode(decoded->text, ini::Encoding::kAnsi, codePage);
        if (!encoded) return std::nullopt;
        ansi = std::move(*encoded);
        text = &ansi;
    }
    std::vector<CountEntry> entries;
    std::unordered_set<std::u16string> seen;
    orv::countstore::ScanCountFile(*text, codePage, [&](const orv::countstore::ScannedSection& section) {
        if (!seen.insert(orv::countstore::FoldedName(section.name)).second)
            return;  // a later copy: the profile functions never read it
        CountEntry entry;
        entry.section = std::u16string(section.name);
        if (section.count) {
            entry.count = section.count->count;
            entry.pendingDeletion = section.count->pendingDeletion;
        }
        entries.push_back(std::move(entry));
    });
    return entries;
}

std::optional<Report> BuildReport(const std::u16string& directory, const std::vector<ListedEntry>& listing,
                                  const std::optional<std::string>& countFile, uint32_t codePage,
                                  int64_t nowMs,
                                  const std::function<bool(const std::u16string& path)>& pathExists,
                                  const ReportSettings& settings)
{
    std::vector<CountEntry> counts;
    if (countFile) {
        std::optional<std::vector<CountEntry>> read = ReadCountEntries(*countFile, codePage);
        if (!read) return std::nullopt;
        counts = std::move(*read);
    }

    Report report;
    report.directory = directory;
    report.minAgeSeconds = settings.minAgeSeconds;
    report.countFileFound = countFile.has_value();
    report.countFileBytes = countFile ? countFile->size() : 0;
    report.countFileAgeSeconds = countFile ? FloorDiv(nowMs - settings.countFileModifiedMs, 1000) : 0;
    Totals& totals = report.totals;
    const auto young = [&](int64_t ageSeconds) {
        return settings.minAgeSeconds > 0 && ageSeconds < settings.minAgeSeconds;
    };
    const bool countsInFlight = countFile && young(report.countFileAgeSeconds);

    const std::u16string dirKey = DirectoryKey(directory);
    std::vector<FileEntry> files;
    std::unordered_map<std::u16string, std::vector<size_t>> byName;
    for (const ListedEntry& entry : listing) {
        const std::u16string path = directory + u"\\" + entry.name;
        if (orv::countstore::IsRefCountFile(directory, path)) continue;
        FileEntry file;
        file.entry = entry;
        file.ageSeconds = FloorDiv(nowMs - entry.modifiedMs, 1000);
        // A name that is not valid text is none the module can have written or counted.
        if (NameIsValid(entry.name)) {
            byName[orv::countstore::FoldedName(entry.name)].push_back(files.size());
        } else {
            ++totals.namesNotValid;
        }
        files.push_back(std::move(file));
        ++totals.files;
        totals.bytes += entry.size;
    }

    // Whether a section's directory is the data directory: by its text, else by asking, once per text.
    std::unordered_map<std::u16string, bool> isDataDirectory;
    const auto inDataDirectory = [&](const std::u16string& parentKey, std::u16string_view parent) {
        if (parentKey == dirKey) return true;
        if (!settings.isDataDirectory) return false;
        const auto known = isDataDirectory.find(parentKey);
        if (known != isDataDirectory.end()) return known->second;
        const bool same = settings.isDataDirectory(std::u16string(parent));
        isDataDirectory.emplace(parentKey, same);
        return same;
    };

    std::vector<bool> named(files.size(), false);
    for (const CountEntry& count : counts) {
        ++totals.sections;
        if (count.pendingDeletion) ++(countsInFlight ? totals.pendingMarksInFlight : totals.pendingMarks);
        if (count.count && *count.count > 0) totals.reportsOutstanding += *count.count;
        const std::u16string key = PathKey(count.section);
        const size_t cut = key.rfind(u'\\');
        const bool child =
            cut != std::u16string::npos && cut + 1 < key.size() &&
            inDataDirectory(key.substr(0, cut),
                            std::u16string_view(count.section).substr(0, count.section.find_last_of(u"\\/")));
        if (child) {
            const auto found = byName.find(key.substr(cut + 1));
            if (found != byName.end()) {
                // One row per entry the count names: on POSIX names that differ in case share one count.
                for (const size_t index : found->second) {
                    FileEntry row = files[index];
                    row.count = count;
                    row.inFlight = count.pendingDeletion && countsInFlight;
                    if (count.count && *count.count > 0 &&
                        (!totals.oldestOutstandingSeconds ||
                         row.ageSeconds > *totals.oldestOutstandingSeconds))
                        totals.oldestOutstandingSeconds = row.ageSeconds;
                    report.counted.push_back(std::move(row));
                    named[index] = true;
                    ++totals.counted;
                }
                continue;
            }
        }
        StrayCount stray;
        stray.count = count;
        stray.inFlight = countsInFlight;
        if (child) {
            (countsInFlight ? report.goneInFlight : report.gone).push_back(std::move(stray));
            ++(countsInFlight ? totals.goneInFlight : totals.gone);
            continue;
        }
        stray.outside = true;
        stray.exists = pathExists && pathExists(count.section);
        stray.inFlight = countsInFlight && !stray.exists;
        ++totals.outside;
        if (!stray.exists) ++(countsInFlight ? totals.outsideMissingInFlight : totals.outsideMissing);
        report.outside.push_back(std::move(stray));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (named[i]) continue;
        FileEntry& file = files[i];
        file.inFlight = young(file.ageSeconds);
        (file.inFlight ? report.uncountedInFlight : report.uncounted).push_back(std::move(file));
    }
    totals.uncounted = static_cast<uint32_t>(report.uncounted.size());
    totals.uncountedInFlight = static_cast<uint32_t>(report.uncountedInFlight.size());

    const auto byEntryName = [](const FileEntry& a, const FileEntry& b) {
        return a.entry.name < b.entry.name;
    };
    std::stable_sort(report.counted.begin(), report.counted.end(), byEntryName);
    std::stable_sort(report.uncounted.begin(), report.uncounted.end(), byEntryName);
    std::stable_sort(report.uncountedInFlight.begin(), report.uncountedInFlight.end(), byEntryName);
    return report;
}

std::string FormatText(const Report& report)
{
    const Totals& totals = report.totals;
    const bool marks = totals.pendingMarks + totals.pendingMarksInFlight > 0;
    std::string out = "data directory: " + ShownText(report.directory) + "\n";
    if (report.countFileFound) {
        out += "count file: " + Utf8(orv::countstore::kRefCountFileName) + ", " +
               Plural(totals.sections, "section", "sections") + ", " +
               Plural(report.countFileBytes, "byte", "bytes") + ", written " +
               AgeText(report.countFileAgeSeconds) + " ago\n";
    } else {
        out += "count file: none\n";
    }

    const auto fileTable = [&](const std::string& title, const std::vector<FileEntry>& files,
                               bool withCount) {
        if (files.empty()) return;
        out += "\n" + title + " (" + std::to_string(files.size()) + "):\n";
        std::vector<std::string> heading = {"size", "age", "file"};
        std::vector<bool> right = {true, true, false};
        if (withCount) {
            heading.insert(heading.begin(), "count");
            right.insert(right.begin(), true);
        }
        Table table(heading, right);
        for (const FileEntry& file : files) {
            std::vector<std::string> row = {std::to_string(file.entry.size), AgeText(file.ageSeconds),
                                            ShownText(file.entry.name, file.entry.bytesAsSurrogates) +
                                                (file.entry.directory ? "\\" : "")};
            if (withCount) row.insert(row.begin(), CountText(*file.count, marks));
            table.Add(std::move(row));
        }
        table.WriteTo(out);
    };
    const auto goneTable = [&](const std::string& title, const std::vector<StrayCount>& strays) {
        if (strays.empty()) return;
        out += "\n" + title + " (" + std::to_string(strays.size()) + "):\n";
        Table table({"count", "section"}, {true, false});
        for (const StrayCount& stray : strays)
            table.Add({CountText(stray.count, marks), ShownText(stray.count.section)});
        table.WriteTo(out);
    };
    const std::string young = ", in flight: younger than " + AgeText(report.minAgeSeconds);
    fileTable("data files with a count", report.counted, true);
    fileTable("files without a count", report.uncounted, false);
    fileTable("files without a count" + young, report.uncountedInFlight, false);
    goneTable("counts whose file is gone", report.gone);
    goneTable("counts whose file is gone" + young, report.goneInFlight);
    if (!report.outside.empty()) {
        out += "\ncounts for files outside the directory (" + std::to_string(report.outside.size()) + "):\n";
        Table table({"count", "file", "section"}, {true, false, false});
        for (const StrayCount& stray : report.outside)
            table.Add({CountText(stray.count, marks),
                       stray.exists     ? "exists"
                       : stray.inFlight ? "missing, in flight"
                                        : "missing",
                       ShownText(stray.count.section)});
        table.WriteTo(out);
    }
    if (marks) {
        out += "\n* pending deletion mark: the deletion was begun and not finished";
        out += totals.pendingMarks == 0 ? " (in flight: the count file changed within the last " +
                                              AgeText(report.minAgeSeconds) + ")\n"
                                        : "\n";
    }

    out += "\ntotals:\n";
    out += "  files: " + std::to_string(totals.files) + " (" + Plural(totals.bytes, "byte", "bytes") + "), " +
           std::to_string(totals.counted) + " with a count, " + std::to_string(totals.uncounted) +
           " without\n";
    if (totals.namesNotValid > 0)
        out +=
            "  names that are no valid text (shown escaped): " + std::to_string(totals.namesNotValid) + "\n";
    out += "  counts: " + std::to_string(totals.sections) + ", " + std::to_string(totals.gone) +
           " whose file is gone, " + std::to_string(totals.outside) + " outside (" +
           std::to_string(totals.outsideMissing) + " missing), " + std::to_string(totals.pendingMarks) +
           " with the pending deletion mark\n";
    out += "  in flight, younger than " + AgeText(report.minAgeSeconds) + ": " +
           std::to_string(totals.uncountedInFlight) + " without a count, " +
           std::to_string(totals.goneInFlight) + " whose file is gone, " +
           std::to_string(totals.outsideMissingInFlight) + " outside missing, " +
           std::to_string(totals.pendingMarksInFlight) + " with the mark\n";
    out += "  session reports outstanding: " + std::to_string(totals.reportsOutstanding);
    if (totals.oldestOutstandingSeconds)
        out += ", the oldest file awaiting them " + AgeText(*totals.oldestOutstandingSeconds) + " old";
    out += "\n";
    const uint32_t inFlight = report.InFlight();
    const std::string flying = inFlight > 0 ? " (and " + std::to_string(inFlight) + " in flight)" : "";
    if (report.Consistent()) {
        out += "result: consistent" + flying + "\n";
        return out;
    }
    std::vector<std::string> left;
    if (totals.uncounted > 0)
        left.push_back(Plural(totals.uncounted, "file without a count", "files without a count"));
    if (totals.gone > 0)
        left.push_back(Plural(totals.gone, "count whose file is gone", "counts whose file is gone"));
    if (totals.outsideMissing > 0) {
        left.push_back(Plural(totals.outsideMissing, "outside count whose file is gone",
                              "outside counts whose file is gone"));
    }
    if (totals.pendingMarks > 0)
        left.push_back(Plural(totals.pendingMarks, "pending deletion mark", "pending deletion marks"));
    out += "result: left over:";
    for (size_t i = 0; i < left.size(); ++i)
        out += (i == 0 ? " " : ", ") + left[i];
    out += flying + "\n";
    return out;
}

std::string FormatJson(const Report& report, int exitStatus)
{
    const Totals& totals = report.totals;
    Json::Value root(Json::objectValue);
    root["schemaVersion"] = kJsonSchemaVersion;
    root["directory"] = Utf8(report.directory);
    root["consistent"] = report.Consistent();
    root["exitStatus"] = exitStatus;
    root["minAgeSeconds"] = Json::Value(static_cast<Json::Int64>(report.minAgeSeconds));

    Json::Value& countFile = root["countFile"];
    countFile = Json::Value(Json::objectValue);
    countFile["name"] = Utf8(orv::countstore::kRefCountFileName);
    countFile["found"] = report.countFileFound;
    countFile["bytes"] = Json::Value(static_cast<Json::UInt64>(report.countFileBytes));
    countFile["sections"] = totals.sections;
    countFile["ageSeconds"] = report.countFileFound
                                  ? Json::Value(static_cast<Json::Int64>(report.countFileAgeSeconds))
                                  : Json::Value();

    const auto list = [&](const char* name, auto&& items, auto&& toJson) {
        Json::Value& array = root[name];
        array = Json::Value(Json::arrayValue);
        for (const auto& item : items)
            array.append(toJson(item));
    };
    list("counted", report.counted, EntryJson);
    list("uncounted", report.uncounted, EntryJson);
    list("uncountedInFlight", report.uncountedInFlight, EntryJson);
    list("gone", report.gone, StrayJson);
    list("goneInFlight", report.goneInFlight, StrayJson);
    list("outside", report.outside, StrayJson);

    Json::Value& sums = root["totals"];
    sums = Json::Value(Json::objectValue);
    sums["files"] = totals.files;
    sums["bytes"] = Json::Value(static_cast<Json::UInt64>(totals.bytes));
    sums["counted"] = totals.counted;
    sums["uncounted"] = totals.uncounted;
    sums["uncountedInFlight"] = totals.uncountedInFlight;
    sums["namesNotValid"] = totals.namesNotValid;
    sums["sections"] = totals.sections;
    sums["gone"] = totals.gone;
    sums["goneInFlight"] = totals.goneInFlight;
    sums["outside"] = totals.outside;
    sums["outsideMissing"] = totals.outsideMissing;
    sums["outsideMissingInFlight"] = totals.outsideMissingInFlight;
    sums["pendingMarks"] = totals.pendingMarks;
    sums["pendingMarksInFlight"] = totals.pendingMarksInFlight;
    sums["reportsOutstanding"] = Json::Value(static_cast<Json::Int64>(totals.reportsOutstanding));
    sums["oldestOutstandingAgeSeconds"] =
        totals.oldestOutstandingSeconds
            ? Json::Value(static_cast<Json::Int64>(*totals.oldestOutstandingSeconds))
            : Json::Value();
    return WriteStyledJson(root);
}

std::string UtcTimestamp(int64_t ms)
{
    const int64_t seconds = FloorDiv(ms, 1000);
    const int64_t days = FloorDiv(seconds, 86400);
    const int64_t inDay = seconds - days * 86400;
    // The proleptic Gregorian date of a day count from 1970-01-01 (eras of 400 years).
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                  static_cast<long long>(inDay % 60));
    return text;
}

std::string AgeText(int64_t seconds)
{
    const std::string sign = seconds < 0 ? "-" : "";
    const uint64_t s = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
    const auto two = [](uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (s < 60) return sign + std::to_string(s) + "s";
    if (s < 3600) return sign + std::to_string(s / 60) + "m" + two(s % 60) + "s";
    if (s < 86400) return sign + std::to_string(s / 3600) + "h" + two(s / 60 % 60) + "m";
    return sign + std::to_string(s / 86400) + "d" + two(s / 3600 % 24) + "h";
}

}  // namespace orv::datadir
