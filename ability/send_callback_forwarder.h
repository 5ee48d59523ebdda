// The ISendCallback the ability hands to the collection manager. The manager keeps the pointer for as
// long as it likes and is never told when the ability goes away (a start without a stop), so the
// forwarder is never deallocated: once detached, every later SendInfo answers 0 without touching the
// ability. Each forwarder stays reachable from a process-wide list.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/plugin_client.h"
#include "support/locks.h"

class CSendCallbackForwarder final : public ISendCallback {
public:
    // A new forwarder to `target`, kept for the rest of the process. Never returns null.
    static CSendCallbackForwarder* Create(ISendCallback* target);

    // `target`'s answer while attached; 0 once detached.
    int32_t SendInfo(const char16_t* typeName, const uint8_t* data, int32_t length) override;

    // Waits for a SendInfo in progress on another thread to return; none reaches the target afterwards.
    void Detach();

private:
    explicit CSendCallbackForwarder(ISendCallback* target) : _target(target) { }
    ~CSendCallbackForwarder() override = default;

    // Held across the forwarded call, so Detach cannot return while the target is still in use.
    YRALocker _lock;
    ISendCallback* _target;
    CSendCallbackForwarder* _next = nullptr;

    static std::atomic<CSendCallbackForwarder*> s_all;
};
