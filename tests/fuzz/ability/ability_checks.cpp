#include "tests/fuzz/ability/ability_checks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>

#include <json/json.h>

#include "support/text.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/json_check.h"

namespace orv::fuzz {
namespace {

const std::string kFixedReply = "{\n   \"nRet\" : 1\n}\n";
constexpr const char* kAbilityActor = "CollectInfo_S_Actor";
constexpr const char* kProductActor = "CollectInfo_C_Product_Actor";
const std::string kCountFile = "unref_file.ini";
// Type names up to this length make names that fit every file system here (255 bytes of UTF-8 for a
// name on POSIX, 260 units for a path on Windows).
constexpr size_t kLongTypeName = 60;

bool Survives936(const std::u16string& text)
{
    return AnsiToWide(WideToGbk(text)) == text;
}

std::u16string AsciiLower(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

// A wide text as the test manager's journal shows it.
std::string JournalText(const std::u16string& text)
{
    std::string shown = "\"";
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\') {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
            shown += hex;
        }
    }
    return shown + "\"";
}

std::string JournalBytes(const std::string& bytes)
{
    std::string shown = "\"";
    for (const char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    return shown + "\"";
}

bool HasLine(const std::string& journal, const std::string& line)
{
    return ("\n" + journal).find("\n" + line + "\n") != std::string::npos;
}

// strtol's reading in the C locale, clamped to 32 bits.
int32_t LeadingNumber(const std::string& text)
{
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A type name every system takes as the start of a file name in the data directory.
bool PlainTypeName(const std::u16string& name)
{
    if (name.size() > kLongTypeName || name.find(u"..") != std::u16string::npos) return false;
    for (const char16_t c : name) {
        if (c < 0x20 || std::u16string(u"\\/:<>\"|?*").find(c) != std::u16string::npos) return false;
        // Lone surrogates have no file-system spelling on POSIX.
        if (c >= 0xD800 && c <= 0xDFFF) return false;
    }
    return true;
}

bool Exists(const std::u16string& path)
{
    std::error_code ec;
    return std::filesystem::exists(Sandbox::Fs(path), ec);
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The announcement's texts converted back as a consumer reads them.
struct Announcement {
    std::u16string info;
    std::u16string path;
};

Announcement ReadAnnouncement(const test::SentNotification& sent)
{
    FUZZ_CHECK(sent.sourceActor == std::string(kAbilityActor) &&
                   sent.targetActor == std::string(kProductActor),
               "an announcement between the wrong actors");
    FUZZ_CHECK(sent.payload.has_value(), "an announcement without a payload");
    std::string error;
    FUZZ_CHECK(IsStrictJson(*sent.payload, false, &error),
               "the announcement is not JSON (" + error + "): " + Shown(*sent.payload));
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    const bool read =
        reader->parse(sent.payload->data(), sent.payload->data() + sent.payload->size(), &root, nullptr);
    FUZZ_CHECK(read && root.isObject() && root.size() == 2 && root["info"].isString() &&
                   root["path"].isString(),
               "the announcement is not {\"info\", \"path\"}: " + Shown(*sent.payload));
    return Announcement{AnsiToWide(root["info"].asString()), AnsiToWide(root["path"].asString())};
}

std::vector<std::string> NewEntries(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after)
{
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    added.erase(std::remove(added.begin(), added.end(), kCountFile), added.end());
    return added;
}

std::string Listed(const std::vector<std::string>& names)
{
    std::string shown;
    for (const std::string& name : names)
        shown += (shown.empty() ? "" : ", ") + Shown(name);
    return "[" + shown + "]";
}

}  // namespace

void AbilityChecks::Replied(const char* call, bool result, const std::optional<std::string>& reply,
                            bool falseWithoutBuffer) const
{
    FUZZ_CHECK(result == (reply.has_value() || !falseWithoutBuffer),
               std::string(call) + " gave " + (result ? "true" : "false"));
    if (reply) FUZZ_CHECK(*reply == kFixedReply, std::string(call) + " replied " + Shown(*reply));
}

void AbilityChecks::Classified(const std::string& request, int32_t type,
                               std::optional<int32_t> expected) const
{
    FUZZ_CHECK(type == 0 || type == 1 || type == 2 || type == 4,
               "GetFuncType gave " + std::to_string(type) + " for " + Shown(request));
    if (expected)
        FUZZ_CHECK(type == *expected, "GetFuncType gave " + std::to_string(type) + " for " + Shown(request));
}

void AbilityChecks::Started(bool reachedManager, const std::string& journal,
                            const std::optional<std::pair<std::u16string, std::u16string>>& texts) const
{
    if (!reachedManager) {
        FUZZ_CHECK(journal.empty(), "a repeated DoStart reached the manager: " + Shown(journal));
        return;
    }
    FUZZ_CHECK(journal.find("SetCollectParam ") == 0 &&
                   journal.find("\nStartCollect callback=set\n") != std::string::npos,
               "DoStart did not start the manager: " + Shown(journal));
    if (texts && Survives936(texts->first) && Survives936(texts->second)) {
        const std::string line =
            "SetCollectParam product=" + JournalText(texts->first) + " combo=" + JournalText(texts->second);
        FUZZ_CHECK(HasLine(journal, line),
                   "DoStart handed the manager " + Shown(journal) + ", expected " + Shown(line));
    }
}

void AbilityChecks::Stopped(bool wasStarted, bool result, const std::string& journal) const
{
    FUZZ_CHECK(result == wasStarted, std::string("DoStop gave ") + (result ? "true" : "false"));
    FUZZ_CHECK(journal == (wasStarted ? "StopCollect\n" : ""), "DoStop told the manager " + Shown(journal));
}

void AbilityChecks::OnceKeyHandedOn(const std::string& journal, const std::string& key) const
{
    const std::string line =
        "SetContext key=\"ONCEKEY\" length=" + std::to_string(key.size()) + " data=" + JournalBytes(key);
    FUZZ_CHECK(HasLine(journal, line),
               "the once key " + Shown(key) + " reached the manager as " + Shown(journal));
}

void AbilityChecks::PolicyApplied(bool applies, const std::vector<sandbox::TgRBDService::Item>& items,
                                  const std::optional<std::string>& open) const
{
    if (!applies) {
        FUZZ_CHECK(items.empty(), "a policy that does not apply reached the tgRBD service");
        return;
    }
    const int32_t expected = LeadingNumber(open.value_or(std::string()));
    FUZZ_CHECK(items.size() == 1 && items[0].name == "D_S15" && items[0].value == expected,
               "the point-frequency policy with open " + (open ? Shown(*open) : std::string("(none)")) +
                   " did not set D_S15 to " + std::to_string(expected));
}

void AbilityChecks::Delivered(const Delivery& delivery, int32_t result,
                              const std::vector<test::SentNotification>& announcements,
                              const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    FUZZ_CHECK(result == 0 || result == 1, "SendInfo answered " + std::to_string(result));
    FUZZ_CHECK(announcements.size() <= 1,
               "one delivery, " + std::to_string(announcements.size()) + " announcements");
    const std::vector<std::string> added = NewEntries(before, after);
    const std::string what =
        "SendInfo of type " + Shown(delivery.typeName) + " with " + Shown(delivery.bytes);

    switch (delivery.kind) {
        case Delivery::Kind::File: {
            // A name that code page 936 cannot hold would be announced in another spelling than the file's.
            if (!Survives936(delivery.typeName))
                FUZZ_CHECK(result == 0, what + " answered 1 for a type name 936 cannot hold");
            else if (PlainTypeName(delivery.typeName))
                FUZZ_CHECK(result == 1, what + " answered 0");
            if (result == 0) {
                FUZZ_CHECK(announcements.empty() && added.empty(),
                           what + " answered 0 and left " + Listed(added));
                return;
            }
            FUZZ_CHECK(announcements.size() == 1, what + " announced nothing");
            FUZZ_CHECK(added.size() == 1, what + " added " + Listed(added) + " to the data directory");
            const Announcement announced = ReadAnnouncement(announcements[0]);
            const std::u16string prefix = _sandbox.dataDir() + u"\\";
            FUZZ_CHECK(announced.path.compare(0, prefix.size(), prefix) == 0 &&
                           announced.path.find_first_of(u"\\/", prefix.size()) == std::u16string::npos,
                       what + " announced a path outside the data directory: " + Shown(announced.path));
            const std::filesystem::path written =
                Sandbox::Fs(_sandbox.dataDir()) / std::filesystem::u8path(added[0]);
            FUZZ_CHECK(ReadAll(written) == delivery.bytes,
                       what + ": the file " + Shown(added[0]) + " holds other bytes");
            _written.insert(added[0]);
            FUZZ_CHECK(announced.info == delivery.typeName,
                       what + " announced the type " + Shown(announced.info));
            FUZZ_CHECK(Sandbox::Fs(announced.path) == written,
                       what + " announced " + Shown(announced.path) + " for the file " + Shown(added[0]));
            // Counts are kept by path without regard to ASCII case: a new data file never takes the count of
            // a file still counted.
            for (const auto& [path, file] : _files) {
                FUZZ_CHECK(path == announced.path || AsciiLower(path) != AsciiLower(announced.path) ||
                               MayBeGone(path) || !Exists(path),
                           what + " wrote " + Shown(announced.path) + ", which shares the count of " +
                               Shown(path));
            }
            Announce(announced.path, delivery.sessions);
            return;
        }
        case Delivery::Kind::Reference: {
            FUZZ_CHECK(result == 1 && announcements.size() == 1,
                       what + " did not announce the file it names");
            FUZZ_CHECK(added.empty(), what + " added " + Listed(added) + " to the data directory");
            const Announcement announced = ReadAnnouncement(announcements[0]);
            FUZZ_CHECK(announced.path == delivery.referenced,
                       what + " announced " + Shown(announced.path) + " for " + Shown(delivery.referenced));
            Announce(announced.path, delivery.sessions);
            return;
        }
        case Delivery::Kind::Nothing:
            FUZZ_CHECK(result == 1 && announcements.empty() && added.empty(),
                       what + " delivered something: " + Listed(added));
            return;
        case Delivery::Kind::Unknown: {
            if (announcements.empty()) {
                FUZZ_CHECK(added.empty(), what + " left " + Listed(added) + " without announcing it");
                return;
            }
            FUZZ_CHECK(added.size() <= 1, what + " added " + Listed(added));
            const Announcement announced = ReadAnnouncement(announcements[0]);
            if (!added.empty()) {
                const std::filesystem::path written =
                    Sandbox::Fs(_sandbox.dataDir()) / std::filesystem::u8path(added[0]);
                FUZZ_CHECK(ReadAll(written) == delivery.bytes,
                           what + ": the file " + Shown(added[0]) + " holds other bytes");
                _written.insert(added[0]);
            }
            Announce(announced.path, std::nullopt);
            return;
        }
    }
}

void AbilityChecks::Announce(const std::u16string& path, std::optional<int32_t> sessions)
{
    const bool again = _files.count(path) == 1;
    // A new announcement sets the count anew; a spelling that disowned the file earlier still counts, and
    // a file that an earlier announcement let go may be gone.
    const bool released = again && MayBeGone(path);
    if (!again) _order.push_back(path);
    Announced& file = _files[path];
    file.released = released;
    file.sessions = sessions;
    file.reports = 0;
    file.existed = Exists(path);
}

void AbilityChecks::ReportedExactly(const std::u16string& path)
{
    const auto found = _files.find(path);
    if (found != _files.end()) ++found->second.reports;
}

void AbilityChecks::ReportedOtherwise(const std::u16string& path)
{
    const std::u16string lowered = AsciiLower(path);
    for (auto& [announcedPath, file] : _files) {
        const size_t slash = announcedPath.find_last_of(u"\\/");
        const std::u16string name =
            AsciiLower(slash == std::u16string::npos ? announcedPath : announcedPath.substr(slash + 1));
        if (!name.empty() && lowered.find(name) != std::u16string::npos) file.disowned = true;
    }
}

void AbilityChecks::Sweep() const
{
    for (const auto& [path, file] : _files) {
        if (file.disowned || !file.sessions || !file.existed) continue;
        // With no session (or a count that is no number of sessions) no report is awaited: the file may
        // go with the first one or stay.
        if (*file.sessions < 1) continue;
        const bool kept = Exists(path);
        FUZZ_CHECK(kept == (file.reports < *file.sessions),
                   Shown(path) + ", announced for " + std::to_string(*file.sessions) + " sessions, is " +
                       (kept ? "still there" : "gone") + " after " + std::to_string(file.reports) +
                       " reports");
    }
}

bool AbilityChecks::MayBeGone(const std::u16string& path) const
{
    const auto found = _files.find(path);
    if (found == _files.end()) return false;
    const Announced& file = found->second;
    return file.released || file.disowned || !file.sessions || file.reports >= std::max(*file.sessions, 1);
}

void AbilityChecks::AtEnd() const
{
    const Snapshot now = _sandbox.Outside();
    for (const auto& [relative, was] : _sandbox.baseline()) {
        const auto found = now.find(relative);
        if (found == now.end()) {
            const auto& manager = _sandbox.managerFiles();
            const bool managers = std::find(manager.begin(), manager.end(), relative) != manager.end();
            FUZZ_CHECK(managers && MayBeGone(_sandbox.PathOf(relative)),
                       Shown(relative) + ", outside the data directory, vanished");
            continue;
        }
        FUZZ_CHECK(found->second == was,
                   Shown(relative) + ", outside the data directory, changed to " + Shown(found->second));
    }
    for (const auto& [relative, is] : now)
        FUZZ_CHECK(_sandbox.baseline().count(relative) == 1,
                   Shown(relative) + " appeared outside the data directory");

    std::set<std::string> known = _written;
    known.insert(kCountFile);
    const std::string dataPrefix = "RVEng/CollectInfo/data/";
    for (const std::string& stray : _sandbox.dataStrays())
        known.insert(stray.substr(dataPrefix.size()));
    for (const std::string& dir : _sandbox.dataStrayDirs())
        known.insert(dir.substr(dataPrefix.size()));
    const std::u16string prefix = _sandbox.dataDir() + u"\\";
    for (const std::u16string& path : _order) {
        if (path.compare(0, prefix.size(), prefix) == 0)
            known.insert(Sandbox::Fs(path.substr(prefix.size())).generic_u8string());
    }
    for (const std::string& entry : _sandbox.DataEntries())
        FUZZ_CHECK(known.count(entry) == 1, Shown(entry) + " appeared in the data directory unannounced");
}

}  // namespace orv::fuzz
