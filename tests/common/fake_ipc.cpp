#include "tests/common/fake_ipc.h"

#include "engine/output_data.h"
#include "host/ipc_request.h"
#include "host/notify_message.h"
#include "host/plugin_client.h"
#include "sandbox/host_stand_ins.h"
#include "support/json.h"
#include "tests/common/recorded_text.h"

namespace orv::test {

void RecordingIpcClient::SetReply(std::optional<std::string> reply)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _reply = std::move(reply);
}

void RecordingIpcClient::SetSendResult(bool result)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _sendResult = result;
}

std::vector<std::string> RecordingIpcClient::Calls() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

std::vector<Registration> RecordingIpcClient::Registrations() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _registrations;
}

std::vector<SentRequest> RecordingIpcClient::Sent() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _sent;
}

void RecordingIpcClient::Clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.clear();
    _registrations.clear();
    _sent.clear();
}

void RecordingIpcClient::Record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(call);
}

int32_t RecordingIpcClient::AddRef()
{
    Record("AddRef");
    return 1;
}

int32_t RecordingIpcClient::Release()
{
    Record("Release");
    return 0;
}

bool RecordingIpcClient::QueryInterface(const char16_t*, void**)
{
    Record("QueryInterface");
    return false;
}

const char16_t* RecordingIpcClient::GetInterfaceId()
{
    return kIidIPCClient;
}

bool RecordingIpcClient::GetVersion(int32_t*)
{
    return false;
}

bool RecordingIpcClient::Init()
{
    Record("Init");
    return true;
}

bool RecordingIpcClient::Uninit()
{
    Record("Uninit");
    return true;
}

bool RecordingIpcClient::RegisterCallBack(IIPCCallBack* callback, const char* actor, void* context)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back("RegisterCallBack " + OrNull(actor));
    _registrations.push_back(Registration{callback, OrNull(actor), context});
    return true;
}

bool RecordingIpcClient::Send(IPCRequest* request, COutputData* reply)
{
    SentRequest sent;
    if (request != nullptr) {
        sent.sourceActor = TextOf(request->sourceActor);
        sent.targetActor = TextOf(request->targetActor);
        sent.auxText = TextOf(request->auxText);
        sent.payload = TextOf(request->payload);
        sent.auxFlag = request->auxFlag;
        sent.timeout = request->timeout;
        sent.auxMode = request->auxMode;
    }
    sent.hadReply = reply != nullptr;

    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back("Send");
    _sent.push_back(std::move(sent));
    if (reply != nullptr && _reply && !_reply->empty())
        reply->SetData(_reply->data(), static_cast<int32_t>(_reply->size()));
    return _sendResult;
}

bool RecordingIpcClient::UnRegisterCallBack(const char* actor)
{
    Record("UnRegisterCallBack " + OrNull(actor));
    return true;
}

std::vector<RecordingFileNotify::Notification> RecordingFileNotify::Notifications() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _notifications;
}

int32_t RecordingFileNotify::ReservedCalls() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _reservedCalls;
}

bool RecordingFileNotify::Reserved1()
{
    std::lock_guard<std::mutex> lock(_mutex);
    ++_reservedCalls;
    return false;
}

bool RecordingFileNotify::OnFileNotify(const char16_t* type, const char16_t* path, int32_t pathBytes)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _notifications.push_back(
        Notification{type != nullptr ? type : u"(null)", path != nullptr ? path : u"(null)", pathBytes});
    return true;
}

std::vector<std::string> LoopbackIpc::Requests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

std::vector<std::string> LoopbackIpc::Deliveries() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _deliveries;
}

bool LoopbackIpc::RegisterCallBack(IIPCCallBack* callback, const char* actor, void*)
{
    if (actor == nullptr) return false;
    std::lock_guard<std::mutex> lock(_mutex);
    _callbacks[actor] = callback;
    return true;
}

bool LoopbackIpc::UnRegisterCallBack(const char* actor)
{
    if (actor == nullptr) return false;
    std::lock_guard<std::mutex> lock(_mutex);
    return _callbacks.erase(actor) > 0;
}

bool LoopbackIpc::Send(IPCRequest* request, COutputData* reply)
{
    if (request == nullptr || !request->targetActor) return false;
    const std::string payload = request->payload ? *request->payload : std::string();
    IAbilityInfo* ability = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _abilities.find(*request->targetActor);
        if (found == _abilities.end()) return false;
        ability = found->second;
        _requests.push_back(payload);
    }

    // Outside the lock: the ability may announce a file while it handles the request. A function type
    // without a handler still counts as delivered, with nothing to reply.
    std::string answer;
    sandbox::HandToAbility(*ability, payload, answer);
    if (reply != nullptr && !answer.empty())
        reply->SetData(answer.data(), static_cast<int32_t>(answer.size()));
    return true;
}

bool LoopbackIpc::Announce(const std::string& sourceActor, const std::string& targetActor,
                           const std::string& payload)
{
    IIPCCallBack* callback = nullptr;
    Json::Value message(Json::objectValue);
    Json::Value announcement;
    if (ParseJsonText(payload, announcement))
        message["func_data"] = announcement;
    else
        message["func_data"] = payload;
    message["src"] = sourceActor;
    const std::string text = WriteStyledJson(message);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _callbacks.find(targetActor);
        if (found == _callbacks.end()) return false;
        callback = found->second;
        _deliveries.push_back(text);
    }
    callback->IPCHandle(text.c_str(), nullptr, nullptr);
    return true;
}

void LoopbackIpc::RegisterAbility(IAbilityInfo* callback, const std::string& actor)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _abilities[actor] = callback;
}

void LoopbackIpc::UnregisterAbility(const std::string& actor)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _abilities.erase(actor);
}

bool LoopbackIpc::SenderFace::Send(NotifyMessage* message, COutputData*)
{
    if (message == nullptr || !message->targetActor) return false;
    return _owner.Announce(message->sourceActor ? *message->sourceActor : std::string(),
                           *message->targetActor, message->payload ? *message->payload : std::string());
}

bool LoopbackIpc::SenderFace::RegisterCallBack(IAbilityInfo* callback, const char* actor)
{
    if (actor == nullptr) return false;
    _owner.RegisterAbility(callback, actor);
    return true;
}

bool LoopbackIpc::SenderFace::UnRegisterCallBack(const char* actor)
{
    if (actor == nullptr) return false;
    _owner.UnregisterAbility(actor);
    return true;
}

}  // namespace orv::test
