// The hosts' objects that the collection module calls: the plug-in client host with its notify sender,
// enc client and tgRBD service, and the engine with its engine service and IPC client. The notify sender
// and the IPC client are faces of the sandbox's IPC router. All may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_services.h"
#include "engine/output_data.h"
#include "host/plugin_host.h"
#include "sandbox/ipc_router.h"

namespace sandbox {

// A host's reply buffer: the content, then zero bytes, so that it reads as NUL-terminated text.
class HostOutputData final : public COutputData {
public:
    void SetData(const void* data, int32_t length) override;
    const uint8_t* GetData(int32_t* outLength) override;
    int32_t Reserved3() override { return 1; }
    std::string Text() const { return std::string(_bytes.begin(), _bytes.begin() + _size); }

private:
    std::vector<uint8_t> _bytes;
    int32_t _size = 0;
};

// Answers "get_sessions_count" with {"count" : sessions}.
class SandboxEncClient final : public IEncClient {
public:
    explicit SandboxEncClient(int32_t sessions) : _sessions(sessions) {}
    bool CallFunction(const char* name, COutputData* out) override;
    int64_t Calls() const { return _calls.load(); }

private:
    int32_t _sessions;
    std::atomic<int64_t> _calls{0};
};

class SandboxTgRBDService final : public ITgRBDService {
public:
    struct Item {
        std::string name;
        int32_t value;
    };
    bool SetPolicyItem(const char* item, int32_t* value) override;
    std::vector<Item> Items() const;

private:
    mutable std::mutex _mutex;
    std::vector<Item> _items;
};

// INotifySender over the router: Send posts the message's payload from its source to its target actor.
class RouterNotifySender final : public INotifySender {
public:
    explicit RouterNotifySender(IpcRouter& router) : _router(router) {}
    bool Send(NotifyMessage* message, COutputData* out) override;
    bool RegisterCallBack(IAbilityInfo* callback, const char* actor) override;
    bool UnRegisterCallBack(const char* actor) override;
    // Messages whose layout the sandbox did not expect (auxValue 8, auxMode 1, all texts present).
    int64_t OddMessages() const { return _odd.load(); }

private:
    IpcRouter& _router;
    std::atomic<int64_t> _odd{0};
};

// The plug-in client host's service table.
class SandboxPluginHost final : public IPluginHost {
public:
    SandboxPluginHost(INotifySender* notifySender, IEncClient* encClient, ITgRBDService* tgRBD)
        : _notifySender(notifySender), _encClient(encClient), _tgRBD(tgRBD) {}
    // Leaves `*out` as it was for an unknown identifier.
    bool QueryService(const char* serviceId, void** out) override;

private:
    INotifySender* _notifySender;
    IEncClient* _encClient;
    ITgRBDService* _tgRBD;
};

// IIPCClient over the router: Send is a request from the record's source to its target actor, waiting
// at most the record's timeout in seconds.
class RouterIpcClient final : public IIPCClient {
public:
    explicit RouterIpcClient(IpcRouter& router) : _router(router) {}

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

// The engine service handed to the proxy under "EngSerivcePointer": it knows the IPC client.
class SandboxEngineService final : public IEngService {
public:
    explicit SandboxEngineService(IIPCClient* ipcClient) : _ipcClient(ipcClient) {}
    bool Reserved1() override { return false; }
    bool QueryService(const char16_t* iid, void** out) override;
    bool Reserved3() override { return false; }
    bool Reserved4() override { return false; }
    bool Reserved5() override { return false; }
    bool OnObjectReleased(void* contextArea, IEngUnknown2* object) override;
    int64_t ReleaseNotices() const { return _releases.load(); }

private:
    IIPCClient* _ipcClient;
    std::atomic<int64_t> _releases{0};
};

}  // namespace sandbox
