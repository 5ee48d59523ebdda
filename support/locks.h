// Locks of the module: two critical-section locks behind two lock interfaces, two scoped forms and the
// module-wide lock. All locks are re-entrant for the holding thread and cannot fail once constructed.
#pragma once

#include <cstdint>

namespace orv::platform {
class CriticalSection;
}

class IEngLockerMode {
public:
    virtual void Lock() = 0;  // slot 0
    virtual void Unlock() = 0;  // slot 1
    virtual ~IEngLockerMode();  // slot 2
};

class YRALocker : public IEngLockerMode {
public:
    YRALocker();
    ~YRALocker() override;
    YRALocker(const YRALocker&) = delete;
    YRALocker& operator=(const YRALocker&) = delete;
    void Lock() override;
    void Unlock() override;

private:
    orv::platform::CriticalSection* _section;
};

// No virtual destructor: this interface is never deleted through.
class ILockerModeEx {
public:
    virtual void Lock() = 0;  // slot 0
    virtual void Unlock() = 0;  // slot 1
protected:
    ~ILockerModeEx() = default;
};

class YRALockerCSEx : public ILockerModeEx {
public:
    YRALockerCSEx();
    ~YRALockerCSEx();
    YRALockerCSEx(const YRALockerCSEx&) = delete;
    YRALockerCSEx& operator=(const YRALockerCSEx&) = delete;
    void Lock() override;
    void Unlock() override;

private:
    orv::platform::CriticalSection* _section;
};

// Locks when given a lock; a null lock makes it do nothing.
class CAutoLocker {
public:
    explicit CAutoLocker(IEngLockerMode* lock);
    explicit CAutoLocker(ILockerModeEx* lock);
    ~CAutoLocker();
    CAutoLocker(const CAutoLocker&) = delete;
    CAutoLocker& operator=(const CAutoLocker&) = delete;

private:
    IEngLockerMode* _lock = nullptr;
    ILockerModeEx* _lockEx = nullptr;
};

// The lock must be present.
class CLockerGuard {
public:
    explicit CLockerGuard(IEngLockerMode& lock);
    explicit CLockerGuard(ILockerModeEx& lock);
    ~CLockerGuard();
    CLockerGuard(const CLockerGuard&) = delete;
    CLockerGuard& operator=(const CLockerGuard&) = delete;

private:
    IEngLockerMode* _lock = nullptr;
    ILockerModeEx* _lockEx = nullptr;
};

// Exists before any export can run (constructed during static initialisation of the module), created once.
extern YRALockerCSEx g_moduleLocker;
