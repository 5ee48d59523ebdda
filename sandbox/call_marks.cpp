#include "sandbox/call_marks.h"

#include <array>
#include <atomic>
#include <chrono>
#include <vector>

#include "collect_manager_api.h"
#include "samples/englog_file/englog_file_api.h"
#include "sandbox/sandbox_platform.h"

namespace sandbox {
namespace {

// Far above any handle value Wine hands out, and with the low two bits clear, which kernelbase reads as
// a console handle's.
constexpr uint32_t kMarkBase = 0x7ab00000;
constexpr uint32_t kLeave = 3;

std::atomic<bool> g_enabled{false};

constexpr size_t kSites = 0x80;
std::array<std::atomic<int64_t>, kSites> g_nanoseconds{};

struct Frame {
    CallSite site;
    std::chrono::steady_clock::time_point since;
};
thread_local std::vector<Frame> t_frames;

void Charge(const Frame& frame, std::chrono::steady_clock::time_point now)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - frame.since).count();
    g_nanoseconds[static_cast<size_t>(frame.site) % kSites].fetch_add(ns, std::memory_order_relaxed);
}

void Enter(CallSite site)
{
    const auto now = std::chrono::steady_clock::now();
    if (!t_frames.empty()) Charge(t_frames.back(), now);
    t_frames.push_back(Frame{site, now});
}

void Leave()
{
    const auto now = std::chrono::steady_clock::now();
    if (t_frames.empty()) return;
    Charge(t_frames.back(), now);
    t_frames.pop_back();
    if (!t_frames.empty()) t_frames.back().since = now;
}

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

namespace {

// A call's start and end as every kind of mark makes them: the server mark (when marks are on), then the
// timing, and at the end the other way round. Begin says whether it marked.
bool Begin(CallSide side, CallSite site)
{
    const bool marked = CallMarksEnabled();
    if (marked) EmitServerMark(CallMarkCode(side, site));
    Enter(site);
    return marked;
}

void End(CallSite site, bool marked)
{
    Leave();
    if (marked) EmitServerMark(CallMarkLeaveCode(site));
}

}  // namespace

CallMark::CallMark(CallSide side, CallSite site) : _site(site), _marked(Begin(side, site)) { }

CallMark::~CallMark()
{
    End(_site, _marked);
}

double SecondsIn(CallSite site)
{
    return static_cast<double>(g_nanoseconds[static_cast<size_t>(site) % kSites].load()) / 1e9;
}

void MarkManagerCall(int32_t event)
{
    switch (event) {
        case kSampleManagerSendInfoBegins: Begin(CallSide::Module, CallSite::kSendInfo); break;
        case kSampleManagerSendInfoEnds: End(CallSite::kSendInfo, CallMarksEnabled()); break;
        case kSampleManagerCalledBegins: Begin(CallSide::StandIns, CallSite::kManager); break;
        case kSampleManagerCalledEnds: End(CallSite::kManager, CallMarksEnabled()); break;
        default: break;
    }
}

void MarkLogCall(int32_t event)
{
    if (event == englog_file::kCallBegins) Begin(CallSide::StandIns, CallSite::kLogModule);
    if (event == englog_file::kCallEnds) End(CallSite::kLogModule, CallMarksEnabled());
}

}  // namespace sandbox
