// The plug-in client host's services as the collection ability calls them, in slot order, with their
// service identifiers and the actor names of the two halves of the module. The ability owns none of
// these objects and never releases them; none is deleted through these interfaces.
#pragma once

#include <cstdint>

class COutputData;
class IAbilityInfo;
struct NotifyMessage;

// Service identifiers, as narrow text for IPluginHost::QueryService.
inline constexpr const char* kSidNotifySender = "EBF46510-BAE4-4ee6-8309-5273AF2C5AEE";
inline constexpr const char* kSidEncClient = "25471598-BE6F-41a6-9221-9A68ADF71743";
inline constexpr const char* kSidTgRBDService = "6F95DBDD-70CF-4469-9475-EA367C1DE35A";

// The ability's actor, to which the host routes requests, and the collection proxy's actor.
inline constexpr const char* kAbilityActor = "CollectInfo_S_Actor";
inline constexpr const char* kProductActor = "CollectInfo_C_Product_Actor";

class IPluginHost {
public:
    // Writes the service's interface pointer to `*out` when the host has it; may leave `*out` as it was.
    virtual bool QueryService(const char* serviceId, void** out) = 0;  // 0

protected:
    ~IPluginHost() = default;
};

class INotifySender {
public:
    // The host reads `message` by its layout; `out` receives whatever the host answers.
    virtual bool Send(NotifyMessage* message, COutputData* out) = 0;  // 0
    // Requests addressed to `actor` reach `callback` until UnRegisterCallBack(actor).
    virtual bool RegisterCallBack(IAbilityInfo* callback, const char* actor) = 0;  // 1
    virtual bool UnRegisterCallBack(const char* actor) = 0;  // 2

protected:
    ~INotifySender() = default;
};

// Slots 0 to 10 are never called by the module.
class IEncClient {
public:
    virtual bool Reserved0() { return false; }
    virtual bool Reserved1() { return false; }
    virtual bool Reserved2() { return false; }
    virtual bool Reserved3() { return false; }
    virtual bool Reserved4() { return false; }
    virtual bool Reserved5() { return false; }
    virtual bool Reserved6() { return false; }
    virtual bool Reserved7() { return false; }
    virtual bool Reserved8() { return false; }
    virtual bool Reserved9() { return false; }
    virtual bool Reserved10() { return false; }
    // `out` receives the function's answer, a narrow JSON text.
    virtual bool CallFunction(const char* name, COutputData* out) = 0;  // 11

protected:
    ~IEncClient() = default;
};

// Slots 0 to 9 are never called by the module.
class ITgRBDService {
public:
    virtual bool Reserved0() { return false; }
    virtual bool Reserved1() { return false; }
    virtual bool Reserved2() { return false; }
    virtual bool Reserved3() { return false; }
    virtual bool Reserved4() { return false; }
    virtual bool Reserved5() { return false; }
    virtual bool Reserved6() { return false; }
    virtual bool Reserved7() { return false; }
    virtual bool Reserved8() { return false; }
    virtual bool Reserved9() { return false; }
    virtual bool SetPolicyItem(const char* item, int32_t* value) = 0;  // 10

protected:
    ~ITgRBDService() = default;
};
