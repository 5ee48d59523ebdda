// The engine's object model: objects expose interfaces named by id texts, keep a reference count and
// take context values by key. The engine calls these operations by position, so their order is binding.
#pragma once

#include <cstdint>

// Ids are compared code unit by code unit, case included.
inline constexpr const char16_t* kIidEngUnknown = u"AA981B9E-8F33-44aa-8A9C-72AB28F2FEF9";

class IEngUnknown {
public:
    // Deleting: destroying through any interface pointer frees the whole object.
    virtual ~IEngUnknown() = default;
    // The count after the change.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    // On success `*out` holds the interface pointer; on failure `*out` is left as it was.
    virtual bool QueryInterface(const char16_t* iid, void** out) = 0;
    // The object's own interface id; may be null. Not owned by the caller.
    virtual const char16_t* GetInterfaceId() = 0;
    virtual bool GetVersion(int32_t* out) = 0;
    virtual bool Init() = 0;
    virtual bool Uninit() = 0;
};

// Continues IEngUnknown's eight operations. The engine numbers operations from 1 with the destructor
// first; the reserved ones carry that number. The module only answers them with defaults.
class IEngUnknown2 : public IEngUnknown {
public:
    virtual int32_t Reserved9(void* arg) = 0;
    virtual int32_t Reserved10(void* arg) = 0;
    // The interface's own body stores nothing and returns false.
    virtual bool SetEngContext(const char16_t* key, void* value);
    virtual bool Reserved12(void* arg1, void* arg2, void* arg3) = 0;
    virtual bool Reserved13(void* arg1, void* arg2) = 0;
};
