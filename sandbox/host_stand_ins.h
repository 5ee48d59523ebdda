// Stand-ins for what the hosts and the IPC service hand the collection module, shared by the sandbox and
// the tests: a reply buffer, the plug-in client host's service table, the tgRBD service, the engine
// service, and the IPC service's way of handing a request to a plug-in. Each object records what it was
// asked, may be called from any thread (the manager delivers records on a thread of its own) and returns
// copies from its accessors. None of the module's own code is linked: the host/ and engine/ headers
// declare interfaces.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/output_data.h"
#include "engine/engine_services.h"
#include "host/plugin_host.h"

class IAbilityInfo;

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

// The plug-in client host's services by identifier. An identifier without a service leaves the out
// pointer as it was and answers false.
class PluginHost final : public IPluginHost {
public:
    // `service` is the interface pointer handed out (e.g. static_cast<INotifySender*>(&sender)); not owned.
    void AddService(const std::string& serviceId, void* service);
    bool QueryService(const char* serviceId, void** out) override;

    // The identifiers asked for, in order ("(null)" for a null one).
    std::vector<std::string> Queries() const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, void*> _services;
    std::vector<std::string> _queries;
};

// Takes every policy item and keeps it ("(null)" for a null name, 0 for a null value).
class TgRBDService final : public ITgRBDService {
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

// The engine service: answers QueryService from a table and records every final-release notice.
class EngineService : public IEngService {
public:
    struct Released {
        void* contextArea;
        IEngUnknown2* object;
    };

    // What QueryService does for one id: write `service` through the out-parameter (or leave it
    // untouched), then return `result`.
    struct Answer {
        void* service = nullptr;
        bool writes = true;
        bool result = true;
    };

    EngineService() = default;
    virtual ~EngineService() = default;
    EngineService(const EngineService&) = delete;
    EngineService& operator=(const EngineService&) = delete;

    // An id without an answer leaves the out-parameter untouched and gives false.
    void SetAnswer(const std::u16string& iid, const Answer& answer);
    void Provide(const std::u16string& iid, void* service) { SetAnswer(iid, Answer{service, true, true}); }

    std::vector<std::u16string> Queries() const;
    std::vector<Released> Releases() const;
    // Calls of the operations the module must never call.
    int ReservedCalls() const { return _reservedCalls.load(); }

    bool OnObjectReleasedResult = true;

    bool Reserved1() override { return Reserved(); }
    bool QueryService(const char16_t* iid, void** out) override;
    bool Reserved3() override { return Reserved(); }
    bool Reserved4() override { return Reserved(); }
    bool Reserved5() override { return Reserved(); }
    bool OnObjectReleased(void* contextArea, IEngUnknown2* object) override;

private:
    bool Reserved()
    {
        ++_reservedCalls;
        return false;
    }

    mutable std::mutex _mutex;
    std::map<std::u16string, Answer> _answers;
    std::vector<std::u16string> _queries;
    std::vector<Released> _releases;
    std::atomic<int> _reservedCalls{0};
};

// The IPC service handing a request to a plug-in's request callback: GetFuncType of `payload`, then
// DoStart (1), DoStop (2) or DoOtherthing (4) with a reply buffer of the service's own, whose content
// `reply` then holds (maybe nothing). False, with `reply` empty, for any other function type.
bool HandToAbility(IAbilityInfo& ability, const std::string& payload, std::string& reply);

}  // namespace sandbox
