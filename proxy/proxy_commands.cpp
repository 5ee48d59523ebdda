// The proxy's requests besides Start and Stop, and the ability's file announcements coming back.

#include "proxy/proxy.h"
#include "support/json.h"
#include "support/logger.h"
#include "support/text.h"

namespace {

Json::Value OtherthingRequest(const char* action, const Json::Value& context)
{
    Json::Value param(Json::objectValue);
    param["action"] = action;
    param["context"] = context;
    Json::Value request(Json::objectValue);
    request["funcName"] = "DoOtherthing";
    request["param"] = param;
    return request;
}

}  // namespace

bool OrvCollectInfoProxy::UpdatePolicy(const char16_t* infoType, const char* data)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::UpdatePolicy";
    if (infoType == nullptr || data == nullptr) {
        ORV_LOG(kLogFailure, kFn, u"%s param is invalid", kFn);
        return false;
    }
    try {
        Json::Value policy;
        if (!ParseJsonText(data, policy)) {
            ORV_LOG(kLogFailure, kFn, u"%s load json failed", kFn);
            return false;
        }
        if (policy.isNull()) {
            policy = Json::Value(Json::objectValue);
        } else if (!policy.isObject()) {
            ORV_LOG(kLogFailure, kFn, u"data is not a json obj, so return");
            return false;
        }
        policy["info_type"] = WideToGbk(infoType);
        _callRPC(OtherthingRequest("updatepolicy", policy));
        return true;
    } catch (...) {
        // Out of memory; nothing may reach the engine.
        return false;
    }
}

bool OrvCollectInfoProxy::CompleteProcessFile(void* /*arg*/, const char16_t* file)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::CompleteProcessFile";
    ORV_LOG(kLogProgress, kFn, u"%s process file %s", kFn, file);

    try {
        Json::Value context(Json::objectValue);
        context["file"] = file != nullptr ? WideToGbk(file) : std::string();
        _callRPC(OtherthingRequest("unrefile", context));
    } catch (...) {
        // Out of memory; the result is false either way.
    }
    return false;
}

int32_t OrvCollectInfoProxy::IPCHandle(const char* text, void* /*arg2*/, void* /*arg3*/)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::IPCHandle";
    ORV_LOG(kLogProgress, kFn, u"%s", kFn);

    try {
        // The parse result is not judged: whatever the reader made of the text is read below.
        Json::Value root;
        ParseJsonText(text != nullptr ? std::string(text) : std::string(), root);
        Json::Value announcement;
        if (const Json::Value* funcData = JsonMember(root, "func_data")) announcement = *funcData;
        const std::u16string path = AnsiToWide(GetNarrowMember(announcement, "path"));
        const std::u16string type = AnsiToWide(GetNarrowMember(announcement, "info"));
        ORV_LOG(kLogProgress, kFn, u"%s notify file %s and type %s", kFn, path, type);

        // Read once: the engine may replace the callback from another thread.
        IFileNotifyCallBack* callback = _notifyCallBack;
        if (callback != nullptr)
            callback->OnFileNotify(type.c_str(), path.c_str(),
                                   static_cast<int32_t>(path.size() * sizeof(char16_t)));
    } catch (...) {
        // Out of memory; the IPC service gets its 0 all the same.
    }
    return 0;
}
