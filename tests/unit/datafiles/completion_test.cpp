// Completion reports ("unrefile"): counting down in unref_file.ini, deleting finished files, the
// manager's deletion notices, and what a path from outside may not make the ability do.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "support/install.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

std::u16string Upper(const std::u16string& path)
{
    std::u16string upper = path;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return upper;
}

std::vector<LogEvent> ReportLines(const std::u16string& path, int32_t count, bool deleted)
{
    Json::Value context(Json::objectValue);
    context["file"] = WideToGbk(path);
    std::vector<LogEvent> lines{
        ProgressOf(kDoOtherthingFn,
                   kDoOtherthingFn + u" json data " + AnsiToWide(OtherthingRequest("unrefile", context))),
        ProgressOf(kCompletedFileFn, kCompletedFileFn + u" complete file " + path),
    };
    lines.push_back(
        ProgressOf(kCompletedFileFn, kCompletedFileFn + u" filename[" + GetFileNamePart(path) + u"]"));
    lines.push_back(ProgressOf(kUnRefFileFn, kUnRefFileFn + u" unreference file " + path + u" result " +
                                                 Widen(std::to_string(count))));
    if (deleted) lines.push_back(ProgressOf(kCompletedFileFn, kCompletedFileFn + u" delete file " + path));
    return lines;
}

// A wide text as the test manager's journal shows it.
std::string JournalText(const std::u16string& text)
{
    std::string shown;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\') {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
            shown += hex;
        }
    }
    return shown;
}

class CompletionTest : public DataFileTest {
protected:
    // A data file of type 1 delivered with `sessions` sessions; its path.
    std::u16string DeliverFile(const std::u16string& type, int32_t sessions)
    {
        SetSessions(sessions);
        EXPECT_EQ(Deliver(type, kRecordTypeOne), 1);
        const std::u16string path = LastAnnouncedPath();
        EXPECT_TRUE(std::filesystem::exists(FsPath(path)));
        return path;
    }
};

TEST_F(CompletionTest, AFileAnnouncedForTwoSessionsIsDeletedByTheSecondReport)
{
    const std::u16string path = DeliverFile(u"report", 2);

    log.Clear();
    Complete(path);
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"1"));
    EXPECT_TRUE(std::filesystem::exists(FsPath(path)));
    EXPECT_EQ(Lines(), ReportLines(path, 1, false));

    log.Clear();
    Complete(path);
    EXPECT_EQ(Sections(), std::vector<std::u16string>{}) << "the section is removed at 0";
    EXPECT_FALSE(std::filesystem::exists(FsPath(path)));
    EXPECT_EQ(Lines(), ReportLines(path, 0, true));
}

TEST_F(CompletionTest, AFileAnnouncedForNoSessionGoesNegativeAndIsDeletedAtOnce)
{
    const std::u16string path = DeliverFile(u"report", 0);
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"0"));

    log.Clear();
    Complete(path);
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"-1")) << "the section stays";
    EXPECT_FALSE(std::filesystem::exists(FsPath(path)));
    EXPECT_EQ(Lines(), ReportLines(path, -1, true));

    log.Clear();
    Complete(path);
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"-2"));
    EXPECT_EQ(Lines(), ReportLines(path, -2, true)) << "it was announced: the deletion is tried again";
}

TEST_F(CompletionTest, AReportForAFileWithoutASectionWritesMinusOneAndDeletesIt)
{
    const std::u16string path = DataDir() + u"\\Unannounced_1.dat";
    WriteFileBytes(FsPath(path), "x");

    Complete(path);
    EXPECT_EQ(Sections(), std::vector<std::u16string>{Lowered(path)});
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"-1"));
    EXPECT_FALSE(std::filesystem::exists(FsPath(path)));

    log.Clear();
    Complete(path);
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"-2"));
    EXPECT_EQ(Lines(), ReportLines(path, -2, true));
}

TEST_F(CompletionTest, SectionsFoldOnlyTheCaseOfAsciiLetters)
{
    const std::u16string path = DataDir() + u"\\Case_1.DAT";
    WriteFileBytes(FsPath(path), "x");
    SetSessions(2);
    ASSERT_EQ(Announce(path), 1);

    log.Clear();
    Complete(Upper(path));
#ifdef _WIN32
    // Both spellings name the file: one count for both.
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"1"));
#else
    // Another file, or none: counting it would let the next genuine report delete the announced file
    // before its second session read it.
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"2")) << "a case variant counts nothing";
    EXPECT_EQ(Lines().back(),
              FailureOf(kCompletedFileFn, kCompletedFileFn + u" invalid file path " + Upper(path)));
    Complete(path);
    EXPECT_TRUE(std::filesystem::exists(FsPath(path)));
#endif
    Complete(path);
    EXPECT_EQ(CountOf(Lowered(path)), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(FsPath(path)));

    // Cyrillic capital and small De: two sections.
    const std::u16string capital = DataDir() + u"\\\u0414.dat";
    const std::u16string small = DataDir() + u"\\\u0434.dat";
    SetSessions(1);
    ASSERT_EQ(Announce(capital), 1);
    Complete(small);
    EXPECT_EQ(CountOf(Lowered(capital)), std::u16string(u"1"));
    EXPECT_EQ(CountOf(Lowered(small)), std::u16string(u"-1"));
}

TEST_F(CompletionTest, ANewAnnouncementSetsTheCountInsteadOfAddingToIt)
{
    TempDir elsewhere;
    const std::u16string path = elsewhere.wide(u"shared.json");
    SetSessions(5);
    ASSERT_EQ(Announce(path), 1);
    SetSessions(3);
    ASSERT_EQ(Announce(path), 1);
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"3"));
    EXPECT_EQ(Lines().back(),
              ProgressOf(kAddRefFileFn, kAddRefFileFn + u" add file " + path + u" reference  3"));
}

TEST_F(CompletionTest, TheCountTextReadsAsStrtolWouldWithinThirtyOneCharacters)
{
    const struct {
        const char* label;
        const char* value;  // as it stands in the file
        const char16_t* after;  // null: the section is removed
        bool deleted;
    } rows[] = {
        {"blanks before 7 (kept by quotes)", "\"   7\"", u"6", false},
        {"plus sign", "+3", u"2", false},
        {"digits then letters", "4abc", u"3", false},
        {"letter first", "x7", u"-1", true},
        {"empty", "", u"-1", true},
        {"minus only", "-", u"-1", true},
        {"only 31 characters are read",
         "000000000000000000000000000000"
         "12",
         nullptr, true},
    };
    std::string ini;
    int n = 0;
    std::vector<std::u16string> paths;
    for (const auto& row : rows) {
        const std::u16string path = DataDir() + u"\\count_" + Widen(std::to_string(n++)) + u".dat";
        WriteFileBytes(FsPath(path), "x");
        ini += "[" + WideToGbk(Lowered(path)) + "]\r\ncount=" + row.value + "\r\n";
        paths.push_back(path);
    }
    WriteFileBytes(FsPath(IniPath()), ini);

    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        Complete(paths[i]);
        if (rows[i].after != nullptr)
            EXPECT_EQ(CountOf(Lowered(paths[i])), std::u16string(rows[i].after));
        else
            EXPECT_EQ(CountOf(Lowered(paths[i])), std::nullopt);
        EXPECT_EQ(std::filesystem::exists(FsPath(paths[i])), !rows[i].deleted);
    }
}

TEST_F(CompletionTest, FileNamesWithTgExtOrDbCollectAreNoticedToTheManagerOnEveryReport)
{
    const std::u16string tgExt = DataDir() + u"\\abc_tg_ext_1.dat";
    WriteFileBytes(FsPath(tgExt), "x");
    SetSessions(2);
    ASSERT_EQ(Announce(tgExt), 1);
    std::string journal;
    const std::string tgLine =
        "SetContext key=\"del_tg_ds_ext_file\" length=" + std::to_string(tgExt.size()) + " data=\"" +
        JournalText(tgExt) + "\"\n";
    Complete(tgExt);
    journal += tgLine;
    EXPECT_EQ(NewJournal(), journal) << "while the count stays above 0";
    EXPECT_TRUE(std::filesystem::exists(FsPath(tgExt)));
    Complete(tgExt);
    journal += tgLine;
    EXPECT_EQ(NewJournal(), journal);
    EXPECT_FALSE(std::filesystem::exists(FsPath(tgExt)));

    const struct {
        const char* label;
        std::u16string path;
        std::string notice;  // the journal line, empty for none
    } rows[] = {
        {"tg_ext_ outside the data directory, 21 characters", u"C:\\d\\abc_tg_ext_1.dat",
         "SetContext key=\"del_tg_ds_ext_file\" length=21 data=\"C:\\u005cd\\u005cabc_tg_ext_1.dat\"\n"},
        {"db_collect_ in the name", u"C:\\d\\x_db_collect_2.dat",
         "SetContext key=\"del_db_collect_file\" length=23 data=\"C:\\u005cd\\u005cx_db_collect_2.dat\"\n"},
        {"both: once, as tg_ext_", u"C:\\d\\db_collect_tg_ext_.dat",
         "SetContext key=\"del_tg_ds_ext_file\" length=27 "
         "data=\"C:\\u005cd\\u005cdb_collect_tg_ext_.dat\"\n"},
        {"db_collect_ in the directory only", u"C:\\db_collect_\\plain.dat", ""},
        {"tg_ext_ in the directory only", u"C:\\tg_ext_\\plain.dat", ""},
        {"capitals do not match", u"C:\\d\\TG_EXT_1.dat", ""},
        {"forward slash separates too", u"C:/tg_ext_/plain.dat", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        Complete(row.path);
        journal += row.notice;
        EXPECT_EQ(NewJournal(), journal);
        EXPECT_TRUE(log.Has(2, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" filename[" +
                                   GetFileNamePart(row.path) + u"]"));
        EXPECT_EQ(CountOf(Lowered(row.path)), std::u16string(u"-1")) << "counted all the same";
    }
}

TEST_F(CompletionTest, APathOutsideTheDataDirectoryIsDeletedOnlyWhenItWasAnnounced)
{
    TempDir elsewhere;
    const std::u16string outside = elsewhere.wide(u"victim.txt");
    WriteFileBytes(FsPath(outside), "precious");
    const std::filesystem::path collectInfo = FsPath(DataDir()).parent_path();
    const std::u16string sibling = DataDir() + u"\\..\\sibling.dat";
    WriteFileBytes(collectInfo / "sibling.dat", "precious");

    for (const char16_t* count : {u"-1", u"-2"}) {
        log.Clear();
        Complete(outside);
        EXPECT_EQ(CountOf(Lowered(outside)), std::u16string(count)) << "counted as specified";
        EXPECT_TRUE(log.Has(5, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" not a data file, " +
                                   outside + u" kept"));
    }
    // A step up out of the data directory is not how the module spells its paths: refused uncounted.
    log.Clear();
    Complete(sibling);
    EXPECT_EQ(CountOf(Lowered(sibling)), std::nullopt);
    EXPECT_TRUE(
        log.Has(5, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" invalid file path " + sibling));
    EXPECT_EQ(ReadFileBytes(FsPath(outside)), "precious");
    EXPECT_EQ(ReadFileBytes(collectInfo / "sibling.dat"), "precious");

    // Announced (type 2) files outside are the ability's to delete, with a count of 1 or of 0.
    for (const int32_t sessions : {1, 0}) {
        SCOPED_TRACE(sessions);
        const std::u16string announced =
            elsewhere.wide(u"announced" + Widen(std::to_string(sessions)) + u".json");
        WriteFileBytes(FsPath(announced), "data");
        SetSessions(sessions);
        ASSERT_EQ(Announce(announced), 1);
        log.Clear();
        Complete(announced);
        EXPECT_FALSE(std::filesystem::exists(FsPath(announced)));
        EXPECT_EQ(Lines(), ReportLines(announced, sessions - 1, true));
    }
}

TEST_F(CompletionTest, InsideTheDataDirectoryIsJudgedOnTheFileSystemsAnswer)
{
    // `/` for `\` after the data directory is another spelling of a path than the module's own.
    const std::u16string plain = DataDir() + u"\\slashed_1.dat";
    WriteFileBytes(FsPath(plain), "x");
    const std::u16string slashed = DataDir() + u"/slashed_1.dat";
    log.Clear();
    Complete(slashed);
    EXPECT_TRUE(std::filesystem::exists(FsPath(plain)));
    EXPECT_TRUE(
        log.Has(5, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" invalid file path " + slashed));

    // The capitals name the data directory on Windows only; on POSIX they name another directory.
    const std::u16string upper = Upper(DataDir() + u"\\upper_1.dat");
    WriteFileBytes(FsPath(DataDir() + u"\\upper_1.dat"), "x");
    log.Clear();
    Complete(upper);
#ifdef _WIN32
    EXPECT_TRUE(log.Has(2, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" delete file " + upper));
    EXPECT_FALSE(std::filesystem::exists(FsPath(DataDir() + u"\\upper_1.dat")));
#else
    EXPECT_TRUE(log.Has(5, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" not a data file, " + upper +
                               u" kept"));
    EXPECT_TRUE(std::filesystem::exists(FsPath(DataDir() + u"\\upper_1.dat")));
#endif
}

TEST_F(CompletionTest, TheReferenceCountFileItselfIsNeverDeleted)
{
    const std::u16string path = DeliverFile(u"report", 2);
    const std::u16string spellings[] = {IniPath(), Upper(IniPath()), IniPath() + u". ",
                                        IniPath() + u"::$DATA"};
    for (const std::u16string& spelling : spellings) {
        SCOPED_TRACE(WideToUtf8(spelling));
        Complete(spelling);
        EXPECT_TRUE(std::filesystem::exists(FsPath(IniPath())));
    }
    EXPECT_EQ(CountOf(Lowered(path)), std::u16string(u"2"));
}

TEST_F(CompletionTest, APathWithALineBreakOrNulChangesNoOtherSectionAndDeletesNothing)
{
    const std::u16string victim = DeliverFile(u"victim", 2);
    const std::u16string evilName = DataDir() + u"\\evil\nname.dat";
    const std::string iniBefore = ReadFileBytes(FsPath(IniPath()));
#if !defined(_WIN32)
    WriteFileBytes(FsPath(evilName), "x");  // Windows refuses such a name
#endif

    const struct {
        const char* label;
        std::string file;
    } rows[] = {
        {"NUL after the victim's path", WideToGbk(victim) + std::string("\0.x", 3)},
        {"CR LF and another section", "C:\\d\\a.dat]\r\n[" + WideToGbk(Lowered(victim)) + "]\r\ncount=1"},
        {"LF inside the data directory", WideToGbk(evilName)},
        {"CR alone", WideToGbk(DataDir()) + "\\a\r.dat"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        Json::Value context(Json::objectValue);
        context["file"] = row.file;
        CompleteRequest(OtherthingRequest("unrefile", context));
        const std::vector<LogEvent> lines = Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], FailureOf(kCompletedFileFn,
                                      kCompletedFileFn + u" invalid file path " + AnsiToWide(row.file)));
    }
    EXPECT_EQ(ReadFileBytes(FsPath(IniPath())), iniBefore);
    EXPECT_EQ(CountOf(Lowered(victim)), std::u16string(u"2"));
    EXPECT_TRUE(std::filesystem::exists(FsPath(victim)));
#if !defined(_WIN32)
    EXPECT_TRUE(std::filesystem::exists(FsPath(evilName)));
#endif
    EXPECT_EQ(NewJournal(), "") << "no notice to the manager either";
}

TEST_F(CompletionTest, ContextsOfTheWrongShapeReadAsAnEmptyPath)
{
    const char* requests[] = {
        "{\"param\":{\"action\":\"unrefile\",\"context\":{\"file\":5}}}",
        "{\"param\":{\"action\":\"unrefile\",\"context\":{\"file\":{\"a\":\"b\"}}}}",
        "{\"param\":{\"action\":\"unrefile\",\"context\":[\"C:\\\\a.dat\"]}}",
        "{\"param\":{\"action\":\"unrefile\",\"context\":\"C:\\\\a.dat\"}}",
        "{\"param\":{\"action\":\"unrefile\"}}",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        log.Clear();
        CompleteRequest(request);
        EXPECT_TRUE(log.Has(2, u"[" + kCompletedFileFn + u"]" + kCompletedFileFn + u" complete file "));
    }
    EXPECT_EQ(NewJournal(), "");
}

TEST_F(AbilityTest, AReportBeforeInitIsLoggedAndIgnored)
{
    AbilityPtr ability = Create();
    ASSERT_TRUE(ability->InitFinished(&services.host));
    log.Clear();
    Json::Value context(Json::objectValue);
    context["file"] = "C:\\d\\abc_tg_ext_1.dat";
    const std::string request = OtherthingRequest("unrefile", context);
    ASSERT_TRUE(Callback()->DoOtherthing(request.c_str(), nullptr));
    EXPECT_EQ(Lines(),
              (std::vector<LogEvent>{
                  ProgressOf(kDoOtherthingFn, kDoOtherthingFn + u" json data " + AnsiToWide(request)),
                  ProgressOf(kCompletedFileFn, kCompletedFileFn + u" complete file C:\\d\\abc_tg_ext_1.dat"),
                  FailureOf(kCompletedFileFn,
                            kCompletedFileFn + u" no data directory, file C:\\d\\abc_tg_ext_1.dat ignored"),
              }));
}

}  // namespace
}  // namespace orv::test
