// Collected records from the manager: each becomes (or names) a data file, which gets its reference
// count from the enc client's session count and is then announced to the collection proxy's actor.
#include "ability/ability.h"

#include <cstring>
#include <mutex>
#include <ctime>
#include <string>

#include "ability/data_file_rules.h"
#include "engine/output_data.h"
#include "host/notify_message.h"
#include "countstore/count_store.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "support/files.h"
#include "support/install.h"
#include "support/json.h"
#include "support/logger.h"
#include "support/text.h"

namespace {

constexpr const char16_t* kSendInfoFn = u"OrvCollectInfoAblility::SendInfo";
constexpr const char* kSessionsCountFunction = "get_sessions_count";
constexpr int32_t kReportTypeRecord = 1;
constexpr int32_t kReportTypeFile = 2;
// The notify sender's auxValue for a data-file announcement.
constexpr int32_t kAnnouncementAuxValue = 8;
// Records of one type within one second beyond this many are refused rather than searched further.
constexpr int32_t kMaxNameCollisions = 100000;

// The record is the first `length` bytes, or fewer when a NUL comes earlier.
std::string RecordText(const uint8_t* data, int32_t length)
{
    if (data == nullptr || length <= 0) return std::string();
    const char* begin = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(begin, 0, static_cast<size_t>(length));
    const size_t size = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin)
                                       : static_cast<size_t>(length);
    return std::string(begin, size);
}

// The enc client's "count", or 0 when its answer has none that reads as an integer.
int32_t SessionsCount(IEncClient* encClient)
{
    COutputDataImpl answer;
    encClient->CallFunction(kSessionsCountFunction, &answer);
    int32_t length = 0;
    const uint8_t* bytes = answer.GetData(&length);
    Json::Value reply;
    if (bytes != nullptr && length > 0)
        ParseJsonText(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)), reply);
    return orv::ability::Int32MemberOr0(reply, "count");
}

// {"info": type, "path": path} in styled form, both texts in code page 936.
std::string AnnouncementText(const std::u16string& typeName, const std::u16string& path)
{
    Json::Value announcement(Json::objectValue);
    announcement["info"] = WideToGbk(typeName);
    announcement["path"] = WideToGbk(path);
    return WriteStyledJson(announcement);
}

// The text comes back unchanged from code page 936, the announcement's code page.
bool SurvivesCodePage936(const std::u16string& text)
{
    if (text.empty()) return true;
    const std::string narrow = WideToGbk(text);
    const auto length = static_cast<int32_t>(narrow.size());
    std::u16string back(text.size() + 1, u'\0');
    const orv::platform::Conversion done = orv::platform::MultiByteToWide(
        kCpGbk, narrow.data(), length, back.data(), static_cast<int32_t>(back.size()));
    return done.count > 0 && back.compare(0, static_cast<size_t>(done.count), text) == 0 &&
           static_cast<size_t>(done.count) == text.size();
}

// The path a report-type-2 record names, or empty with `result` saying why.
std::u16string ReferencedPath(const Json::Value& collectInfo, OrvCollectInfoAblility::RecordOutcome& result)
{
    const Json::Value* detail = JsonMember(collectInfo, "detail");
    const std::string file = detail != nullptr ? GetNarrowMember(*detail, "file") : std::string();
    // AnsiToWide would stop at a NUL and count another file; CR and LF would reach the count file; blanks
    // around it would share the count of the path without them.
    if (orv::ability::HasControlCharacter(file) || orv::ability::HasOuterBlank(AnsiToWide(file))) {
        result = OrvCollectInfoAblility::RecordOutcome::BadReferencedPath;
        return std::u16string();
    }
    std::u16string path = AnsiToWide(file);
    if (!path.empty()) result = OrvCollectInfoAblility::RecordOutcome::Referenced;
    return path;
}

}  // namespace

bool OrvCollectInfoAblility::_nameTaken(const std::u16string& path)
{
    const std::u16string section = orv::ability::RefCountSectionOf(path);
    {
        std::lock_guard<std::mutex> guard(_nameHints.mutex);
        if (_nameHints.uncounted.count(section) != 0) return true;
    }
    return _counts != nullptr && _counts->Contains(section);
}

int32_t OrvCollectInfoAblility::SendInfo(const char16_t* typeName, const uint8_t* data, int32_t length)
{
    // Nothing may escape into the manager's thread; a failure on the way answers 0.
    try {
        const std::u16string type = typeName != nullptr ? std::u16string(typeName) : std::u16string();
        ORV_LOG(kLogProgress, kSendInfoFn, u"%s  data arrived %s", kSendInfoFn, type);

        RecordOutcome outcome = RecordOutcome::Nothing;
        orv::platform::OsError writeError;
        const std::u16string path =
            CollectedRecordToFile(_dataDir, type, data, length, &outcome, &writeError);
        // Counted or not, once SendInfo returns the file's name is no longer in flight.
        struct Uncounted {
            NameHints& hints;
            std::u16string section;
            ~Uncounted()
            {
                if (section.empty()) return;
                std::lock_guard<std::mutex> guard(hints.mutex);
                hints.uncounted.erase(section);
            }
        } uncounted{_nameHints, outcome == RecordOutcome::Written ? orv::ability::RefCountSectionOf(path)
                                                                  : std::u16string()};
        if (outcome == RecordOutcome::BadTypeName)
            ORV_LOG(kLogFailure, kSendInfoFn, u"%s invalid type name %s", kSendInfoFn, type);
        if (outcome == RecordOutcome::BadReferencedPath)
            ORV_LOG(kLogFailure, kSendInfoFn, u"%s invalid file path for type %s", kSendInfoFn, type);
        ORV_LOG(kLogProgress, kSendInfoFn, u"%s create file %s", kSendInfoFn, path);

        if (outcome == RecordOutcome::BadTypeName || outcome == RecordOutcome::BadReferencedPath) return 0;
        if (outcome == RecordOutcome::WriteFailed) {
            // Announcing it would send every consumer after a file that is not there, or is cut short.
            const std::u16string cause = writeError.code != 0
                                             ? u" (" + orv::platform::DescribeOsError(writeError) + u")"
                                             : std::u16string();
            ORV_LOG(kLogFailure, kSendInfoFn, u"%s write file %s failed%s", kSendInfoFn, path, cause);
            return 0;
        }
        if (path.empty()) return 1;
        if (_host == nullptr) return 0;

        void* service = nullptr;
        _host->QueryService(kSidEncClient, &service);
        IEncClient* encClient = static_cast<IEncClient*>(service);
        if (encClient == nullptr) {
            ORV_LOG(kLogFailure, kSendInfoFn, u"%s get encClient failed ", kSendInfoFn);
            return 0;
        }
        const int32_t sessions = SessionsCount(encClient);

        // The count exists before any consumer can learn of the file and report it finished.
        bool stored = false;
        _addRefFile(_dataDir, path, sessions, &stored);
        if (!stored) {
            // Announced without a count, the file would be deleted at the first session's report. The
            // manager's own file (report type 2) stays where the manager put it.
            if (outcome == RecordOutcome::Written) orv::platform::DeleteFileAt(path);
            ORV_LOG(kLogFailure, kSendInfoFn, u"%s count of %s not stored, nothing announced%s", kSendInfoFn,
                    path, _countFailureCause());
            return 0;
        }

        if (_notifySender != nullptr) {
            const std::string payload = AnnouncementText(type, path);
            NotifyMessage message;
            SetSharedText(message.sourceActor, kAbilityActor);
            SetSharedText(message.targetActor, kProductActor);
            SetSharedText(message.auxText, "");
            SetSharedText(message.payload, payload.c_str());
            message.auxValue = kAnnouncementAuxValue;
            COutputDataImpl answer;
            _notifySender->Send(&message, &answer);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

std::u16string OrvCollectInfoAblility::CollectedRecordToFile(const std::u16string& dataDir,
                                                             const std::u16string& typeName,
                                                             const uint8_t* data, int32_t length,
                                                             RecordOutcome* outcome,
                                                             orv::platform::OsError* writeError)
{
    RecordOutcome ignored;
    RecordOutcome& result = outcome != nullptr ? *outcome : ignored;
    result = RecordOutcome::Nothing;

    Json::Value record;
    ParseJsonText(RecordText(data, length), record);
    const Json::Value* collectInfo = JsonMember(record, "collect_info");
    const int32_t reportType =
        collectInfo != nullptr ? orv::ability::Int32MemberOr0(*collectInfo, "report_type") : 0;
    if (reportType == kReportTypeFile) return ReferencedPath(*collectInfo, result);
    if (reportType != kReportTypeRecord) return std::u16string();
    // A name that code page 936 does not hold would be announced under another spelling than the file's.
    if (!orv::ability::IsUsableTypeName(typeName) || !SurvivesCodePage936(typeName)) {
        result = RecordOutcome::BadTypeName;
        return std::u16string();
    }
    return _writeDataFile(dataDir, typeName, data, length, result, writeError);
}

// A second record of the same type within the same second must not replace the first one's file: its
// data would be lost and its count reset while consumers of the first announcement still read it. Such a
// record gets the first free name "<type>_<seconds>_<n>.dat" instead.
std::u16string OrvCollectInfoAblility::_writeDataFile(const std::u16string& dataDir,
                                                      const std::u16string& typeName, const uint8_t* data,
                                                      int32_t length, RecordOutcome& result,
                                                      orv::platform::OsError* error)
{
    const long long seconds = static_cast<long long>(std::time(nullptr));
    // Too long for the name buffer: nothing is formatted, and the path would be the directory itself.
    if (orv::ability::DataFileName(typeName, seconds, 0).empty()) {
        result = RecordOutcome::BadTypeName;
        return std::u16string();
    }
    int32_t n = _nameHint(typeName, seconds);
    for (;; ++n) {
        const std::u16string name = orv::ability::DataFileName(typeName, seconds, n);
        if (name.empty()) {
            result = RecordOutcome::BadTypeName;
            return std::u16string();
        }
        const std::u16string path = dataDir + u"\\" + name;
        // Taken also when another data file's section, or one being counted, differs only in ASCII case.
        const NewFileResult written =
            _nameTaken(path) ? NewFileResult::AlreadyExists : WriteBufferToNewFile(path, data, length, error);
        if (written == NewFileResult::Written) {
            result = RecordOutcome::Written;
            std::lock_guard<std::mutex> guard(_nameHints.mutex);
            _nameHints.uncounted.insert(orv::ability::RefCountSectionOf(path));
            if (_nameHints.seconds == seconds) _nameHints.nextSuffix[typeName] = n + 1;
            return path;
        }
        if (written == NewFileResult::Failed || n >= kMaxNameCollisions) {
            result = RecordOutcome::WriteFailed;
            return path;
        }
    }
}

int32_t OrvCollectInfoAblility::_nameHint(const std::u16string& typeName, long long seconds)
{
    std::lock_guard<std::mutex> guard(_nameHints.mutex);
    if (_nameHints.seconds != seconds) {
        _nameHints.seconds = seconds;
        _nameHints.nextSuffix.clear();
    }
    auto hint = _nameHints.nextSuffix.find(typeName);
    return hint != _nameHints.nextSuffix.end() ? hint->second : 0;
}
