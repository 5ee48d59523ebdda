// The proxy's end of the IPC channel: opening it, sending a request to the ability's actor and judging
// the reply.
#include <cstring>

#include "host/ipc_request.h"
#include "host/plugin_host.h"
#include "proxy/proxy.h"
#include "support/json.h"
#include "support/logger.h"
#include "support/text.h"

namespace {

// The IPC service's unit; the proxy only passes the value on.
constexpr int32_t kRequestTimeout = 60;

// Up to the first NUL byte; an empty buffer gives an empty text.
std::string ReplyText(COutputData& reply, int32_t* length)
{
    *length = 0;
    const uint8_t* data = reply.GetData(length);
    if (data == nullptr || *length <= 0) return std::string();
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, static_cast<size_t>(*length));
    const size_t size = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                                       : static_cast<size_t>(*length);
    return std::string(text, size);
}

// Only an integer written without fraction or exponent counts: jsoncpp reads 1.0 and 1e0 as reals,
// which its isInt() would also accept.
bool ReadResultCode(const Json::Value& reply, int32_t* code)
{
    if (!reply.isObject()) return false;
    static constexpr const char kMember[] = "nRet";
    const Json::Value* nRet = reply.find(kMember, kMember + sizeof kMember - 1);
    if (nRet == nullptr) return false;
    if (nRet->type() != Json::intValue && nRet->type() != Json::uintValue) return false;
    if (!nRet->isInt()) return false;
    *code = nRet->asInt();
    return true;
}

}  // namespace

void OrvCollectInfoProxy::_createIPC()
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::_createIPC";
    ORV_LOG(kLogFailure, kFn, u"%s", kFn);

    if (_engService == nullptr) {
        ORV_LOG(kLogFailure, kFn, u"%s  _engService is NULL", kFn);
        return;
    }
    // Not cleared first: a lookup that writes nothing keeps the earlier client.
    void* client = _ipcClient;
    _engService->QueryService(kIidIPCClient, &client);
    _ipcClient = static_cast<IIPCClient*>(client);
    if (_ipcClient == nullptr) {
        ORV_LOG(kLogFailure, kFn, u"%s get ipc client failed ", kFn);
        return;
    }
    _ipcClient->Init();
    _ipcClient->RegisterCallBack(static_cast<IIPCCallBack*>(this), kProductActor,
                                 static_cast<IOrvCollectInfoProxy*>(this));
}

bool OrvCollectInfoProxy::_callRPC(const Json::Value& request)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::_callRPC";
    try {
        COutputDataImpl reply;
        if (!_send2Ablity(WriteStyledJson(request), &reply)) return false;

        int32_t length = 0;
        const std::string text = ReplyText(reply, &length);
        ORV_LOG(kLogProgress, kFn, u"%s recv Data len: %d : %s", kFn, length, AnsiToWide(text));

        Json::Value root;
        int32_t code = 0;
        if (!ParseJsonText(text, root) || !ReadResultCode(root, &code)) return false;
        if (code != 0) return true;
        ORV_LOG(kLogFailure, kFn, u"%s call failed  %d", kFn, code);
        return false;
    } catch (...) {
        // Out of memory; nothing may reach the engine.
        return false;
    }
}

bool OrvCollectInfoProxy::_send2Ablity(const std::string& text, COutputData* reply)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::_send2Ablity";
    ORV_LOG(kLogProgress, kFn, u"%s", kFn);

    if (_ipcClient == nullptr) {
        ORV_LOG(kLogFailure, kFn, u"%s ipc client is null", kFn);
        return false;
    }
    IPCRequest request;
    request.SetSourceActor(kProductActor);
    request.SetTargetActor(kAbilityActor);
    request.SetPayload(text.c_str());
    request.SetTimeout(kRequestTimeout);

    const bool sent = _ipcClient->Send(&request, reply);
    ORV_LOG(kLogProgress, kFn, u"%s call send by client result is %d", kFn, sent ? 1 : 0);
    return sent;
}
