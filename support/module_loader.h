// Trusted module loading. A module is loaded only when its file exists and it passes the trust rule.
// Nothing loaded is ever unloaded.
#pragma once

#include <cstdint>
#include <string>

class CModuleLoader {
public:
    // Log module rule: exists, and (safe-check vouches for this process, or the signature is valid).
    bool Load(const std::u16string& path);
    // Collection manager rule: exists and the signature is valid. Null on any failure.
    void* LoadAndGetProc(const std::u16string& path, const char* name);
    // Null for an empty name, no module, or a missing export.
    void* GetProc(const char* name) const;

    void* handle() const { return _handle; }

private:
    void* _handle = nullptr;
};

// selector true: EngSafeCheck, false: EngProcessSafeCheck.
bool SafeCheckProcess(uint32_t processId, bool selector);

// Whether the file carries the maker's valid signature. A file that cannot be read is not valid.
bool VerifyModuleSignature(const std::u16string& path);
