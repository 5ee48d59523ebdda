// The collection proxy as the engine and the IPC service drive it: context values, Start, Stop,
// UpdatePolicy and CompleteProcessFile with scripted replies, announcements through IPCHandle, and the
// channel opened, closed and reopened through "EngSerivcePointer".
//
// Input: one byte of set-up (bit 0: open the channel first; bit 1: set the notify callback), then up to
// 64 operations, each a byte choosing it followed by its arguments (see Operate).
//
// What must hold (CheckRequest and the checks in Operate):
// - every request sent is one JSON object (strict JSON but for comments, which a policy's own comments
//   bring along), from the proxy's actor to the ability's, with the timeout 60, and a request is sent
//   exactly when the channel is open;
// - Start's result follows the reply: true only for a sent request whose reply holds a non-zero
//   integer "nRet"; Stop is always true, CompleteProcessFile always false, UpdatePolicy true exactly
//   for a policy that reads as an object or null;
// - texts that survive code page 936 arrive unchanged: the context values in Start, the info type in
//   UpdatePolicy, the file in CompleteProcessFile, and the type and path of an announcement;
// - the policy arrives with all its members; IPCHandle answers 0 and hands the callback one
//   notification whose byte count is twice the path's length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "engine/eng_unknown.h"
#include "exports/engine_export.h"
#include "engine/engine_services.h"
#include "proxy/collect_info_proxy.h"
#include "support/json.h"
#include "support/text.h"
#include "sandbox/host_stand_ins.h"
#include "tests/common/fake_ipc.h"
#include "tests/common/log_capture.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/fuzz_input.h"
#include "tests/fuzz/support/json_check.h"

namespace {

using orv::fuzz::FuzzInput;
using orv::fuzz::Shown;
using orv::test::RecordingFileNotify;
using orv::test::RecordingIpcClient;
using orv::test::SentRequest;
using sandbox::EngineService;

constexpr size_t kMaxOperations = 64;
constexpr const char* kProductActor = "CollectInfo_C_Product_Actor";
constexpr const char* kAbilityActor = "CollectInfo_S_Actor";

// The logger with the test log module, every level on and nothing stored: the proxy's log lines are
// formatted in full for every input.
void OpenLogOnce()
{
    static const bool opened = [] {
        const orv::test::LogCapture& log = orv::test::LogCapture::Get();
        FUZZ_CHECK(log.module().valid(), "the test log module did not load");
        for (int32_t level = 0; level < 16; ++level)
            log.module().SetEnabled(level, true);
        log.module().SetRecording(false);
        return true;
    }();
    (void)opened;
}

// Reads `text` with jsoncpp's strict settings, comments allowed, for its values (IsStrictJson judges
// the text itself).
bool ReadStrictJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    // A policy nested to the reader's limit is nested two levels deeper in the request.
    builder["stackLimit"] = 1100;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
    } catch (...) {
        return false;
    }
}

// Reads `text` as the proxy's peers are to read what they receive: comments allowed, any root.
bool ReadLikeThePeer(const std::string& text, Json::Value& value)
{
    if (text.empty()) return false;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["strictRoot"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
    } catch (...) {
        return false;
    }
}

// A wide text the proxy converts to code page 936 and its peer converts back gets there unchanged.
bool Survives936(const std::u16string& text)
{
    return AnsiToWide(WideToGbk(text)) == text;
}

const Json::Value* Member(const Json::Value& value, const char* name)
{
    return value.isObject() ? value.find(name, name + std::char_traits<char>::length(name)) : nullptr;
}

// A string member's text read back from the ANSI code page; nothing when it is not a string.
std::optional<std::u16string> WideMember(const Json::Value& value, const char* name)
{
    const Json::Value* member = Member(value, name);
    if (member == nullptr || !member->isString()) return std::nullopt;
    return AnsiToWide(member->asString());
}

// True when the reply confirms a request: it reads as an object whose "nRet" is an integer written
// without fraction or exponent, within 32 bits, and not 0.
bool Confirms(const std::optional<std::string>& reply)
{
    if (!reply) return false;
    const std::string text(reply->c_str());
    Json::Value root;
    if (!ReadLikeThePeer(text, root)) return false;
    const Json::Value* nRet = Member(root, "nRet");
    if (nRet == nullptr || (nRet->type() != Json::intValue && nRet->type() != Json::uintValue) ||
        !nRet->isInt())
        return false;
    return nRet->asInt() != 0;
}

class Harness {
public:
    explicit Harness(FuzzInput& input) : _input(input)
    {
        void* out = nullptr;
        FUZZ_CHECK(CreateObject(kIidOrvCollectInfoProxy, &out) && out != nullptr,
                   "CreateObject gave no proxy");
        _proxy = static_cast<IOrvCollectInfoProxy*>(out);
        void* context = nullptr;
        FUZZ_CHECK(_proxy->QueryInterface(kIidEngUnknown, &context) && context != nullptr,
                   "no IEngUnknown2 face");
        _context = static_cast<IEngUnknown2*>(context);
        _engine.Provide(kIidIPCClient, static_cast<IIPCClient*>(&_client));
    }
    ~Harness() { delete _proxy; }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    void Run()
    {
        const uint8_t setup = _input.Byte();
        if (setup & 1) OpenChannel();
        if (setup & 2) SetNotify(true);
        for (size_t i = 0; i < kMaxOperations && !_input.empty(); ++i)
            Operate(_input.Choice(11));
    }

private:
    void OpenChannel()
    {
        FUZZ_CHECK(_context->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&_engine)),
                   "EngSerivcePointer refused");
        if (_lookupWrites) _open = _lookupGivesClient;
        if (_open) ++_registrations;
        FUZZ_CHECK(_client.Registrations().size() == _registrations,
                   "registrations: " + std::to_string(_client.Registrations().size()) + ", expected " +
                       std::to_string(_registrations));
    }

    void SetNotify(bool on)
    {
        FUZZ_CHECK(_proxy->SetNotifyCallBack(on ? &_notify : nullptr), "SetNotifyCallBack gave false");
        _notifying = on;
    }

    // The request that the last call sent, checked for what every request must be; nothing when the
    // channel is closed (and then nothing may have been sent).
    std::optional<Json::Value> TakeRequest(const char* call)
    {
        const std::vector<SentRequest> sent = _client.Sent();
        const size_t expected = _sent + (_open ? 1 : 0);
        FUZZ_CHECK(sent.size() == expected, std::string(call) + ": " + std::to_string(sent.size() - _sent) +
                                                " requests sent, the channel is " +
                                                (_open ? "open" : "closed"));
        _sent = sent.size();
        if (!_open) return std::nullopt;
        const SentRequest& request = sent.back();
        FUZZ_CHECK(request.sourceActor == std::string(kProductActor) &&
                       request.targetActor == std::string(kAbilityActor),
                   std::string(call) + ": sent between the wrong actors");
        FUZZ_CHECK(request.timeout == 60 && request.hadReply,
                   std::string(call) + ": timeout or reply buffer");
        FUZZ_CHECK(request.payload.has_value(), std::string(call) + ": no payload");
        std::string error;
        FUZZ_CHECK(orv::fuzz::IsStrictJson(*request.payload, true, &error),
                   std::string(call) + ": the request is not JSON (" + error +
                       "): " + Shown(*request.payload));
        Json::Value root;
        FUZZ_CHECK(ReadStrictJson(*request.payload, root) && root.isObject(),
                   std::string(call) + ": the request is not a JSON object: " + Shown(*request.payload));
        return root;
    }

    static const Json::Value& Param(const Json::Value& request, const char* funcName, const char* call)
    {
        const Json::Value* name = Member(request, "funcName");
        FUZZ_CHECK(name != nullptr && name->isString() && name->asString() == funcName,
                   std::string(call) + ": funcName is not " + funcName);
        const Json::Value* param = Member(request, "param");
        FUZZ_CHECK(param != nullptr && param->isObject(), std::string(call) + ": no param object");
        return *param;
    }

    static void CheckArrives(const Json::Value& object, const char* name, const std::u16string& sent,
                             const char* call)
    {
        const std::optional<std::u16string> got = WideMember(object, name);
        FUZZ_CHECK(got.has_value(), std::string(call) + ": \"" + name + "\" is not a text");
        FUZZ_CHECK(!Survives936(sent) || *got == sent, std::string(call) + ": \"" + name + "\" was " +
                                                           Shown(sent) + ", arrived as " + Shown(*got));
    }

    void Operate(uint32_t operation)
    {
        switch (operation) {
            case 0: {  // a context value under one of the three text keys
                static const char16_t* const kKeys[] = {u"set_product", u"set_combo", u"set_mid"};
                const uint32_t which = _input.Choice(3);
                const std::u16string value = _input.WideText(256).c_str();
                FUZZ_CHECK(_context->SetEngContext(kKeys[which], const_cast<char16_t*>(value.c_str())),
                           "a context text was refused");
                _texts[which] = value;
                break;
            }
            case 1: {  // another key, or a null key or value: refused
                const uint32_t form = _input.Choice(3);
                const std::u16string key = _input.WideText(64).c_str();
                const std::u16string value = u"v";
                if (key == u"EngSerivcePointer") break;  // would take the text for an engine service
                if (key == u"set_product" || key == u"set_combo" || key == u"set_mid") break;
                const bool result =
                    form == 0   ? _context->SetEngContext(nullptr, const_cast<char16_t*>(value.c_str()))
                    : form == 1 ? _context->SetEngContext(key.c_str(), nullptr)
                                : _context->SetEngContext(key.c_str(), const_cast<char16_t*>(value.c_str()));
                FUZZ_CHECK(!result, "SetEngContext accepted the key " + Shown(key));
                break;
            }
            case 2: {  // the IPC service's next reply and Send result
                _reply = _input.Bool() ? std::optional<std::string>(_input.Text()) : std::nullopt;
                _sendResult = _input.Bool();
                _client.SetReply(_reply);
                _client.SetSendResult(_sendResult);
                break;
            }
            case 3: {
                const bool started = _proxy->Start();
                const std::optional<Json::Value> request = TakeRequest("Start");
                const bool expected = _open && _sendResult && Confirms(_reply);
                FUZZ_CHECK(started == expected, std::string("Start gave ") + (started ? "true" : "false") +
                                                    " for the reply " +
                                                    (_reply ? Shown(*_reply) : std::string("(none)")) +
                                                    (_sendResult ? "" : " of a failed Send"));
                if (request) {
                    const Json::Value& param = Param(*request, "Start", "Start");
                    CheckArrives(param, "product", _texts[0], "Start");
                    CheckArrives(param, "combo", _texts[1], "Start");
                    CheckArrives(param, "mid", _texts[2], "Start");
                }
                break;
            }
            case 4: {
                FUZZ_CHECK(_proxy->Stop(), "Stop gave false");
                const std::optional<Json::Value> request = TakeRequest("Stop");
                if (request)
                    FUZZ_CHECK(Member(*request, "funcName") != nullptr && (*request)["funcName"] == "Stop",
                               "Stop: funcName");
                const std::vector<std::string> after = _client.Calls();
                FUZZ_CHECK(!_open || after.back() == std::string("UnRegisterCallBack ") + kProductActor,
                           "Stop did not unregister the proxy's actor");
                break;
            }
            case 5: {
                const uint32_t form = _input.Choice(4);
                const std::u16string infoType = _input.WideText(128).c_str();
                const std::string data = _input.Text().c_str();
                const char16_t* typeArgument = form == 1 ? nullptr : infoType.c_str();
                const char* dataArgument = form == 2 ? nullptr : data.c_str();
                const bool result = _proxy->UpdatePolicy(typeArgument, dataArgument);

                Json::Value policy;
                const bool readable = typeArgument != nullptr && dataArgument != nullptr &&
                                      ReadLikeThePeer(data, policy) && (policy.isObject() || policy.isNull());
                FUZZ_CHECK(result == readable, std::string("UpdatePolicy gave ") +
                                                   (result ? "true" : "false") + " for the policy " +
                                                   Shown(data));
                if (!readable) {
                    FUZZ_CHECK(_client.Sent().size() == _sent, "UpdatePolicy sent a policy it refused");
                    break;
                }
                const std::optional<Json::Value> request = TakeRequest("UpdatePolicy");
                if (!request) break;
                const Json::Value& param = Param(*request, "DoOtherthing", "UpdatePolicy");
                FUZZ_CHECK(param["action"] == "updatepolicy", "UpdatePolicy: action");
                const Json::Value* context = Member(param, "context");
                FUZZ_CHECK(context != nullptr && context->isObject(), "UpdatePolicy: no context object");
                CheckArrives(*context, "info_type", infoType, "UpdatePolicy");
                Json::Value sentPolicy = *context;
                sentPolicy.removeMember("info_type");
                if (policy.isNull()) policy = Json::Value(Json::objectValue);
                policy.removeMember("info_type");
                FUZZ_CHECK(sentPolicy == policy, "UpdatePolicy: the policy " + Shown(data) + " arrived as " +
                                                     Shown(WriteStyledJson(*context)));
                break;
            }
            case 6: {
                const bool null = _input.Choice(8) == 0;
                const std::u16string file = _input.WideText(512).c_str();
                FUZZ_CHECK(!_proxy->CompleteProcessFile(
                               reinterpret_cast<void*>(static_cast<uintptr_t>(_input.Byte())),
                               null ? nullptr : file.c_str()),
                           "CompleteProcessFile gave true");
                const std::optional<Json::Value> request = TakeRequest("CompleteProcessFile");
                if (!request) break;
                const Json::Value& param = Param(*request, "DoOtherthing", "CompleteProcessFile");
                FUZZ_CHECK(param["action"] == "unrefile", "CompleteProcessFile: action");
                const Json::Value* context = Member(param, "context");
                FUZZ_CHECK(context != nullptr && context->isObject() && context->size() == 1,
                           "CompleteProcessFile: the context is not {\"file\": ...}");
                CheckArrives(*context, "file", null ? std::u16string() : file, "CompleteProcessFile");
                break;
            }
            case 7: {  // any text from the IPC service
                const bool null = _input.Choice(8) == 0;
                const std::string text = _input.Text();
                Deliver(null ? nullptr : text.c_str(), std::nullopt);
                break;
            }
            case 8: {  // an announcement as the ability writes it, as the IPC service wraps it
                const std::u16string type = _input.WideText(128).c_str();
                const std::u16string path = _input.WideText(512).c_str();
                Json::Value announcement(Json::objectValue);
                announcement["info"] = WideToGbk(type);
                announcement["path"] = WideToGbk(path);
                Json::Value message(Json::objectValue);
                message["func_data"] = announcement;
                message["src"] = kAbilityActor;
                if (_input.Bool()) {
                    const std::string name = _input.Text(32);
                    if (name != "func_data") message[name] = _input.Text(64);
                }
                const std::string text = WriteStyledJson(message);
                Deliver(text.c_str(), std::make_pair(type, path));
                break;
            }
            case 9: SetNotify(_input.Bool()); break;
            default: {  // the engine service again: the client, a null one, or no answer at all
                const uint32_t answer = _input.Choice(3);
                _lookupWrites = answer != 2;
                _lookupGivesClient = answer == 0;
                EngineService::Answer reply;
                reply.service = _lookupGivesClient ? static_cast<IIPCClient*>(&_client) : nullptr;
                reply.writes = _lookupWrites;
                reply.result = _lookupWrites;
                _engine.SetAnswer(kIidIPCClient, reply);
                OpenChannel();
                break;
            }
        }
    }

    void Deliver(const char* text, const std::optional<std::pair<std::u16string, std::u16string>>& announced)
    {
        // The IPC service calls the face the proxy registered; before any registration, the proxy's own.
        const std::vector<orv::test::Registration> registrations = _client.Registrations();
        IIPCCallBack* callback =
            registrations.empty() ? dynamic_cast<IIPCCallBack*>(_proxy) : registrations.back().callback;
        FUZZ_CHECK(callback != nullptr, "no IIPCCallBack face");
        const size_t before = _notify.Notifications().size();
        FUZZ_CHECK(callback->IPCHandle(text, nullptr, nullptr) == 0, "IPCHandle did not answer 0");
        const std::vector<RecordingFileNotify::Notification> after = _notify.Notifications();
        FUZZ_CHECK(after.size() == before + (_notifying ? 1 : 0),
                   "IPCHandle notified " + std::to_string(after.size() - before) + " times");
        if (!_notifying) return;
        const RecordingFileNotify::Notification& got = after.back();
        FUZZ_CHECK(got.pathBytes == static_cast<int32_t>(2 * got.path.size()),
                   "IPCHandle gave " + std::to_string(got.pathBytes) + " bytes for the path " +
                       Shown(got.path));
        if (announced && Survives936(announced->first) && Survives936(announced->second)) {
            FUZZ_CHECK(got.type == announced->first && got.path == announced->second,
                       "the announcement of " + Shown(announced->first) + ", " + Shown(announced->second) +
                           " arrived as " + Shown(got.type) + ", " + Shown(got.path));
        }
        FUZZ_CHECK(_notify.ReservedCalls() == 0, "the callback's reserved slot was called");
    }

    FuzzInput& _input;
    IOrvCollectInfoProxy* _proxy = nullptr;
    IEngUnknown2* _context = nullptr;
    EngineService _engine;
    RecordingIpcClient _client;
    RecordingFileNotify _notify;

    // What the proxy should be holding.
    bool _open = false;
    bool _lookupWrites = true;
    bool _lookupGivesClient = true;
    bool _notifying = false;
    size_t _registrations = 0;
    size_t _sent = 0;
    std::u16string _texts[3];
    std::optional<std::string> _reply;
    bool _sendResult = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OpenLogOnce();
    FuzzInput input(data, size);
    Harness harness(input);
    harness.Run();
    return 0;
}
