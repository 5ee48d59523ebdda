#include "exports/engine_export.h"

#include <new>

#include "proxy/proxy.h"

ORV_ENGINE_ENTRY bool ORV_WINAPI CreateObject(const char16_t* iid, void** out)
{
    OrvCollectInfoProxy* proxy = nullptr;
    try {
        proxy = new OrvCollectInfoProxy();
    } catch (...) {
        return false;
    }
    if (proxy->QueryInterface(iid, out)) return true;
    // Nobody could reach an object whose query failed.
    delete proxy;
    return false;
}
