// A started ability (manager loaded, host handed over, DoStart done) in a fresh install tree, with the
// means to deliver records through the manager, report files finished, and look at the data directory
// and unref_file.ini.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tests/unit/ability/ability_fixture.h"

namespace orv::test {

// A log line of this module: "[" + function + "]" + message, at level 0 (received as 2) or 4 (as 5).
LogEvent ProgressOf(const std::u16string& function, const std::u16string& message);
LogEvent FailureOf(const std::u16string& function, const std::u16string& message);

inline const std::u16string kSendInfoFn = u"OrvCollectInfoAblility::SendInfo";
inline const std::u16string kAddRefFileFn = u"OrvCollectInfoAblility::_addRefFile";
inline const std::u16string kUnRefFileFn = u"OrvCollectInfoAblility::_unRefFile";
inline const std::u16string kCompletedFileFn = u"OrvCollectInfoAblility::_completedFile";
inline const std::u16string kDoOtherthingFn = u"OrvCollectInfoAblility::DoOtherthing";

// A module path (Windows-style, `\` separators allowed) as the test process opens it.
std::filesystem::path FsPath(const std::u16string& modulePath);
// ASCII as it is; for building expected texts.
std::u16string Widen(const std::string& ascii);
// The request DoOtherthing receives for `action` with `context`, as the proxy would send it.
std::string OtherthingRequest(const char* action, const Json::Value& context);
// {"collect_info":{"report_type":2,"detail":{"file":<path in code page 936>}}}
std::string ReferenceRecord(const std::u16string& path);
// {"collect_info":{"report_type":1}}
inline const std::string kRecordTypeOne = "{\"collect_info\":{\"report_type\":1}}";

class DataFileTest : public AbilityTest {
protected:
    void SetUp() override;

    // The data directory as the ability spells it, and the reference-count file in it.
    std::u16string DataDir() const { return tree.dir() + u"\\RVEng\\CollectInfo\\data"; }
    std::u16string IniPath() const { return DataDir() + u"\\unref_file.ini"; }
    std::filesystem::path DataFs() const { return FsPath(DataDir()); }

    // The enc client's answer for get_sessions_count: {"count": n}.
    void SetSessions(int32_t count);
    // SendInfo through the manager, on the manager's thread; its answer.
    int32_t Deliver(const std::u16string& typeName, const std::string& record);
    // A type-2 record naming `path`, delivered with the type name "ref"; its answer.
    int32_t Announce(const std::u16string& path) { return Deliver(u"ref", ReferenceRecord(path)); }
    // An "unrefile" request for `path` (converted to code page 936) through DoOtherthing.
    void Complete(const std::u16string& path);
    void CompleteRequest(const std::string& request);

    // "count" of the section for `path` as the profile functions give it (the lower-casing is the
    // ability's; pass the section name); empty optional when the section or key is missing.
    std::optional<std::u16string> CountOf(const std::u16string& section) const;
    // Every section name of unref_file.ini, in file order.
    std::vector<std::u16string> Sections() const;
    // The names of the entries of the data directory, sorted.
    std::vector<std::string> DataDirEntries() const;
    // The path of the latest announcement's "path", converted from code page 936; empty before one.
    std::u16string LastAnnouncedPath() const;

    // The manager's calls since SetUp.
    std::string NewJournal() const;

    std::optional<ManagerModule> manager;
    AbilityPtr ability;
    IAbilityInfo* info = nullptr;

private:
    size_t _journalStart = 0;
};

// A path's section name as the ability forms it: ASCII letters lowered.
std::u16string Lowered(const std::u16string& path);

}  // namespace orv::test
