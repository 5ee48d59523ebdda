// The record handed to IIPCClient::Send. The IPC service reads it by layout: four shared texts, a flag
// byte, padding, then two 32-bit integers (44 bytes on the 32-bit build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "support/text.h"

struct IPCRequest {
    // A null text leaves the field as it was; otherwise the field gets a new shared copy and drops its
    // earlier text.
    void SetSourceActor(const char* text) { SetSharedText(sourceActor, text); }
    void SetTargetActor(const char* text) { SetSharedText(targetActor, text); }
    void SetAuxText(const char* text) { SetSharedText(auxText, text); }
    void SetPayload(const char* text) { SetSharedText(payload, text); }
    // A negative value is refused: false, and the field keeps its value.
    bool SetTimeout(int32_t value)
    {
        if (value < 0) return false;
        timeout = value;
        return true;
    }

    // Absent until set. Members are destroyed in reverse order, so `payload` is released first.
    SharedText sourceActor;
    SharedText targetActor;
    SharedText auxText;
    SharedText payload;
    uint8_t auxFlag = 0;
    int32_t timeout = 30;
    int32_t auxMode = 1;
};

static_assert(sizeof(SharedText) == 2 * sizeof(void*), "SharedText: object pointer, control-block pointer");
static_assert(std::is_standard_layout<IPCRequest>::value, "IPCRequest is read by layout");
static_assert(offsetof(IPCRequest, sourceActor) == 0 * sizeof(SharedText), "sourceActor offset");
static_assert(offsetof(IPCRequest, targetActor) == 1 * sizeof(SharedText), "targetActor offset");
static_assert(offsetof(IPCRequest, auxText) == 2 * sizeof(SharedText), "auxText offset");
static_assert(offsetof(IPCRequest, payload) == 3 * sizeof(SharedText), "payload offset");
static_assert(offsetof(IPCRequest, auxFlag) == 4 * sizeof(SharedText), "auxFlag offset");
static_assert(offsetof(IPCRequest, timeout) == 4 * sizeof(SharedText) + 4,
              "timeout offset, after 3 padding bytes");
static_assert(offsetof(IPCRequest, auxMode) == 4 * sizeof(SharedText) + 8, "auxMode offset");
// With 64-bit pointers the record is padded to the handles' alignment at the end.
static_assert(sizeof(IPCRequest) == (4 * sizeof(SharedText) + 12 + alignof(SharedText) - 1) /
                                        alignof(SharedText) * alignof(SharedText),
              "IPCRequest size");
static_assert(sizeof(void*) != 4 || sizeof(IPCRequest) == 44, "IPCRequest is 44 bytes on the 32-bit build");
