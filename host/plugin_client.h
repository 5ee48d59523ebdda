// The interfaces the plug-in client host calls on the collection ability, in slot order, and the
// identifiers under which the ability hands them out.
//
// Slots without a name of their own are called by the host; the ability only answers them. Their names
// here carry the interface's prefix because the ability implements all four interfaces in one class.
#pragma once

#include <cstdint>

class COutputData;
class IPluginHost;

// Interface identifiers of the ability, as the host passes them to QueryInterface (narrow text there).
inline constexpr const char16_t* kIidTgEngClient = u"4B4015AC-ED19-428a-A38B-8DBE9BEF05FA";
inline constexpr const char16_t* kIidOrvCollectInfoAblility = u"B178DB0C-0DFB-4e08-95EA-E4905D5C4A94";

class ITgEngClient {
public:
    virtual ~ITgEngClient() = default;  // 0: the host deletes through it
    // `*out` is left unchanged when the result is false.
    virtual bool QueryInterface(const char* iid, void** out) = 0;  // 1
    virtual bool ClientSlot2(int32_t a, int32_t b) = 0;  // 2
    virtual bool Init() = 0;  // 3
    // The ability keeps `host` without owning it.
    virtual bool InitFinished(IPluginHost* host) = 0;  // 4
    virtual bool ClientSlot5() = 0;  // 5
    virtual bool Start() = 0;  // 6
    virtual bool ClientSlot7() = 0;  // 7
    virtual bool OnEvent(const char* eventName, int32_t a, int32_t b) = 0;  // 8
    virtual bool ClientSlot9(int32_t* out) = 0;  // 9
    virtual void SetContext(const char* key, void* value) = 0;  // 10
    virtual bool ClientSlot11(int32_t a, int32_t b) = 0;  // 11
};

// The request callback registered with the notify sender. Never deleted through this interface.
class IAbilityInfo {
public:
    virtual int32_t GetFuncType(const char* request) = 0;  // 0
    virtual bool DoStart(const char* request, COutputData* reply) = 0;  // 1
    virtual bool DoStop(const char* request, COutputData* reply) = 0;  // 2
    virtual bool InfoSlot3(int32_t a, int32_t b, int32_t c) = 0;  // 3
    virtual bool DoOtherthing(const char* request, COutputData* reply) = 0;  // 4
    virtual int32_t InfoSlot5() = 0;  // 5
    virtual bool InfoSlot6(int32_t a, int32_t b, int32_t c) = 0;  // 6

protected:
    ~IAbilityInfo() = default;
};

// The callback the collection manager delivers collected records through, on a thread of its own.
class ISendCallback {
public:
    virtual ~ISendCallback() = default;  // 0
    // `data` holds `length` bytes of a narrow JSON record; it is not NUL-terminated.
    virtual int32_t SendInfo(const char16_t* typeName, const uint8_t* data, int32_t length) = 0;  // 1
};

// The ability's own interface.
class IOrvCollectInfoAblility {
public:
    virtual ~IOrvCollectInfoAblility() = default;  // 0
    virtual void SetContext(const char* key, void* value) = 0;  // 1
};
