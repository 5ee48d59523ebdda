// Marks on every call between the collection module and the parties the sandbox plays, so that a Wine
// server trace (WINEDEBUG=+server) can tell which requests the module makes and which the stand-ins make
// (scripts/wine-requests.sh reads them). A mark is one request the trace shows on the calling thread:
// close_handle of a handle no process ever has, 0x7ab00000 + site * 16 + op * 4, where op is
//   0  entering the module (the stand-ins call it)
//   1  entering the stand-ins (the module calls back into them)
//   2  entering work of neither (the floor pipeline)
//   3  leaving what the innermost mark on that thread entered
// Marks nest. The sites' numbers are read by scripts/wine-requests.sh from the lines "kName = 0x..," of
// the enum below: keep that form. Natively a mark writes nothing; on both builds each mark's scope is
// timed (SecondsIn).
#pragma once

#include <cstdint>

namespace sandbox {

enum class CallSide : uint32_t { Module = 0, StandIns = 1, Neither = 2 };

enum class CallSite : uint32_t {
    // Into the module.
    kLoad = 0x01,  // LoadLibrary of the module
    kClientStart = 0x02,  // CreatePluginClientObject, Init, InitFinished, SetContext, Start
    kEngineStart = 0x03,  // CreateObject, context values, notify callback, Start, policy
    kSendInfo = 0x04,  // the manager's delivery of a record
    kAnnounce = 0x05,  // IPCHandle: the router hands the proxy an announcement
    kRequest = 0x06,  // the router hands the ability a request (completions, once key)
    kCompletion = 0x07,  // a session's CompleteProcessFile
    kStop = 0x08,  // Stop, before_release, Release, the objects' deletion
    // Back into the stand-ins.
    kNotifySend = 0x21,  // the notify sender's Send (an announcement posted to the router)
    kIpcSend = 0x22,  // the IPC client's Send (a request, waiting for its reply)
    kFileNotify = 0x23,  // the engine's OnFileNotify (queued for the sessions)
    kManager = 0x24,  // a call the collection manager receives from the ability
    kHostService = 0x25,  // the enc client, callback registrations
    kLogModule = 0x26,  // the log module's object: every line the module logs, and its level checks
    // Neither.
    kFloor = 0x41,  // the floor pipeline
};

// The handle value of a mark.
uint32_t CallMarkCode(CallSide side, CallSite site);
uint32_t CallMarkLeaveCode(CallSite site);

// Marks are off until this is called, before any of the sandbox's threads start.
void EnableCallMarks();
bool CallMarksEnabled();

// Marks its scope on the calling thread when marks are enabled.
class CallMark {
public:
    CallMark(CallSide side, CallSite site);
    ~CallMark();
    CallMark(const CallMark&) = delete;
    CallMark& operator=(const CallMark&) = delete;

private:
    CallSite _site;
    bool _marked;
};

// A mark as the sample manager's call hook reports it (collect_manager_api.h).
void MarkManagerCall(int32_t event);
// A mark as the file log module's call hook reports it (englog_file_api.h).
void MarkLogCall(int32_t event);

// The time spent in calls of `site` so far, on every thread together, whether or not marks are enabled:
// a call's own time, a call of another site inside it (the module calling back into the stand-ins) taken
// out. For the summary's time per record.
double SecondsIn(CallSite site);

}  // namespace sandbox
