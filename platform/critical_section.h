// A process-local, re-entrant mutual-exclusion lock: a Windows critical section, or its POSIX equivalent.
#pragma once

namespace orv::platform {

class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave();

private:
    struct Native;
    Native* _native;
};

}  // namespace orv::platform
