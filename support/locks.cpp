#include "support/locks.h"

#include "platform/critical_section.h"

IEngLockerMode::~IEngLockerMode() = default;

YRALocker::YRALocker() : _section(new orv::platform::CriticalSection) { }
YRALocker::~YRALocker()
{
    delete _section;
}
void YRALocker::Lock()
{
    _section->Enter();
}
void YRALocker::Unlock()
{
    _section->Leave();
}

YRALockerCSEx::YRALockerCSEx() : _section(new orv::platform::CriticalSection) { }
YRALockerCSEx::~YRALockerCSEx()
{
    delete _section;
}
void YRALockerCSEx::Lock()
{
    _section->Enter();
}
void YRALockerCSEx::Unlock()
{
    _section->Leave();
}

CAutoLocker::CAutoLocker(IEngLockerMode* lock) : _lock(lock)
{
    if (_lock != nullptr) _lock->Lock();
}
CAutoLocker::CAutoLocker(ILockerModeEx* lock) : _lockEx(lock)
{
    if (_lockEx != nullptr) _lockEx->Lock();
}
CAutoLocker::~CAutoLocker()
{
    if (_lock != nullptr) _lock->Unlock();
    if (_lockEx != nullptr) _lockEx->Unlock();
}

CLockerGuard::CLockerGuard(IEngLockerMode& lock) : _lock(&lock)
{
    _lock->Lock();
}
CLockerGuard::CLockerGuard(ILockerModeEx& lock) : _lockEx(&lock)
{
    _lockEx->Lock();
}
CLockerGuard::~CLockerGuard()
{
    if (_lock != nullptr) _lock->Unlock();
    if (_lockEx != nullptr) _lockEx->Unlock();
}

// Dynamic initialisation of this object runs while the module is being loaded (the loader calls the
// constructors before DllMain returns, and dlopen before it returns), so it exists before any export can
// be called, and it is constructed exactly once per load. The order of static initialisation across files
// is unspecified, which is harmless here: no constructor of any static object takes this lock; the first
// user is CEngLogger::GetInstance, reached only from an export. It is destroyed when the module unloads.
YRALockerCSEx g_moduleLocker;
