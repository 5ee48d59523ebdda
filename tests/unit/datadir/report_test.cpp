// The report as a pure function: how the count file's bytes read, which entry a section names, and the
// times and ages it shows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "countstore/count_file.h"
#include "platform/codepage.h"
#include "platform/profile_text.h"
#include "support/text.h"
#include "tools/datadir/report.h"

namespace {

using orv::datadir::BuildReport;
using orv::datadir::CountEntry;
using orv::datadir::ListedEntry;
using orv::datadir::Report;

std::string Ansi(const std::u16string& text)
{
    return WideToCodePage(text, kCpAcp);
}

std::string Describe(const std::optional<int32_t>& count, bool pending)
{
    return "=" + (count ? std::to_string(*count) : std::string("none")) + (pending ? "*" : "");
}

std::string Describe(const std::vector<CountEntry>& entries)
{
    std::string text;
    for (const CountEntry& entry : entries)
        text += (text.empty() ? "" : " ") + WideToUtf8(entry.section) +
                Describe(entry.count, entry.pendingDeletion);
    return text;
}

TEST(DataDirReport, ReadsTheCountFileAsTheProfileFunctionsDo)
{
    const uint32_t cp = orv::platform::AnsiCodePage();
    const auto encoded = [cp](const std::u16string& text, orv::platform::ini::Encoding encoding) {
        return orv::platform::ini::Encode(text, encoding, cp).value_or("");
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* sections;
    } cases[] = {
        {"the store's form, with a mark",
         orv::countstore::SectionText("c:\\d\\a.dat", 2, false) +
             orv::countstore::SectionText("c:\\d\\b.dat", -1, true),
         "c:\\d\\a.dat=2 c:\\d\\b.dat=-1*"},
        {"an editor's file", "; note\r\n[ c:\\d\\a.dat ]\n  count = \"7\" \n\n[c:\\d\\b.dat]\nother=1\n",
         "c:\\d\\a.dat=7 c:\\d\\b.dat=none"},
        {"the first copy of a name wins, in any case",
         "[c:\\d\\a.dat]\r\ncount=1\r\n[C:\\D\\A.DAT]\r\ncount=5\r\n[c:\\d\\b.dat]\r\ncount=3\r\n",
         "c:\\d\\a.dat=1 c:\\d\\b.dat=3"},
        {"a blanked section is gone",
         "[c:\\d\\a.dat]\r\ncount=1           \r\n" + std::string(30, ' ') + "\r\n" + std::string(21, ' ') +
             "\r\n[c:\\d\\b.dat]\r\ncount=2           \r\n",
         "c:\\d\\a.dat=1 c:\\d\\b.dat=2"},
        {"a name in the ANSI code page", Ansi(u"[c:\\d\\进程_1.dat]\r\ncount=4\r\n"), "c:\\d\\进程_1.dat=4"},
        {"UTF-8 with its byte-order mark",
         "\xEF\xBB\xBF[c:\\d\\\xE8\xBF\x9B\xE7\xA8\x8B_1.dat]\r\ncount=4\r\n", "c:\\d\\进程_1.dat=4"},
        {"UTF-16 with its byte-order mark",
         encoded(u"[c:\\d\\进程_1.dat]\r\ncount=4\r\n", orv::platform::ini::Encoding::kUtf16Le),
         "c:\\d\\进程_1.dat=4"},
        {"an empty file", "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<std::vector<CountEntry>> entries = orv::datadir::ReadCountEntries(c.bytes, cp);
        ASSERT_TRUE(entries.has_value()) << c.name;
        EXPECT_EQ(Describe(*entries), c.sections) << c.name;
    }
}

std::string Describe(const Report& report)
{
    std::string text;
    const auto add = [&text](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
    for (const auto& file : report.counted)
        add(WideToUtf8(file.entry.name) + Describe(file.count->count, file.count->pendingDeletion));
    for (const auto& file : report.uncounted)
        add("uncounted:" + WideToUtf8(file.entry.name));
    for (const auto& stray : report.gone)
        add("gone:" + WideToUtf8(stray.count.section));
    for (const auto& stray : report.outside)
        add("outside:" + WideToUtf8(stray.count.section) + (stray.exists ? "(exists)" : "(missing)"));
    return text + (report.Consistent() ? " -> consistent" : " -> left over");
}

// Which entry of the directory a section names; elsewhere, only "c:\prog\elsewhere.dat" and
// "/srv/other/tg_ext_1.dat" exist.
TEST(DataDirReport, MatchesSectionsToEntriesAsOneFileIsSpelt)
{
    const std::set<std::u16string> existing = {u"c:\\prog\\elsewhere.dat", u"/srv/other/tg_ext_1.dat"};
    const auto exists = [&existing](const std::u16string& path) { return existing.count(path) != 0; };
    const struct {
        const char* name;
        std::u16string dir;
        std::vector<std::u16string> entries;
        std::string countFile;
        const char* expected;
    } cases[] = {
        {"ASCII case",
         u"C:\\Prog\\Data",
         {u"ABC_1.dat"},
         "[c:\\prog\\data\\abc_1.dat]\r\ncount=2\r\n",
         "ABC_1.dat=2 -> consistent"},
        {"non-ASCII letters are not folded",
         u"C:\\Prog\\Data",
         {u"Б_1.dat"},
         Ansi(u"[c:\\prog\\data\\б_1.dat]\r\ncount=2\r\n"),
         "uncounted:Б_1.dat gone:c:\\prog\\data\\б_1.dat -> left over"},
        {"POSIX directory spelt with slashes, sections with the module's backslashes",
         u"/srv/x/RVEng/Data",
         {u"abc_1.dat"},
         "[/srv/x\\rveng\\data\\abc_1.dat]\r\ncount=1\r\n",
         "abc_1.dat=1 -> consistent"},
        {"a directory with a separator at its end, a section with a doubled one",
         u"/srv/x/Data/",
         {u"abc_1.dat", u"abc_2.dat"},
         "[/srv/x//data\\abc_1.dat]\r\ncount=1\r\n[/srv/x/data/abc_2.dat]\r\ncount=1\r\n",
         "abc_1.dat=1 abc_2.dat=1 -> consistent"},
        {"a sibling directory is elsewhere, not gone",
         u"C:\\Prog\\Data",
         {},
         "[c:\\prog\\data2\\a.dat]\r\ncount=1\r\n[c:\\prog\\elsewhere.dat]\r\ncount=1\r\n",
         "outside:c:\\prog\\data2\\a.dat(missing) outside:c:\\prog\\elsewhere.dat(exists) -> left over"},
        {"below a subdirectory is elsewhere",
         u"C:\\Prog\\Data",
         {u"sub"},
         "[c:\\prog\\data\\sub\\a.dat]\r\ncount=1\r\n",
         "uncounted:sub outside:c:\\prog\\data\\sub\\a.dat(missing) -> left over"},
        {"the count file is no data file, in any case",
         u"C:\\Prog\\Data",
         {u"unref_file.ini", u"UNREF_FILE.INI"},
         "",
         " -> consistent"},
        {"a file elsewhere that exists is consistent",
         u"/srv/x/data",
         {},
         "[/srv/other/tg_ext_1.dat]\r\ncount=1\r\n",
         "outside:/srv/other/tg_ext_1.dat(exists) -> consistent"},
        {"names that differ in case on POSIX share the one count",
         u"/srv/x/data",
         {u"a.dat", u"A.dat"},
         "[/srv/x/data\\a.dat]\r\ncount=1\r\n",
         "A.dat=1 a.dat=1 -> consistent"},
        {"a mark on a count whose file is gone",
         u"/srv/x/data",
         {},
         orv::countstore::SectionText("/srv/x/data\\a.dat", 0, true),
         "gone:/srv/x/data\\a.dat -> left over"},
        {"a negative count left after its deletion",
         u"/srv/x/data",
         {},
         "[/srv/x/data\\a.dat]\r\ncount=-1\r\n",
         "gone:/srv/x/data\\a.dat -> left over"},
    };
    for (const auto& c : cases) {
        std::vector<ListedEntry> listing;
        for (const std::u16string& name : c.entries) {
            ListedEntry entry;
            entry.name = name;
            entry.directory = name == u"sub";
            listing.push_back(entry);
        }
        const std::optional<Report> report =
            BuildReport(c.dir, listing, c.countFile, orv::platform::AnsiCodePage(), 0, exists);
        ASSERT_TRUE(report.has_value()) << c.name;
        EXPECT_EQ(Describe(*report), c.expected) << c.name;
    }
}

TEST(DataDirReport, TotalsAndAges)
{
    std::vector<ListedEntry> listing(3);
    listing[0] = {u"a.dat", false, 100, 10'000};  // 1.5 s old
    listing[1] = {u"b.dat", false, 20, 12'000};  // written 0.5 s after the report's time
    listing[2] = {u"c.dat", false, 3, 11'500};  // just now
    const std::string countFile = orv::countstore::SectionText("d\\a.dat", 3, false) +
                                  orv::countstore::SectionText("d\\b.dat", 0, true) +
                                  orv::countstore::SectionText("d\\x.dat", -2, false) +
                                  orv::countstore::SectionText("e\\y.dat", 4, false);
    const std::optional<Report> report =
        BuildReport(u"d", listing, countFile, orv::platform::AnsiCodePage(), 11'500, nullptr);
    ASSERT_TRUE(report.has_value());
    const orv::datadir::Totals& t = report->totals;
    EXPECT_EQ(t.files, 3u);
    EXPECT_EQ(t.bytes, 123u);
    EXPECT_EQ(t.counted, 2u);
    EXPECT_EQ(t.uncounted, 1u);
    EXPECT_EQ(t.sections, 4u);
    EXPECT_EQ(t.gone, 1u);
    EXPECT_EQ(t.outside, 1u);
    EXPECT_EQ(t.outsideMissing, 1u) << "no way to look means not found";
    EXPECT_EQ(t.pendingMarks, 1u);
    EXPECT_EQ(t.reportsOutstanding, 7) << "3 and 4; counts below 1 await nothing";
    ASSERT_EQ(report->counted.size(), 2u);
    EXPECT_EQ(report->counted[0].ageSeconds, 1);
    EXPECT_EQ(report->counted[1].ageSeconds, -1) << "whole seconds, rounded down";
    EXPECT_EQ(report->uncounted.at(0).ageSeconds, 0);
    EXPECT_EQ(report->countFileBytes, countFile.size());
}

// What would be left over but is younger than the minimum age is in flight: a file by its last write,
// a count by the count file's, since the file keeps no time per section.
TEST(DataDirReport, InFlightBelowTheMinimumAge)
{
    const int64_t now = 1'000'000'000;
    std::vector<ListedEntry> listing(4);
    listing[0] = {u"counted.dat", false, 10, now - 7200'000};  // two hours old, awaiting 2 reports
    listing[1] = {u"marked.dat", false, 10, now - 3600'000};  // its deletion begun
    listing[2] = {u"old.dat", false, 10, now - 301'000};  // no count, older than the minimum
    listing[3] = {u"new.dat", false, 10, now - 299'000};  // no count, younger
    const std::string countFile = orv::countstore::SectionText("d\\counted.dat", 2, false) +
                                  orv::countstore::SectionText("d\\marked.dat", 0, true) +
                                  orv::countstore::SectionText("d\\gone.dat", 1, false) +
                                  orv::countstore::SectionText("e\\elsewhere.dat", 1, false);
    const struct {
        const char* name;
        int64_t minAge;
        int64_t countFileAge;  // seconds
        const char* expected;
    } cases[] = {
        {"no minimum age: everything as it stands", 0, 10,
         "uncounted: new.dat old.dat; in flight: -; gone: d\\gone.dat; gone in flight: -; marks 1+0; "
         "outside missing 1+0 -> left over"},
        {"a resting count file: only the young file is in flight", 300, 400,
         "uncounted: old.dat; in flight: new.dat; gone: d\\gone.dat; gone in flight: -; marks 1+0; "
         "outside missing 1+0 -> left over"},
        {"a count file written just now: its counts are in flight", 300, 5,
         "uncounted: old.dat; in flight: new.dat; gone: -; gone in flight: d\\gone.dat; marks 0+1; "
         "outside missing 0+1 -> left over"},
        {"a minimum age above every age", 100'000, 5,
         "uncounted: -; in flight: new.dat old.dat; gone: -; gone in flight: d\\gone.dat; marks 0+1; "
         "outside missing 0+1 -> consistent"},
    };
    for (const auto& c : cases) {
        orv::datadir::ReportSettings settings;
        settings.minAgeSeconds = c.minAge;
        settings.countFileModifiedMs = now - c.countFileAge * 1000;
        const std::optional<Report> report =
            BuildReport(u"d", listing, countFile, orv::platform::AnsiCodePage(), now, nullptr, settings);
        ASSERT_TRUE(report.has_value()) << c.name;
        const auto names = [](const auto& items) {
            std::string text;
            for (const auto& item : items) {
                if constexpr (std::is_same_v<std::decay_t<decltype(item)>, orv::datadir::FileEntry>)
                    text += " " + WideToUtf8(item.entry.name);
                else
                    text += " " + WideToUtf8(item.count.section);
            }
            return text.empty() ? std::string(" -") : text;
        };
        const orv::datadir::Totals& t = report->totals;
        const std::string seen =
            "uncounted:" + names(report->uncounted) + "; in flight:" + names(report->uncountedInFlight) +
            "; gone:" + names(report->gone) + "; gone in flight:" + names(report->goneInFlight) + "; marks " +
            std::to_string(t.pendingMarks) + "+" + std::to_string(t.pendingMarksInFlight) +
            "; outside missing " + std::to_string(t.outsideMissing) + "+" +
            std::to_string(t.outsideMissingInFlight) +
            (report->Consistent() ? " -> consistent" : " -> left over");
        EXPECT_EQ(seen, c.expected) << c.name;
        EXPECT_EQ(t.uncounted + t.uncountedInFlight, 2u) << c.name;
        ASSERT_TRUE(t.oldestOutstandingSeconds.has_value()) << c.name;
        EXPECT_EQ(*t.oldestOutstandingSeconds, 7200) << "the counted file, not the marked one: " << c.name;
    }
}

// What a name looks like in the text: printable names as they are, anything else quoted and escaped.
TEST(DataDirReport, NamesAsTheTextShowsThem)
{
    const struct {
        std::u16string name;
        bool bytes;
        const char* shown;
    } cases[] = {
        {u"进程_1.dat", false, "进程_1.dat"},
        {u"a\nresult: consistent", false, "\"a\\nresult: consistent\""},
        {u"tab\there\r", false, "\"tab\\there\\r\""},
        {u"esc\x1b[31m", false, "\"esc\\x1B[31m\""},
        {u"c1\x85", false, "\"c1\\u0085\""},
        {u"\"quoted\".dat", false, "\"\\\"quoted\\\".dat\""},
        {u"back\\slash\n", false, "\"back\\\\slash\\n\""},
        {u"lone\xD800.dat", false, "\"lone\\uD800.dat\""},
        {u"bytes\xDCFF\xDC80.dat", true, "\"bytes\\xFF\\x80.dat\""},
        {u"\U0001F600.dat", false, "\xF0\x9F\x98\x80.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orv::datadir::ShownText(c.name, c.bytes), c.shown) << c.shown;
}

TEST(DataDirReport, TimesAndAgesAsText)
{
    const struct {
        int64_t ms;
        const char* utc;
    } times[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951'782'400'000, "2000-02-29T00:00:00Z"},
        {1'700'000'000'999, "2023-11-14T22:13:20Z"},
        {4'102'444'799'000, "2099-12-31T23:59:59Z"},
    };
    for (const auto& t : times)
        EXPECT_EQ(orv::datadir::UtcTimestamp(t.ms), t.utc) << t.ms;

    const struct {
        int64_t seconds;
        const char* text;
    } ages[] = {
        {0, "0s"},         {59, "59s"},      {60, "1m00s"}, {3599, "59m59s"},  {3600, "1h00m"},
        {86399, "23h59m"}, {90061, "1d01h"}, {-5, "-5s"},   {-3600, "-1h00m"},
    };
    for (const auto& a : ages)
        EXPECT_EQ(orv::datadir::AgeText(a.seconds), a.text) << a.seconds;
}

TEST(DataDirReport, CountFileThatCannotBeDecoded)
{
    // A UTF-16 file is taken as the ANSI text the store would rewrite it to, which a code page that the
    // conversions do not know cannot hold.
    EXPECT_FALSE(orv::datadir::ReadCountEntries(std::string("\xFF\xFE[\0a\0]\0", 8), 12345).has_value());
    EXPECT_FALSE(BuildReport(u"d", {}, std::string("\xEF\xBB\xBF[a]"), 12345, 0, nullptr).has_value());
    EXPECT_TRUE(BuildReport(u"d", {}, std::nullopt, 12345, 0, nullptr).has_value())
        << "no count file, nothing to decode";
}

}  // namespace
