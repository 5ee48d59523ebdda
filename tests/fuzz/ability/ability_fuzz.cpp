// The collection ability on a real install tree (ability_sandbox.h): a new ability per input, created,
// initialised with the signed test manager and handed a host, then driven with requests and deliveries.
// What must hold is in ability_checks.h.
//
// Input: one byte of set-up (bit 0: the host has no tgRBD service), then up to 32 operations, each a byte
// choosing it followed by its arguments (see Harness::Operate).
//
// Every path the fuzzer makes reaches the ability only when it is confined to the install tree (the
// harness reads requests and records with the ability's own reading functions to find the paths in
// them): a fault in the deletion rules must show as a finding, not as damage to the machine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "ability/data_file_rules.h"
#include "engine/output_data.h"
#include "exports/plugin_client_export.h"
#include "host/plugin_client.h"
#include "platform/module.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/common/fake_plugin_host.h"
#include "tests/common/log_capture.h"
#include "tests/fuzz/ability/ability_checks.h"
#include "tests/fuzz/ability/ability_sandbox.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/fuzz_input.h"

namespace {

using orv::fuzz::AbilityChecks;
using orv::fuzz::Delivery;
using orv::fuzz::FuzzInput;
using orv::fuzz::Sandbox;
using orv::fuzz::Shown;

constexpr size_t kMaxOperations = 32;
const std::string kDataRelative = "RVEng/CollectInfo/data";

// The test manager's recorder (tests/modules/manager_test), reached through its test exports.
struct TestManager {
    void (*reset)() = nullptr;
    int32_t (*journal)(char*, int32_t) = nullptr;
    bool (*deliver)(const char16_t*, const uint8_t*, int32_t, int32_t*) = nullptr;

    std::string Journal() const
    {
        std::string text(static_cast<size_t>(journal(nullptr, 0)), '\0');
        journal(text.data(), static_cast<int32_t>(text.size()));
        return text;
    }
};

const TestManager& Manager()
{
    static const TestManager manager = [] {
        const orv::test::LogCapture& log = orv::test::LogCapture::Get();
        FUZZ_CHECK(log.module().valid(), "the test log module did not load");
        for (int32_t level = 0; level < 16; ++level)
            log.module().SetEnabled(level, true);
        log.module().SetRecording(false);

        const Sandbox& sandbox = Sandbox::Get();
        void* module = orv::platform::LoadModule(sandbox.PathOf("RVEng/CollectInfo/CollectInfoManager.dll"));
        FUZZ_CHECK(module != nullptr, "cannot load the test manager");
        TestManager m;
        m.reset = reinterpret_cast<void (*)()>(orv::platform::ModuleExport(module, "TestManagerReset"));
        m.journal = reinterpret_cast<int32_t (*)(char*, int32_t)>(
            orv::platform::ModuleExport(module, "TestManagerJournal"));
        m.deliver = reinterpret_cast<bool (*)(const char16_t*, const uint8_t*, int32_t, int32_t*)>(
            orv::platform::ModuleExport(module, "TestManagerDeliver"));
        FUZZ_CHECK(m.reset != nullptr && m.journal != nullptr && m.deliver != nullptr,
                   "the test manager lacks an export");
        return m;
    }();
    return manager;
}

std::u16string AsciiUpper(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return text;
}

std::string Request(const char* funcName, const Json::Value& param)
{
    Json::Value request(Json::objectValue);
    request["funcName"] = funcName;
    request["param"] = param;
    return WriteStyledJson(request);
}

std::string OtherthingRequest(const char* action, const Json::Value& context)
{
    Json::Value param(Json::objectValue);
    param["action"] = action;
    param["context"] = context;
    return Request("DoOtherthing", param);
}

// The "file" of an "unrefile" request as the ability reads it; nothing for another action.
std::optional<std::u16string> ReportedPath(const std::string& request)
{
    Json::Value root;
    ParseJsonText(request, root);
    const Json::Value* param = JsonMember(root, "param");
    if (param == nullptr || GetNarrowMember(*param, "action") != "unrefile") return std::nullopt;
    const Json::Value* context = JsonMember(*param, "context");
    return AnsiToWide(context != nullptr ? GetNarrowMember(*context, "file") : std::string());
}

// The file a record of report type 2 names, as the ability reads it; nothing for another record.
std::optional<std::u16string> ReferencedPath(const std::string& bytes)
{
    Json::Value record;
    ParseJsonText(std::string(bytes.c_str()), record);
    const Json::Value* collectInfo = JsonMember(record, "collect_info");
    if (collectInfo == nullptr || orv::ability::Int32MemberOr0(*collectInfo, "report_type") != 2)
        return std::nullopt;
    const Json::Value* detail = JsonMember(*collectInfo, "detail");
    return AnsiToWide(detail != nullptr ? GetNarrowMember(*detail, "file") : std::string());
}

// True for a type name that, were the ability to take it for a path below the data directory, could
// climb out of the tree; such names are not delivered.
bool ClimbsOut(const std::u16string& typeName)
{
    size_t climbs = 0;
    for (size_t at = typeName.find(u".."); at != std::u16string::npos; at = typeName.find(u"..", at + 1))
        ++climbs;
    return climbs >= 4;
}

class Harness {
public:
    Harness(FuzzInput& input, const Sandbox& sandbox, bool withTgRBD)
        : _input(input),
          _sandbox(sandbox),
          _checks(sandbox),
          _services(true, true, withTgRBD),
          _withTgRBD(withTgRBD)
    {
        ITgEngClient* client = nullptr;
        FUZZ_CHECK(CreatePluginClientObject(&client) && client != nullptr,
                   "CreatePluginClientObject gave nothing");
        _ability.reset(client);
        FUZZ_CHECK(_ability->Init(), "Init failed on the sandbox's install tree");
        FUZZ_CHECK(_ability->InitFinished(&_services.host), "InitFinished gave false");
        _info = _services.notifySender.Registered();
        FUZZ_CHECK(_info != nullptr, "the ability registered no request callback");
    }

    void Run()
    {
        for (size_t i = 0; i < kMaxOperations && !_input.empty(); ++i) {
            Operate(_input.Choice(12));
            _checks.Sweep();
        }
        _ability.reset();
        _checks.AtEnd();
    }

private:
    struct AbilityDeleter {
        void operator()(ITgEngClient* client) const { delete client; }
    };

    std::string NewJournal()
    {
        const std::string journal = Manager().Journal();
        const std::string added = journal.substr(_journalSeen);
        _journalSeen = journal.size();
        return added;
    }

    // DoOtherthing with `request`, which must get the fixed reply.
    void DoOtherthing(const std::string& request)
    {
        const bool withReply = _input.Choice(8) != 0;
        COutputDataImpl reply;
        const bool result = _info->DoOtherthing(request.c_str(), withReply ? &reply : nullptr);
        _checks.Replied("DoOtherthing", result,
                        withReply ? std::optional<std::string>(Content(reply)) : std::nullopt);
    }

    static std::string Content(COutputData& buffer)
    {
        int32_t length = 0;
        const uint8_t* data = buffer.GetData(&length);
        return data != nullptr && length > 0
                   ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length))
                   : std::string();
    }

    void Report(const std::u16string& path)
    {
        Json::Value context(Json::objectValue);
        context["file"] = WideToGbk(path);
        DoOtherthing(OtherthingRequest("unrefile", context));
        Reported(path);
    }

    void Reported(const std::u16string& path)
    {
        const std::vector<std::u16string>& announced = _checks.announced();
        if (std::find(announced.begin(), announced.end(), path) != announced.end())
            _checks.ReportedExactly(path);
        else
            _checks.ReportedOtherwise(path);
    }

    // One of the paths in and around the tree, spelt in one of the ways Windows takes for the same file or
    // for a neighbour of it. Every spelling stays within the tree.
    std::u16string Spelling()
    {
        std::vector<std::string> targets = _sandbox.keptFiles();
        for (const std::string& file : _sandbox.managerFiles())
            targets.push_back(file);
        for (const std::string& file : _sandbox.dataStrays())
            targets.push_back(file);
        for (const std::string& dir : _sandbox.dataStrayDirs())
            targets.push_back(dir);
        for (const char* other :
             {"", "outside", "RVEng/CollectInfo", "RVEng/CollectInfo/CollectInfoManager.dll",
              "RVEng/CollectInfo/CollectInfoManager.dll.sig", "RVEng/CollectInfo/data",
              "RVEng/CollectInfo/data/unref_file.ini"})
            targets.push_back(other);
        const std::u16string dataPrefix = _sandbox.dataDir() + u"\\";
        for (const std::u16string& path : _checks.announced()) {
            if (path.compare(0, dataPrefix.size(), dataPrefix) == 0)
                targets.push_back(kDataRelative + "/" + WideToUtf8(path.substr(dataPrefix.size())));
        }
        const std::string target = targets[_input.Choice(static_cast<uint32_t>(targets.size()))];

        std::u16string backslashed;
        for (const char16_t c : orv::fuzz::LenientUtf8(target))
            backslashed += c == u'/' ? u'\\' : c;
        const size_t split = backslashed.find_last_of(u'\\');
        const std::u16string dir =
            split == std::u16string::npos ? std::u16string() : backslashed.substr(0, split);
        const std::u16string name =
            split == std::u16string::npos ? backslashed : backslashed.substr(split + 1);
        const std::u16string tree = _sandbox.treeDir();
        const std::u16string exact = backslashed.empty() ? tree : tree + u"\\" + backslashed;
        switch (_input.Choice(14)) {
            case 0: return exact;
            case 1: return AsciiUpper(exact);
            case 2: return tree + u"\\" + AsciiUpper(backslashed);
            case 3: {
                std::u16string slashed = exact;
                for (size_t i = tree.size(); i < slashed.size(); ++i) {
                    if (slashed[i] == u'\\') slashed[i] = u'/';
                }
                return slashed;
            }
            case 4: return exact + u".";
            case 5: return exact + u" ";
            case 6: return exact + u"::$DATA";
            case 7: return tree + (dir.empty() ? std::u16string() : u"\\" + dir) + u"\\.\\" + name;
            case 8: return _sandbox.dataDir() + u"\\..\\..\\..\\" + backslashed;
            case 9: {
                std::u16string doubled = tree;
                for (const char16_t c : u"\\" + backslashed)
                    doubled += c == u'\\' ? std::u16string(u"\\\\") : std::u16string(1, c);
                return doubled;
            }
            case 10: return _sandbox.dataDir() + u"\\sub\\..\\..\\..\\..\\" + backslashed;
            case 11: return exact + u":x";
            case 12: return _sandbox.dataDir() + u"\\" + backslashed;
            default: return exact + u"\\";
        }
    }

    // The enc client's next answer, and the session count it stands for when the harness knows it.
    std::optional<int32_t> SetSessions()
    {
        switch (_input.Choice(4)) {
            case 0: {
                const auto count = static_cast<int32_t>(_input.Choice(5));
                _services.encClient.SetAnswer("{\"count\":" + std::to_string(count) + "}");
                return count;
            }
            case 1: {
                const int32_t count = -static_cast<int32_t>(_input.Choice(3)) - 1;
                _services.encClient.SetAnswer("{\"count\":" + std::to_string(count) + "}");
                return count;
            }
            case 2: _services.encClient.SetAnswer(std::string()); return 0;
            default: _services.encClient.SetAnswer(_input.Text(64)); return std::nullopt;
        }
    }

    void Deliver()
    {
        Delivery delivery;
        // Now and then an earlier type name with its ASCII letters in the other case: on Windows the two
        // name one file, on POSIX two.
        if (!_typeNames.empty() && _input.Choice(4) == 0) {
            delivery.typeName = _typeNames[_input.Choice(static_cast<uint32_t>(_typeNames.size()))];
            for (char16_t& c : delivery.typeName) {
                if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) c = static_cast<char16_t>(c ^ 0x20);
            }
        } else {
            delivery.typeName = _input.WideText(128).c_str();
        }
        _typeNames.push_back(delivery.typeName);
        delivery.sessions = SetSessions();
        std::string record;
        switch (_input.Choice(4)) {
            case 0: {
                delivery.kind = Delivery::Kind::File;
                Json::Value value(Json::objectValue);
                value["collect_info"]["report_type"] = 1;
                value["data"] = _input.Text(256);
                record = WriteStyledJson(value);
                break;
            }
            case 1: {
                delivery.kind = Delivery::Kind::Reference;
                std::vector<std::string> files = _sandbox.managerFiles();
                files.push_back(kDataRelative + "/manager.dat");
                files.push_back(kDataRelative + "/tg_ext_stray.dat");
                files.push_back("outside/missing.dat");
                files.push_back(kDataRelative + "/missing.dat");
                delivery.referenced =
                    _sandbox.PathOf(files[_input.Choice(static_cast<uint32_t>(files.size()))]);
                Json::Value value(Json::objectValue);
                value["collect_info"]["report_type"] = 2;
                value["collect_info"]["detail"]["file"] = WideToGbk(delivery.referenced);
                record = WriteStyledJson(value);
                break;
            }
            case 2: {
                delivery.kind = Delivery::Kind::Nothing;
                static const char* const kNothing[] = {
                    "{\"collect_info\":{\"report_type\":0}}",
                    "{\"collect_info\":{\"report_type\":3}}",
                    "{\"collect_info\":{\"report_type\":-1}}",
                    "{\"collect_info\":{}}",
                    "{\"report_type\":1}",
                    "{\"collect_info\":{\"report_type\":2}}",
                    "{\"collect_info\":{\"report_type\":2,\"detail\":{\"file\":\"\"}}}",
                    "not a record",
                    "[1]"};
                record = kNothing[_input.Choice(9)];
                break;
            }
            default:
                delivery.kind = Delivery::Kind::Unknown;
                delivery.sessions.reset();
                record = _input.Text(1024);
                break;
        }

        // Bytes after a NUL are not part of the record but belong to the file.
        int32_t length = static_cast<int32_t>(record.size());
        switch (_input.Choice(4)) {
            case 1:
                record += '\0';
                record += _input.Text(64);
                length = static_cast<int32_t>(record.size());
                break;
            case 2: length = 0; break;
            case 3: length = -1; break;
            default: break;
        }
        if (length <= 0) {
            delivery.kind = Delivery::Kind::Nothing;
            delivery.bytes.clear();
        } else {
            delivery.bytes = record;
        }

        if (ClimbsOut(delivery.typeName)) return;
        if (delivery.kind == Delivery::Kind::Unknown) {
            const std::optional<std::u16string> referenced = ReferencedPath(record);
            if (referenced && !referenced->empty() && !_sandbox.Confined(*referenced)) return;
        }

        const std::vector<std::string> before = _sandbox.DataEntries();
        const size_t announcedBefore = _services.notifySender.Sent().size();
        int32_t result = -1;
        if (!Manager().deliver(delivery.typeName.c_str(), reinterpret_cast<const uint8_t*>(record.data()),
                               length, &result))
            return;  // collection has not started: the manager has no callback
        std::vector<orv::test::SentNotification> sent = _services.notifySender.Sent();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(announcedBefore));
        _checks.Delivered(delivery, result, sent, before, _sandbox.DataEntries());
    }

    void Operate(uint32_t operation)
    {
        switch (operation) {
            case 0: {  // GetFuncType of a request with the fuzzer's funcName
                static const char* const kNames[] = {"Start", "Stop", "DoOtherthing"};
                const uint32_t which = _input.Choice(4);
                const std::string name = which < 3 ? std::string(kNames[which]) : _input.Text(32);
                Json::Value request(Json::objectValue);
                request["funcName"] = name;
                const std::string text = WriteStyledJson(request);
                // The name is read as a text, which ends at its first NUL.
                const std::string read = name.c_str();
                const int32_t expected = read == "Start"          ? 1
                                         : read == "Stop"         ? 2
                                         : read == "DoOtherthing" ? 4
                                                                  : 0;
                _checks.Classified(text, _info->GetFuncType(text.c_str()), expected);
                break;
            }
            case 1: {  // GetFuncType of any text
                const std::string text = _input.Text();
                _checks.Classified(text, _info->GetFuncType(text.c_str()), std::nullopt);
                break;
            }
            case 2: {  // DoStart, built or raw
                std::optional<std::pair<std::u16string, std::u16string>> texts;
                std::string request;
                if (_input.Bool()) {
                    texts.emplace(_input.WideText(128).c_str(), _input.WideText(128).c_str());
                    Json::Value param(Json::objectValue);
                    param["product"] = WideToGbk(texts->first);
                    param["combo"] = WideToGbk(texts->second);
                    request = Request("Start", param);
                } else {
                    request = _input.Text();
                }
                const bool withReply = _input.Choice(8) != 0;
                COutputDataImpl reply;
                NewJournal();
                const bool result = _info->DoStart(request.c_str(), withReply ? &reply : nullptr);
                _checks.Replied("DoStart", result,
                                withReply ? std::optional<std::string>(Content(reply)) : std::nullopt,
                                _started);
                _checks.Started(!_started, NewJournal(), texts);
                _started = true;
                break;
            }
            case 3: {
                NewJournal();
                const std::string request = _input.Text(64);
                COutputDataImpl reply;
                const bool result = _info->DoStop(request.c_str(), &reply);
                _checks.Stopped(_started, result, NewJournal());
                _started = false;
                break;
            }
            case 4: {  // a policy
                Json::Value context(Json::objectValue);
                const bool pointFrequency = _input.Bool();
                const std::string infoType =
                    pointFrequency ? std::string("r_mon_point_freq") : _input.Text(32);
                context["info_type"] = infoType;
                std::optional<std::string> open;
                switch (_input.Choice(3)) {
                    case 0:
                        open = _input.Text(32);
                        context["open"] = *open;
                        break;
                    case 1: context["open"] = static_cast<int>(static_cast<int32_t>(_input.Uint32())); break;
                    default: break;
                }
                const size_t itemsBefore = _services.tgRBD.Items().size();
                DoOtherthing(OtherthingRequest("updatepolicy", context));
                std::vector<sandbox::TgRBDService::Item> items = _services.tgRBD.Items();
                items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(itemsBefore));
                _checks.PolicyApplied(_withTgRBD && infoType == "r_mon_point_freq", items, open);
                break;
            }
            case 5: {  // a once key
                const std::string key = _input.Text(64);
                NewJournal();
                DoOtherthing(OtherthingRequest("ONCEKEY", Json::Value(key)));
                _checks.OnceKeyHandedOn(NewJournal(), key);
                break;
            }
            case 6: {  // any request, unless it reports a path outside the tree
                const std::string request = _input.Text().c_str();
                const std::optional<std::u16string> path = ReportedPath(request);
                if (path && !path->empty() && !_sandbox.Confined(*path)) break;
                DoOtherthing(request);
                if (path) Reported(*path);
                break;
            }
            case 7:
            case 8: Deliver(); break;
            case 9: {  // the completion report of an announced file, by its announced path
                const std::vector<std::u16string>& announced = _checks.announced();
                if (announced.empty()) break;
                Report(announced[_input.Choice(static_cast<uint32_t>(announced.size()))]);
                break;
            }
            case 10: Report(Spelling()); break;
            default: {  // the fuzzer's own path, confined to the tree
                const std::u16string path = _input.WideText(256).c_str();
                if (!_sandbox.Confined(path)) break;
                Report(path);
                break;
            }
        }
    }

    FuzzInput& _input;
    const Sandbox& _sandbox;
    AbilityChecks _checks;
    orv::test::FakeHostServices _services;
    std::unique_ptr<ITgEngClient, AbilityDeleter> _ability;
    IAbilityInfo* _info = nullptr;
    const bool _withTgRBD;
    bool _started = false;
    size_t _journalSeen = 0;
    std::vector<std::u16string> _typeNames;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TestManager& manager = Manager();
    const Sandbox& sandbox = Sandbox::Get();
    sandbox.ResetDataDir();
    manager.reset();

    FuzzInput input(data, size);
    const bool withTgRBD = (input.Byte() & 1) == 0;
    Harness harness(input, sandbox, withTgRBD);
    harness.Run();
    sandbox.RestoreManagerFiles();
    return 0;
}
