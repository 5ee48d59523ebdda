// The module's implementations of the engine object model, from which the engine-side object derives.
#pragma once

#include <cstdint>

#include "engine/eng_unknown.h"
#include "support/locks.h"

class IEngService;

// Reference count under the object's lock; `IEngUnknown` queries answered here, all others by the
// most derived `OnQueryInterface`. The count never destroys the object: its holder deletes it.
class CEngUnknownImpl : public IEngUnknown2 {
public:
    CEngUnknownImpl() = default;
    ~CEngUnknownImpl() override = default;
    CEngUnknownImpl(const CEngUnknownImpl&) = delete;
    CEngUnknownImpl& operator=(const CEngUnknownImpl&) = delete;

    int32_t AddRef() override;
    // No lower bound: a Release without a matching AddRef goes below zero.
    int32_t Release() override;
    // Null `iid` or `out`: false. The IEngUnknown id yields this object's IEngUnknown2 pointer.
    // No query changes the count.
    bool QueryInterface(const char16_t* iid, void** out) override;
    const char16_t* GetInterfaceId() override;  // null
    bool GetVersion(int32_t* out) override;  // false, `*out` not written
    bool Init() override;  // true
    bool Uninit() override;  // true
    int32_t Reserved9(void* arg) override;  // 1
    int32_t Reserved10(void* arg) override;  // 1
    bool Reserved12(void* arg1, void* arg2, void* arg3) override;  // true
    bool Reserved13(void* arg1, void* arg2) override;  // true

    // The fourteenth operation: answers the ids the IEngUnknown query does not know. On failure
    // `*out` must be left as it was.
    virtual bool OnQueryInterface(const char16_t* iid, void** out) = 0;

private:
    YRALocker _lock;
    int32_t _refCount = 0;
};

// Adds the context service given under the key "EngSerivcePointer" and tells it when the count lands
// on exactly 0.
class CEngDynamicUnknown2Impl : public CEngUnknownImpl {
public:
    CEngDynamicUnknown2Impl() = default;
    ~CEngDynamicUnknown2Impl() override = default;

    // After the count lands on exactly 0, with a context service stored: the service's
    // OnObjectReleased with the context area and this object's IEngUnknown2 pointer, outside the lock.
    int32_t Release() override;
    // Null key or value: false, nothing stored. A key equal to "EngSerivcePointer" without regard to
    // ASCII case stores `value` (an IEngService*, not owned). The result is false in every case.
    bool SetEngContext(const char16_t* key, void* value) override;
    // false, `*out` untouched.
    bool OnQueryInterface(const char16_t* iid, void** out) override;

protected:
    // The 2048 bytes that accompany the final-release notification; the module never reads or
    // writes them.
    void* ContextArea() { return _contextArea; }

private:
    IEngService* _contextService = nullptr;
    uint8_t _contextArea[2048];  // deliberately left uninitialised: it belongs to the engine service
};
