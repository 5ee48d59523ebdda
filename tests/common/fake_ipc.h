// The IPC service as the collection proxy sees it: a recording IPC client with scripted answers, a
// recording file-notification callback, and a loopback that carries the proxy's requests to a real
// collection ability and the ability's announcements back to the proxy.
//
// Every fake may be called from any thread (announcements arrive on the manager's thread); the
// accessors return copies.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_services.h"
#include "host/plugin_host.h"

class IAbilityInfo;

namespace orv::test {

// One IPCRequest as Send received it; an absent text is nullopt.
struct SentRequest {
    std::optional<std::string> sourceActor;
    std::optional<std::string> targetActor;
    std::optional<std::string> auxText;
    std::optional<std::string> payload;
    uint8_t auxFlag = 0;
    int32_t timeout = 0;
    int32_t auxMode = 0;
    bool hadReply = false;
};

struct Registration {
    IIPCCallBack* callback;
    std::string actor;
    void* context;
};

// Records every call it receives. Send answers with a scripted result and, when a reply text is set,
// writes it into the reply buffer with SetData (even when the result is false).
class RecordingIpcClient : public IIPCClient {
public:
    RecordingIpcClient() = default;
    ~RecordingIpcClient() override = default;
    RecordingIpcClient(const RecordingIpcClient&) = delete;
    RecordingIpcClient& operator=(const RecordingIpcClient&) = delete;

    // Bytes written into the reply buffer of every later Send; nullopt or empty text writes nothing.
    void SetReply(std::optional<std::string> reply);
    void SetSendResult(bool result);

    // "AddRef", "Release", "QueryInterface", "Init", "Uninit", "RegisterCallBack <actor>", "Send",
    // "UnRegisterCallBack <actor>", in call order ("(null)" for a null actor).
    std::vector<std::string> Calls() const;
    std::vector<Registration> Registrations() const;
    std::vector<SentRequest> Sent() const;
    void Clear();

    int32_t AddRef() override;
    int32_t Release() override;
    bool QueryInterface(const char16_t* iid, void** out) override;
    const char16_t* GetInterfaceId() override;
    bool GetVersion(int32_t* out) override;
    bool Init() override;
    bool Uninit() override;
    bool RegisterCallBack(IIPCCallBack* callback, const char* actor, void* context) override;
    bool Send(IPCRequest* request, COutputData* reply) override;
    bool UnRegisterCallBack(const char* actor) override;

private:
    void Record(const std::string& call);

    mutable std::mutex _mutex;
    std::optional<std::string> _reply;
    bool _sendResult = true;
    std::vector<std::string> _calls;
    std::vector<Registration> _registrations;
    std::vector<SentRequest> _sent;
};

class RecordingFileNotify : public IFileNotifyCallBack {
public:
    struct Notification {
        std::u16string type;
        std::u16string path;
        int32_t pathBytes;
        bool operator==(const Notification& other) const
        {
            return type == other.type && path == other.path && pathBytes == other.pathBytes;
        }
    };

    std::vector<Notification> Notifications() const;
    // Calls of the operation the proxy must never call.
    int32_t ReservedCalls() const;

    bool Reserved1() override;
    bool OnFileNotify(const char16_t* type, const char16_t* path, int32_t pathBytes) override;

private:
    mutable std::mutex _mutex;
    std::vector<Notification> _notifications;
    int32_t _reservedCalls = 0;
};

// Routes by actor name, as the IPC service does, in the caller's thread:
// - Send (the proxy's request) goes to the IAbilityInfo registered for the request's target actor:
//   GetFuncType of the payload, then DoStart (1), DoStop (2) or DoOtherthing (4) with a buffer of the
//   service's own, whose content is then copied into the caller's reply buffer with SetData. False when
//   no ability is registered for the target.
// - NotifySender()->Send (the ability's announcement) goes to the IIPCCallBack registered for the
//   message's target actor as {"func_data": <payload>, "src": <source actor>} in styled form; a payload
//   that is not JSON goes as a string. False when nobody is registered for the target.
class LoopbackIpc : public IIPCClient {
public:
    LoopbackIpc() = default;
    ~LoopbackIpc() override = default;
    LoopbackIpc(const LoopbackIpc&) = delete;
    LoopbackIpc& operator=(const LoopbackIpc&) = delete;

    // The ability's side of the service, to be offered by the plug-in host under kSidNotifySender.
    INotifySender* NotifySender() { return &_sender; }

    // The payloads of the requests delivered to an ability, and the texts handed to IPCHandle.
    std::vector<std::string> Requests() const;
    std::vector<std::string> Deliveries() const;

    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 0; }
    bool QueryInterface(const char16_t*, void**) override { return false; }
    const char16_t* GetInterfaceId() override { return kIidIPCClient; }
    bool GetVersion(int32_t*) override { return false; }
    bool Init() override { return true; }
    bool Uninit() override { return true; }
    bool RegisterCallBack(IIPCCallBack* callback, const char* actor, void* context) override;
    bool Send(IPCRequest* request, COutputData* reply) override;
    bool UnRegisterCallBack(const char* actor) override;

private:
    class SenderFace : public INotifySender {
    public:
        explicit SenderFace(LoopbackIpc& owner) : _owner(owner) { }
        bool Send(NotifyMessage* message, COutputData* out) override;
        bool RegisterCallBack(IAbilityInfo* callback, const char* actor) override;
        bool UnRegisterCallBack(const char* actor) override;

    private:
        LoopbackIpc& _owner;
    };

    bool Announce(const std::string& sourceActor, const std::string& targetActor, const std::string& payload);
    void RegisterAbility(IAbilityInfo* callback, const std::string& actor);
    void UnregisterAbility(const std::string& actor);

    mutable std::mutex _mutex;
    std::map<std::string, IIPCCallBack*> _callbacks;
    std::map<std::string, IAbilityInfo*> _abilities;
    std::vector<std::string> _requests;
    std::vector<std::string> _deliveries;
    SenderFace _sender{*this};
};

}  // namespace orv::test
