#include "ability/send_callback_forwarder.h"

std::atomic<CSendCallbackForwarder*> CSendCallbackForwarder::s_all{nullptr};

CSendCallbackForwarder* CSendCallbackForwarder::Create(ISendCallback* target)
{
    auto* forwarder = new CSendCallbackForwarder(target);
    forwarder->_next = s_all.load();
    while (!s_all.compare_exchange_weak(forwarder->_next, forwarder)) { }
    return forwarder;
}

int32_t CSendCallbackForwarder::SendInfo(const char16_t* typeName, const uint8_t* data, int32_t length)
{
    CLockerGuard guard(_lock);
    if (_target == nullptr) return 0;
    return _target->SendInfo(typeName, data, length);
}

void CSendCallbackForwarder::Detach()
{
    CLockerGuard guard(_lock);
    _target = nullptr;
}
