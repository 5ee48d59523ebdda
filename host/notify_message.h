// The record handed to INotifySender::Send. The host reads it by layout: four shared texts, then two
// 32-bit integers (40 bytes on the 32-bit build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "support/text.h"

struct NotifyMessage {
    // Absent until set; SetSharedText leaves a field as it was for a null text. Members are destroyed in
    // reverse order, so `payload` is released first and `sourceActor` last.
    SharedText sourceActor;
    SharedText targetActor;
    SharedText auxText;
    SharedText payload;
    int32_t auxValue = 0;
    int32_t auxMode = 1;
};

static_assert(sizeof(SharedText) == 2 * sizeof(void*), "SharedText: object pointer, control-block pointer");
static_assert(std::is_standard_layout<NotifyMessage>::value, "NotifyMessage is read by layout");
static_assert(offsetof(NotifyMessage, sourceActor) == 0 * sizeof(SharedText), "sourceActor offset");
static_assert(offsetof(NotifyMessage, targetActor) == 1 * sizeof(SharedText), "targetActor offset");
static_assert(offsetof(NotifyMessage, auxText) == 2 * sizeof(SharedText), "auxText offset");
static_assert(offsetof(NotifyMessage, payload) == 3 * sizeof(SharedText), "payload offset");
static_assert(offsetof(NotifyMessage, auxValue) == 4 * sizeof(SharedText), "auxValue offset");
static_assert(offsetof(NotifyMessage, auxMode) == 4 * sizeof(SharedText) + 4, "auxMode offset");
static_assert(sizeof(NotifyMessage) == 4 * sizeof(SharedText) + 8, "NotifyMessage size");
