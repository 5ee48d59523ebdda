// The hosts' objects that only the sandbox plays: an enc client reporting the sessions, and the notify
// sender and the IPC client, which are faces of the sandbox's IPC router. The plug-in client host's
// service table, the tgRBD service and the engine service are the stand-ins the tests use too
// (sandbox/host_stand_ins.h). All may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/engine_services.h"
#include "host/plugin_host.h"
#include "sandbox/ipc_router.h"

namespace sandbox {

// Answers "get_sessions_count" with {"count" : sessions}.
class SandboxEncClient final : public IEncClient {
public:
    explicit SandboxEncClient(int32_t sessions) : _sessions(sessions) { }
    bool CallFunction(const char* name, COutputData* out) override;
    int64_t Calls() const { return _calls.load(); }

private:
    int32_t _sessions;
    std::atomic<int64_t> _calls{0};
};

// INotifySender over the router: Send posts the message's payload from its source to its target actor.
class RouterNotifySender final : public INotifySender {
public:
    explicit RouterNotifySender(IpcRouter& router) : _router(router) { }
    bool Send(NotifyMessage* message, COutputData* out) override;
    bool RegisterCallBack(IAbilityInfo* callback, const char* actor) override;
    bool UnRegisterCallBack(const char* actor) override;
    // Messages whose layout the sandbox did not expect (auxValue 8, auxMode 1, all texts present).
    int64_t OddMessages() const { return _odd.load(); }

private:
    IpcRouter& _router;
    std::atomic<int64_t> _odd{0};
};

// IIPCClient over the router: Send is a request from the record's source to its target actor, waiting
// at most the record's timeout in seconds.
class RouterIpcClient final : public IIPCClient {
public:
    explicit RouterIpcClient(IpcRouter& router) : _router(router) { }

    // A service object of the engine: the counts do not end its life.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    bool QueryInterface(const char16_t* iid, void** out) override;
    const char16_t* GetInterfaceId() override { return kIidIPCClient; }
    bool GetVersion(int32_t* out) override;
    bool Init() override { return true; }
    bool Uninit() override { return true; }

    bool RegisterCallBack(IIPCCallBack* callback, const char* actor, void* context) override;
    bool Send(IPCRequest* request, COutputData* reply) override;
    bool UnRegisterCallBack(const char* actor) override;

private:
    IpcRouter& _router;
};

}  // namespace sandbox
