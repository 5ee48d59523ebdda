// The collection manager module (CollectInfoManager.dll) as the ability calls it. The ability never
// releases the manager object and never unloads the module.
#pragma once

#include <cstdint>

#include "platform/callconv.h"

class ISendCallback;

// Results are never read by the ability. Slots 0 and 4 to 6 are never called.
class ICollectInfoManager {
public:
    virtual bool Reserved0() { return false; }  // 0
    // The manager delivers records through `callback` from then on, on a thread of its own.
    virtual bool StartCollect(ISendCallback* callback) = 0;  // 1
    virtual bool StopCollect() = 0;  // 2
    virtual bool SetCollectParam(const char16_t* product, const char16_t* combo) = 0;  // 3
    virtual bool Reserved4() { return false; }  // 4
    virtual bool Reserved5() { return false; }  // 5
    virtual bool Reserved6() { return false; }  // 6
    virtual bool SetContext(const char16_t* key, const void* data, int32_t length) = 0;  // 7

protected:
    ~ICollectInfoManager() = default;
};

// The module's export "CreateObject": stores the manager's address in `*out`, or leaves it null.
using CollectManagerCreateObjectFn = int32_t(ORV_WINAPI*)(ICollectInfoManager** out, int32_t kind);
inline constexpr const char* kCollectManagerCreateExport = "CreateObject";
