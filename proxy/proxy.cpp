#include "proxy/proxy.h"

#include <string_view>

#include "host/plugin_host.h"
#include "support/install.h"
#include "support/logger.h"
#include "support/text.h"

namespace {

constexpr const char16_t* kKeyEngService = u"EngSerivcePointer";
constexpr const char16_t* kKeyProduct = u"set_product";
constexpr const char16_t* kKeyCombo = u"set_combo";
constexpr const char16_t* kKeyMid = u"set_mid";

constexpr int32_t kProxyVersion = 1;

}  // namespace

OrvCollectInfoProxy::OrvCollectInfoProxy()
{
    CEngLogger::GetInstance()->Open(GetEngLogDir());
}

OrvCollectInfoProxy::~OrvCollectInfoProxy() = default;

int32_t OrvCollectInfoProxy::AddRef()
{
    return CEngDynamicUnknown2Impl::AddRef();
}

int32_t OrvCollectInfoProxy::Release()
{
    return CEngDynamicUnknown2Impl::Release();
}

bool OrvCollectInfoProxy::QueryInterface(const char16_t* iid, void** out)
{
    if (iid == nullptr || out == nullptr) return false;
    if (std::u16string_view(iid) == kIidOrvCollectInfoProxy) {
        *out = static_cast<IOrvCollectInfoProxy*>(this);
        return true;
    }
    return CEngDynamicUnknown2Impl::QueryInterface(iid, out);
}

const char16_t* OrvCollectInfoProxy::GetInterfaceId()
{
    return kIidOrvCollectInfoProxy;
}

bool OrvCollectInfoProxy::GetVersion(int32_t* out)
{
    if (out == nullptr) return false;
    *out = kProxyVersion;
    return true;
}

bool OrvCollectInfoProxy::Init()
{
    return true;
}

bool OrvCollectInfoProxy::Uninit()
{
    return true;
}

bool OrvCollectInfoProxy::Reserved13(void* /*arg1*/, void* /*arg2*/)
{
    return false;
}

bool OrvCollectInfoProxy::Reserved3(void* /*arg1*/, void* /*arg2*/, void* /*arg3*/)
{
    return false;
}

bool OrvCollectInfoProxy::SetEngContext(const char16_t* key, void* value)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::SetEngContext";
    if (key == nullptr || value == nullptr) return false;
    ORV_LOG(kLogProgress, kFn, u"%s key is %s", kFn, key);

    try {
        const std::u16string_view name(key);
        if (name == kKeyEngService) {
            _engService = static_cast<IEngService*>(value);
            _createIPC();
            return true;
        }
        std::u16string* field = nullptr;
        if (name == kKeyProduct)
            field = &_product;
        else if (name == kKeyCombo)
            field = &_combo;
        else if (name == kKeyMid)
            field = &_mid;
        if (field == nullptr) return false;
        *field = static_cast<const char16_t*>(value);
        return true;
    } catch (...) {
        // Out of memory while copying; nothing may reach the engine.
        return false;
    }
}

bool OrvCollectInfoProxy::SetNotifyCallBack(IFileNotifyCallBack* callback)
{
    _notifyCallBack = callback;
    return true;
}

bool OrvCollectInfoProxy::Start()
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::Start";
    ORV_LOG(kLogProgress, kFn, u"%s", kFn);

    try {
        Json::Value param(Json::objectValue);
        param["product"] = WideToGbk(_product);
        param["combo"] = WideToGbk(_combo);
        param["mid"] = WideToGbk(_mid);
        Json::Value request(Json::objectValue);
        request["funcName"] = "Start";
        request["param"] = param;
        return _callRPC(request);
    } catch (...) {
        return false;
    }
}

bool OrvCollectInfoProxy::Stop()
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoProxy::Stop";
    ORV_LOG(kLogProgress, kFn, u"%s", kFn);

    try {
        Json::Value request(Json::objectValue);
        request["funcName"] = "Stop";
        _callRPC(request);
    } catch (...) {
        // The unregistration below must happen all the same.
    }
    if (_ipcClient != nullptr) {
        _ipcClient->UnRegisterCallBack(kProductActor);
        ORV_LOG(kLogProgress, kFn, u"%s call UnRegisterCallBack ", kFn);
    }
    return true;
}
