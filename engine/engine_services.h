// The engine's services as the engine-side object sees them. The engine numbers each interface's
// operations from 1 in declaration order; a reserved operation carries that number in its name and is
// never called by the module. None of these is deleted through, so none has a virtual destructor
// unless listed.
#pragma once

#include <cstdint>

#include "engine/eng_unknown.h"
#include "engine/output_data.h"

// The request record; its layout is in host/ipc_request.h.
struct IPCRequest;
class IIPCCallBack;

inline constexpr const char16_t* kIidIPCClient = u"3BFA3559-532E-4629-B3A4-D56AADF8177C";

// 1 reserved, 2 QueryService, 3-5 reserved, 6 OnObjectReleased.
class IEngService {
public:
    virtual bool Reserved1() = 0;
    // Stores the service registered under `iid` through `out`; what `*out` holds when the service is
    // unknown is the engine's choice (it may be left untouched).
    virtual bool QueryService(const char16_t* iid, void** out) = 0;
    virtual bool Reserved3() = 0;
    virtual bool Reserved4() = 0;
    virtual bool Reserved5() = 0;
    // An engine object's count reached 0. `contextArea` is the object's 2048-byte context area.
    virtual bool OnObjectReleased(void* contextArea, IEngUnknown2* object) = 0;

protected:
    ~IEngService() = default;
};

// 1 reserved, 2 OnFileNotify. Called on the IPC service's thread.
class IFileNotifyCallBack {
public:
    virtual bool Reserved1() = 0;
    // Both texts NUL-terminated; `pathBytes` is the path's length in bytes without the terminator.
    virtual bool OnFileNotify(const char16_t* type, const char16_t* path, int32_t pathBytes) = 0;

protected:
    ~IFileNotifyCallBack() = default;
};

// The face the IPC service delivers an actor's messages to. 1 destructor, 2 IPCHandle, 3 reserved.
class IIPCCallBack {
public:
    virtual ~IIPCCallBack() = default;
    // `text` is NUL-terminated narrow text.
    virtual int32_t IPCHandle(const char* text, void* arg2, void* arg3) = 0;
    virtual bool Reserved3(void* arg1, void* arg2, void* arg3) = 0;
};

// IEngUnknown's eight operations, then 9 RegisterCallBack, 10 Send, 11 UnRegisterCallBack.
class IIPCClient : public IEngUnknown {
public:
    // Messages addressed to `actor` go to `callback` from then on. Neither pointer is owned.
    virtual bool RegisterCallBack(IIPCCallBack* callback, const char* actor, void* context) = 0;
    // Synchronous; true when delivered. The peer's reply, if any, is then in `reply`.
    virtual bool Send(IPCRequest* request, COutputData* reply) = 0;
    virtual bool UnRegisterCallBack(const char* actor) = 0;
};
