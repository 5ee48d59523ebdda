#include "support/module_loader.h"

#include "platform/callconv.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/signature.h"
#include "support/files.h"
#include "support/install.h"

namespace {

using SafeCheckEntry = uint8_t(ORV_WINAPI*)(uint32_t processId);

}  // namespace

bool CModuleLoader::Load(const std::u16string& path)
{
    if (!PathExists(path)) return false;
    // A vouched-for process needs no signature on the file; the signature is examined only otherwise.
    if (!SafeCheckProcess(orv::platform::CurrentProcessId(), true) && !VerifyModuleSignature(path)) {
        return false;
    }
    void* module = orv::platform::LoadModule(path);
    if (module == nullptr) return false;
    _handle = module;
    return true;
}

void* CModuleLoader::LoadAndGetProc(const std::u16string& path, const char* name)
{
    if (!PathExists(path) || !VerifyModuleSignature(path)) return nullptr;
    void* module = orv::platform::LoadModule(path);
    if (module == nullptr) return nullptr;
    _handle = module;
    return GetProc(name);
}

void* CModuleLoader::GetProc(const char* name) const
{
    if (name == nullptr || *name == '\0' || _handle == nullptr) return nullptr;
    return orv::platform::ModuleExport(_handle, name);
}

bool SafeCheckProcess(uint32_t processId, bool selector)
{
    const std::u16string path = GetSafeCheckModulePath();
    if (!PathExists(path)) return false;
    // Once loaded, the safe-check module is trusted for the life of the process: its file is not
    // verified again.
    void* module = orv::platform::FindLoadedModule(path);
    if (module == nullptr) {
        if (!VerifyModuleSignature(path)) return false;
        module = orv::platform::LoadModule(path);
        if (module == nullptr) return false;
    }
    auto entry = reinterpret_cast<SafeCheckEntry>(
        orv::platform::ModuleExport(module, selector ? "EngSafeCheck" : "EngProcessSafeCheck"));
    if (entry == nullptr) return false;
    return entry(processId) != 0;
}

bool VerifyModuleSignature(const std::u16string& path)
{
    return orv::platform::VerifyMakerSignature(path);
}
