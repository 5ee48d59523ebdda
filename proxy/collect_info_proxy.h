// The collection proxy's primary interface, as the engine calls it: IEngUnknown's eight operations,
// then the five below, by position.
#pragma once

#include "engine/eng_unknown.h"

class IFileNotifyCallBack;

// Compared code unit by code unit, case included.
inline constexpr const char16_t* kIidOrvCollectInfoProxy = u"5232F597-3E12-461f-8054-1ACDB2ABA98D";

class IOrvCollectInfoProxy : public IEngUnknown {
public:
    // True when the ability confirmed the start.
    virtual bool Start() = 0;  // 9
    // Always true.
    virtual bool Stop() = 0;  // 10
    // `callback` is not owned; null stops the notifications. Always true.
    virtual bool SetNotifyCallBack(IFileNotifyCallBack* callback) = 0;  // 11
    // `data` is a NUL-terminated narrow JSON policy. True when the policy text was acceptable, whether
    // or not the ability applied it.
    virtual bool UpdatePolicy(const char16_t* infoType, const char* data) = 0;  // 12
    // `arg` is ignored. Always false, also after the ability confirmed the report.
    virtual bool CompleteProcessFile(void* arg, const char16_t* file) = 0;  // 13
};
