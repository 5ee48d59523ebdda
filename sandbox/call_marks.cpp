#include "sandbox/call_marks.h"

#include <atomic>

#include "collect_manager_api.h"
#include "sandbox/sandbox_platform.h"

namespace sandbox {
namespace {

// Far above any handle value Wine hands out, and with the low two bits clear, which kernelbase reads as
// a console handle's.
constexpr uint32_t kMarkBase = 0x7ab00000;
constexpr uint32_t kLeave = 3;

std::atomic<bool> g_enabled{false};

uint32_t Code(CallSite site, uint32_t op)
{
    return kMarkBase + static_cast<uint32_t>(site) * 16 + op * 4;
}

}  // namespace

uint32_t CallMarkCode(CallSide side, CallSite site)
{
    return Code(site, static_cast<uint32_t>(side));
}

uint32_t CallMarkLeaveCode(CallSite site)
{
    return Code(site, kLeave);
}

void EnableCallMarks()
{
    g_enabled.store(true);
}

bool CallMarksEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

CallMark::CallMark(CallSide side, CallSite site) : _site(site), _marked(CallMarksEnabled())
{
    if (_marked) EmitServerMark(CallMarkCode(side, site));
}

CallMark::~CallMark()
{
    if (_marked) EmitServerMark(CallMarkLeaveCode(_site));
}

void MarkManagerCall(int32_t event)
{
    switch (event) {
        case kSampleManagerSendInfoBegins:
            EmitServerMark(CallMarkCode(CallSide::Module, CallSite::kSendInfo));
            break;
        case kSampleManagerSendInfoEnds: EmitServerMark(CallMarkLeaveCode(CallSite::kSendInfo)); break;
        case kSampleManagerCalledBegins:
            EmitServerMark(CallMarkCode(CallSide::StandIns, CallSite::kManager));
            break;
        case kSampleManagerCalledEnds: EmitServerMark(CallMarkLeaveCode(CallSite::kManager)); break;
        default: break;
    }
}

}  // namespace sandbox
