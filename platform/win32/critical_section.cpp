#include "platform/critical_section.h"

#include "platform/win32/windows_include.h"

namespace orv::platform {

struct CriticalSection::Native {
    CRITICAL_SECTION section;
};

CriticalSection::CriticalSection() : _native(new Native)
{
    InitializeCriticalSection(&_native->section);
}

CriticalSection::~CriticalSection()
{
    DeleteCriticalSection(&_native->section);
    delete _native;
}

void CriticalSection::Enter()
{
    EnterCriticalSection(&_native->section);
}
void CriticalSection::Leave()
{
    LeaveCriticalSection(&_native->section);
}

}  // namespace orv::platform
