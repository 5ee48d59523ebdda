#include "sandbox/host_objects.h"

#include <cstring>

#include "engine/output_data.h"
#include "host/ipc_request.h"
#include "host/notify_message.h"
#include "sandbox/call_marks.h"

namespace sandbox {
namespace {

std::string TextOf(const SharedText& text)
{
    return text ? *text : std::string();
}

}  // namespace

bool SandboxEncClient::CallFunction(const char* name, COutputData* out)
{
    const CallMark mark(CallSide::StandIns, CallSite::kHostService);
    ++_calls;
    if (name == nullptr || std::strcmp(name, "get_sessions_count") != 0 || out == nullptr) return false;
    const std::string answer = "{\n   \"count\" : " + std::to_string(_sessions) + "\n}\n";
    out->SetData(answer.data(), static_cast<int32_t>(answer.size()));
    return true;
}

bool RouterNotifySender::Send(NotifyMessage* message, COutputData*)
{
    const CallMark mark(CallSide::StandIns, CallSite::kNotifySend);
    if (message == nullptr) return false;
    if (!message->sourceActor || !message->targetActor || !message->auxText || !message->payload ||
        message->auxValue != 8 || message->auxMode != 1)
        ++_odd;
    return _router.Post(TextOf(message->sourceActor), TextOf(message->targetActor), TextOf(message->payload));
}

bool RouterNotifySender::RegisterCallBack(IAbilityInfo* callback, const char* actor)
{
    const CallMark mark(CallSide::StandIns, CallSite::kHostService);
    if (callback == nullptr || actor == nullptr) return false;
    _router.RegisterAbility(actor, callback);
    return true;
}

bool RouterNotifySender::UnRegisterCallBack(const char* actor)
{
    const CallMark mark(CallSide::StandIns, CallSite::kHostService);
    return actor != nullptr && _router.Unregister(actor);
}

bool RouterIpcClient::QueryInterface(const char16_t* iid, void** out)
{
    if (iid == nullptr || out == nullptr) return false;
    const std::u16string id = iid;
    if (id != kIidIPCClient && id != kIidEngUnknown) return false;
    *out = static_cast<IIPCClient*>(this);
    return true;
}

bool RouterIpcClient::GetVersion(int32_t* out)
{
    if (out == nullptr) return false;
    *out = 1;
    return true;
}

bool RouterIpcClient::RegisterCallBack(IIPCCallBack* callback, const char* actor, void* context)
{
    const CallMark mark(CallSide::StandIns, CallSite::kHostService);
    if (callback == nullptr || actor == nullptr) return false;
    _router.RegisterCallBack(actor, callback, context);
    return true;
}

bool RouterIpcClient::Send(IPCRequest* request, COutputData* reply)
{
    const CallMark mark(CallSide::StandIns, CallSite::kIpcSend);
    if (request == nullptr) return false;
    std::string answer;
    const int32_t timeout = request->timeout > 0 ? request->timeout : 1;
    if (!_router.Request(TextOf(request->sourceActor), TextOf(request->targetActor), TextOf(request->payload),
                         std::chrono::seconds(timeout), answer))
        return false;
    if (reply != nullptr && !answer.empty())
        reply->SetData(answer.data(), static_cast<int32_t>(answer.size()));
    return true;
}

bool RouterIpcClient::UnRegisterCallBack(const char* actor)
{
    const CallMark mark(CallSide::StandIns, CallSite::kHostService);
    return actor != nullptr && _router.Unregister(actor);
}

}  // namespace sandbox
