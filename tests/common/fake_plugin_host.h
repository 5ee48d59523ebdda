// Recording fakes of the plug-in client host's notify sender and enc client, as the collection ability
// calls them; the host's service table and the tgRBD service are the sandbox's stand-ins
// (sandbox/host_stand_ins.h). Every fake may be called from any thread (the manager delivers records on
// a thread of its own); the accessors return copies.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin_client.h"
#include "host/plugin_host.h"
#include "sandbox/host_stand_ins.h"

namespace orv::test {

// One NotifyMessage as Send received it; an absent text is nullopt.
struct SentNotification {
    std::optional<std::string> sourceActor;
    std::optional<std::string> targetActor;
    std::optional<std::string> auxText;
    std::optional<std::string> payload;
    int32_t auxValue = 0;
    int32_t auxMode = 0;
    bool hadOutBuffer = false;
};

class FakeNotifySender : public INotifySender {
public:
    bool Send(NotifyMessage* message, COutputData* out) override;
    bool RegisterCallBack(IAbilityInfo* callback, const char* actor) override;
    bool UnRegisterCallBack(const char* actor) override;

    // What RegisterCallBack answers; true unless set.
    void SetRegisterResult(bool result);

    // "RegisterCallBack <actor>", "UnRegisterCallBack <actor>", "Send", in call order.
    std::vector<std::string> Calls() const;
    std::vector<SentNotification> Sent() const;
    // The callback of the latest RegisterCallBack; null before one.
    IAbilityInfo* Registered() const;

private:
    mutable std::mutex _mutex;
    bool _registerResult = true;
    std::vector<std::string> _calls;
    std::vector<SentNotification> _sent;
    IAbilityInfo* _registered = nullptr;
};

// Answers every CallFunction with a configurable text (nothing stored for an empty one).
class FakeEncClient : public IEncClient {
public:
    explicit FakeEncClient(std::string answer = std::string()) : _answer(std::move(answer)) { }
    void SetAnswer(const std::string& answer);
    bool CallFunction(const char* name, COutputData* out) override;

    // The function names asked for, in order.
    std::vector<std::string> Calls() const;

private:
    mutable std::mutex _mutex;
    std::string _answer;
    std::vector<std::string> _calls;
};

// A host with a notify sender, an enc client and a tgRBD service, each registered under its identifier
// unless switched off.
struct FakeHostServices {
    explicit FakeHostServices(bool withNotifySender = true, bool withEncClient = true, bool withTgRBD = true);

    sandbox::PluginHost host;
    FakeNotifySender notifySender;
    FakeEncClient encClient;
    sandbox::TgRBDService tgRBD;
};

}  // namespace orv::test
