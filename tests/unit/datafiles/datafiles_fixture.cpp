#include "tests/unit/datafiles/datafiles_fixture.h"

#include <algorithm>
#include <system_error>

#include "platform/profile.h"
#include "support/json.h"
#include "support/text.h"

namespace orv::test {

LogEvent ProgressOf(const std::u16string& function, const std::u16string& message)
{
    return Progress(u"[" + function + u"]" + message);
}

LogEvent FailureOf(const std::u16string& function, const std::u16string& message)
{
    return Failure(u"[" + function + u"]" + message);
}

std::filesystem::path FsPath(const std::u16string& modulePath)
{
    std::u16string text = modulePath;
    std::replace(text.begin(), text.end(), u'\\', u'/');
    return std::filesystem::path(text);
}

std::u16string Widen(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string OtherthingRequest(const char* action, const Json::Value& context)
{
    Json::Value request(Json::objectValue);
    request["funcName"] = "DoOtherthing";
    request["param"]["action"] = action;
    request["param"]["context"] = context;
    return WriteStyledJson(request);
}

std::string ReferenceRecord(const std::u16string& path)
{
    Json::Value record(Json::objectValue);
    record["collect_info"]["report_type"] = 2;
    record["collect_info"]["detail"]["file"] = WideToGbk(path);
    return WriteStyledJson(record);
}

std::u16string Lowered(const std::u16string& path)
{
    std::u16string lowered = path;
    for (char16_t& c : lowered) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return lowered;
}

void DataFileTest::SetUp()
{
    AbilityTest::SetUp();
    manager.emplace(PlaceManager());
    ability = CreateReady();
    info = Callback();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->DoStart("{}", nullptr));
    ASSERT_NE(manager->Callback(), nullptr);
    _journalStart = manager->Journal().size();
    log.Clear();
}

void DataFileTest::SetSessions(int32_t count)
{
    services.encClient.SetAnswer("{\"count\":" + std::to_string(count) + "}");
}

int32_t DataFileTest::Deliver(const std::u16string& typeName, const std::string& record)
{
    int32_t result = -1;
    EXPECT_TRUE(manager->Deliver(typeName.c_str(), record, &result)) << "the manager has no callback";
    return result;
}

void DataFileTest::Complete(const std::u16string& path)
{
    Json::Value context(Json::objectValue);
    context["file"] = WideToGbk(path);
    CompleteRequest(OtherthingRequest("unrefile", context));
}

void DataFileTest::CompleteRequest(const std::string& request)
{
    COutputDataImpl reply;
    EXPECT_TRUE(info->DoOtherthing(request.c_str(), &reply));
    EXPECT_EQ(Content(reply), kReplyOne);
}

std::optional<std::u16string> DataFileTest::CountOf(const std::u16string& section) const
{
    // A default that no count can be: a value read from the file never holds a line break.
    const char16_t* kMissing = u"\n(missing)";
    char16_t buffer[64] = {};
    orv::platform::ReadIniString(IniPath(), section.c_str(), u"count", kMissing, buffer, 64);
    const std::u16string value(buffer);
    if (value == kMissing) return std::nullopt;
    return value;
}

std::vector<std::u16string> DataFileTest::Sections() const
{
    std::vector<char16_t> buffer(1 << 20, u'\0');
    const uint32_t length = orv::platform::ReadIniString(IniPath(), nullptr, nullptr, nullptr, buffer.data(),
                                                         static_cast<uint32_t>(buffer.size()));
    std::vector<std::u16string> sections;
    for (size_t i = 0; i < length;) {
        const std::u16string name(buffer.data() + i);
        if (name.empty()) break;
        sections.push_back(name);
        i += name.size() + 1;
    }
    return sections;
}

std::vector<std::string> DataFileTest::DataDirEntries() const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(DataFs(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string DataFileTest::LastAnnouncedPath() const
{
    const std::vector<SentNotification> sent = services.notifySender.Sent();
    if (sent.empty() || !sent.back().payload) return std::u16string();
    Json::Value payload;
    ParseJsonText(*sent.back().payload, payload);
    return GetWideMember(payload, u"path", u"");
}

std::string DataFileTest::NewJournal() const
{
    return manager->Journal().substr(_journalStart);
}

}  // namespace orv::test
