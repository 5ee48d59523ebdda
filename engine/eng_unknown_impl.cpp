#include "engine/eng_unknown_impl.h"

#include <string>
#include <string_view>

#include "engine/engine_services.h"
#include "support/text.h"

int32_t CEngUnknownImpl::AddRef()
{
    CAutoLocker guard(&_lock);
    return ++_refCount;
}

int32_t CEngUnknownImpl::Release()
{
    CAutoLocker guard(&_lock);
    return --_refCount;
}

bool CEngUnknownImpl::QueryInterface(const char16_t* iid, void** out)
{
    if (iid == nullptr || out == nullptr) return false;
    if (std::u16string_view(iid) == kIidEngUnknown) {
        *out = static_cast<IEngUnknown2*>(this);
        return true;
    }
    return OnQueryInterface(iid, out);
}

const char16_t* CEngUnknownImpl::GetInterfaceId()
{
    return nullptr;
}

bool CEngUnknownImpl::GetVersion(int32_t* /*out*/)
{
    return false;
}

bool CEngUnknownImpl::Init()
{
    return true;
}

bool CEngUnknownImpl::Uninit()
{
    return true;
}

int32_t CEngUnknownImpl::Reserved9(void* /*arg*/)
{
    return 1;
}

int32_t CEngUnknownImpl::Reserved10(void* /*arg*/)
{
    return 1;
}

bool CEngUnknownImpl::Reserved12(void* /*arg1*/, void* /*arg2*/, void* /*arg3*/)
{
    return true;
}

bool CEngUnknownImpl::Reserved13(void* /*arg1*/, void* /*arg2*/)
{
    return true;
}

int32_t CEngDynamicUnknown2Impl::Release()
{
    const int32_t count = CEngUnknownImpl::Release();
    if (count == 0 && _contextService != nullptr)
        _contextService->OnObjectReleased(_contextArea, static_cast<IEngUnknown2*>(this));
    return count;
}

bool CEngDynamicUnknown2Impl::SetEngContext(const char16_t* key, void* value)
{
    if (key == nullptr || value == nullptr) return false;
    try {
        if (EqualsNoCase(key, u"EngSerivcePointer")) _contextService = static_cast<IEngService*>(value);
    } catch (...) {
        // Copying the key for the comparison may run out of memory; nothing may reach the engine.
    }
    return IEngUnknown2::SetEngContext(key, value);
}

bool CEngDynamicUnknown2Impl::OnQueryInterface(const char16_t* /*iid*/, void** /*out*/)
{
    return false;
}
