#include "ability/ability.h"

#include <cstring>

#include "countstore/count_store.h"
#include "ability/send_callback_forwarder.h"
#include "support/install.h"
#include "support/logger.h"
#include "support/text.h"

namespace {

constexpr const char* kBeforeReleaseEvent = "before_release";
// The manager's length argument for a context value handed on by SetContext.
constexpr int32_t kContextValueLength = 4;

bool SameIdentifier(const char* iid, const char16_t* known)
{
    return std::strcmp(iid, WideToGbk(known).c_str()) == 0;
}

}  // namespace

OrvCollectInfoAblility::OrvCollectInfoAblility()
{
    CEngLogger::GetInstance()->Open(GetEngLogDir());
}

OrvCollectInfoAblility::~OrvCollectInfoAblility()
{
    if (_sendCallback != nullptr) _sendCallback->Detach();
    // What could not be stored before gets one more try; whatever still fails leaves its file.
    _storeKeptDecrements();
}

bool OrvCollectInfoAblility::QueryInterface(const char* iid, void** out)
{
    if (iid == nullptr) return false;
    if (SameIdentifier(iid, kIidTgEngClient)) {
        *out = static_cast<ITgEngClient*>(this);
        return true;
    }
    if (SameIdentifier(iid, kIidOrvCollectInfoAblility)) {
        *out = static_cast<IOrvCollectInfoAblility*>(this);
        return true;
    }
    return false;
}

bool OrvCollectInfoAblility::InitFinished(IPluginHost* host)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoAblility::InitFinished";
    ORV_LOG(kLogProgress, kFn, kFn);

    _host = host;
    if (_host != nullptr) {
        // The host writes the interface pointer, or leaves what was there.
        void* sender = _notifySender;
        _host->QueryService(kSidNotifySender, &sender);
        _notifySender = static_cast<INotifySender*>(sender);
    }
    if (_notifySender == nullptr) {
        ORV_LOG(kLogFailure, kFn, u"%s query _notifySender is NULL", kFn);
        return true;
    }
    const bool registered = _notifySender->RegisterCallBack(static_cast<IAbilityInfo*>(this), kAbilityActor);
    ORV_LOG(kLogProgress, kFn, u"%s  RegisterCallBack result is %d ", kFn, registered ? 1 : 0);
    return true;
}

bool OrvCollectInfoAblility::Start()
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoAblility::Start";
    ORV_LOG(kLogProgress, kFn, kFn);
    return true;
}

bool OrvCollectInfoAblility::OnEvent(const char* eventName, int32_t, int32_t)
{
    if (eventName == nullptr) return false;
    if (std::strcmp(eventName, kBeforeReleaseEvent) == 0 && _notifySender != nullptr)
        _notifySender->UnRegisterCallBack(kAbilityActor);
    return true;
}

void OrvCollectInfoAblility::SetContext(const char* key, void* value)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoAblility::SetContext";
    const std::u16string wideKey = AnsiToWide(key);
    ORV_LOG(kLogProgress, kFn, u"%s, key[%s]", kFn, wideKey);
    if (_manager != nullptr) _manager->SetContext(wideKey.c_str(), value, kContextValueLength);
}

bool OrvCollectInfoAblility::ClientSlot2(int32_t, int32_t)
{
    return true;
}
bool OrvCollectInfoAblility::ClientSlot5()
{
    return true;
}
bool OrvCollectInfoAblility::ClientSlot7()
{
    return true;
}

bool OrvCollectInfoAblility::ClientSlot9(int32_t* out)
{
    *out = 1;
    return true;
}

bool OrvCollectInfoAblility::ClientSlot11(int32_t, int32_t)
{
    return false;
}
bool OrvCollectInfoAblility::InfoSlot3(int32_t, int32_t, int32_t)
{
    return true;
}
int32_t OrvCollectInfoAblility::InfoSlot5()
{
    return 0;
}
bool OrvCollectInfoAblility::InfoSlot6(int32_t, int32_t, int32_t)
{
    return false;
}

ISendCallback* OrvCollectInfoAblility::_managerCallback()
{
    if (_sendCallback == nullptr)
        _sendCallback = CSendCallbackForwarder::Create(static_cast<ISendCallback*>(this));
    return _sendCallback;
}
