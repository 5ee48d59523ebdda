#include "platform/critical_section.h"

#include <pthread.h>

namespace orv::platform {

struct CriticalSection::Native {
    pthread_mutex_t mutex;
};

CriticalSection::CriticalSection() : _native(new Native)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&_native->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection()
{
    pthread_mutex_destroy(&_native->mutex);
    delete _native;
}

void CriticalSection::Enter()
{
    pthread_mutex_lock(&_native->mutex);
}
void CriticalSection::Leave()
{
    pthread_mutex_unlock(&_native->mutex);
}

}  // namespace orv::platform
