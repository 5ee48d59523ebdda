#include "platform/module.h"

#include "platform/win32/windows_include.h"

namespace orv::platform {

void* LoadModule(const std::u16string& path, OsError* error)
{
    HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(path.c_str()));
    if (module == nullptr) Failed(error, GetLastError());
    return module;
}

void* FindLoadedModule(const std::u16string& path)
{
    return GetModuleHandleW(reinterpret_cast<const wchar_t*>(path.c_str()));
}

void* ModuleExport(void* module, const char* name)
{
    if (module == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace orv::platform
