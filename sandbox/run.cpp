#include "sandbox/run.h"
#include "tools/datadir/inspect.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "collect_manager_api.h"
#include "engine/eng_unknown.h"
#include "host/plugin_client.h"
#include "host/plugin_host.h"
#include "platform/callconv.h"
#include "proxy/collect_info_proxy.h"
#include "samples/englog_file/englog_file_api.h"
#include "samples/englog_file/englog_threshold.h"
#include "sandbox/call_marks.h"
#include "sandbox/figures.h"
#include "sandbox/file_consumer.h"
#include "sandbox/floor_pipeline.h"
#include "sandbox/host_objects.h"
#include "sandbox/host_stand_ins.h"
#include "sandbox/ipc_router.h"
#include "sandbox/sandbox_platform.h"
#include "sandbox/utf.h"

namespace fs = std::filesystem;

namespace sandbox {
namespace {

using CreatePluginClientObjectFn = bool (*)(ITgEngClient** out);
using CreateObjectFn = bool(ORV_WINAPI*)(const char16_t* iid, void** out);

// The file name of the collection module as the build made it (OrvCollectInfo.so, OrvCollectInfo.dll).
constexpr char kModuleFile[] = ORV_SANDBOX_MODULE_FILE;

constexpr char16_t kProduct[] = u"OrvSandbox";
constexpr char16_t kCombo[] = u"组合-1";
constexpr char16_t kMid[] = u"sandbox-mid-0001";
constexpr char16_t kPolicyType[] = u"r_mon_point_freq";
constexpr char kPolicy[] = "{\"open\" : \"15\", \"interval\" : 600}";
constexpr int32_t kPolicyValue = 15;
constexpr char kPolicyItem[] = "D_S15";
// Another part of the product hands the ability a once key over the same request channel.
constexpr char kOnceKeyActor[] = "CollectInfo_Sandbox_Actor";
constexpr char kOnceKey[] = "sandbox-once-key-7";

// A run that makes no progress for this long has stopped for good.
constexpr auto kStallLimit = std::chrono::seconds(120);
constexpr auto kPoll = std::chrono::milliseconds(100);

// Lines each step of the module writes through the log module (the function names in brackets are
// the module's own); a run that leaves one out has lost a step.
struct LogStep {
    const char* step;
    bool perRecord;  // written only when records are delivered
    std::vector<const char*> marks;
};
const std::vector<LogStep>& LogSteps()
{
    static const std::vector<LogStep> steps = {
        {"ability start-up",
         false,
         {"[OrvCollectInfoAblility::InitFinished]", "RegisterCallBack result is 1",
          "[OrvCollectInfoAblility::SetContext]", "[OrvCollectInfoAblility::Start]"}},
        {"ability requests",
         false,
         {"[OrvCollectInfoAblility::DoStart]",
          "[OrvCollectInfoAblility::DoStop]OrvCollectInfoAblility::DoStop start: 1",
          "[OrvCollectInfoAblility::DoOtherthing]"}},
        {"delivery", true, {"[OrvCollectInfoAblility::SendInfo]", "data arrived", "create file"}},
        {"policy",
         false,
         {"[OrvCollectInfoAblility::_updatePolicy]", "update polity for r_mon_point_freq 15",
          "[OrvCollectInfoAblility::_SetOnceKey]"}},
        {"completion",
         true,
         {"[OrvCollectInfoAblility::_addRefFile]", "[OrvCollectInfoAblility::_unRefFile]",
          "[OrvCollectInfoAblility::_completedFile]", "complete file", "filename[", "delete file"}},
        {"proxy",
         false,
         {"[OrvCollectInfoProxy::SetEngContext]", "[OrvCollectInfoProxy::Start]",
          "[OrvCollectInfoProxy::Stop]", "call UnRegisterCallBack"}},
        {"IPC channel",
         false,
         {"[OrvCollectInfoProxy::_createIPC]", "[OrvCollectInfoProxy::_send2Ablity]",
          "call send by client result is 1", "[OrvCollectInfoProxy::_callRPC]", "recv Data len"}},
        {"notifications",
         true,
         {"[OrvCollectInfoProxy::IPCHandle]", "notify file", "[OrvCollectInfoProxy::CompleteProcessFile]",
          "process file"}},
    };
    return steps;
}

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies a built module, and its detached signature when the build made one, to `to`.
bool Place(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (!ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + from.u8string() + " to " + to.u8string() + ": " + ec.message();
        return false;
    }
    fs::path fromSig = from;
    fromSig += ".sig";
    fs::path toSig = to;
    toSig += ".sig";
    fs::remove(toSig, ec);
    if (fs::exists(fromSig, ec)) {
        fs::copy_file(fromSig, toSig, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error = "cannot copy " + fromSig.u8string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

class Progress {
public:
    explicit Progress(int32_t total) : _total(total), _enabled(StderrIsTerminal()) { }

    void Draw(int64_t delivered, int64_t deleted, double seconds)
    {
        if (!_enabled) return;
        const int width = 30;
        const double done = _total > 0 ? static_cast<double>(deleted) / _total : 1.0;
        const int filled = static_cast<int>(std::min(1.0, done) * width);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        std::fprintf(stderr, "\r[%s] %3d%%  delivered %lld/%d  deleted %lld  %.0f/s ", bar.c_str(),
                     static_cast<int>(done * 100), static_cast<long long>(delivered), _total,
                     static_cast<long long>(deleted),
                     seconds > 0 ? static_cast<double>(deleted) / seconds : 0.0);
        std::fflush(stderr);
        _drawn = true;
    }

    void Finish()
    {
        if (_drawn) std::fprintf(stderr, "\n");
        _drawn = false;
    }

private:
    int32_t _total;
    bool _enabled;
    bool _drawn = false;
};

class SandboxRun {
public:
    explicit SandboxRun(const Options& options)
        : _options(options), _encClient(options.sessions), _notifySender(_router), _ipcClient(_router)
    {
        _pluginHost.AddService(kSidNotifySender, static_cast<INotifySender*>(&_notifySender));
        _pluginHost.AddService(kSidEncClient, static_cast<IEncClient*>(&_encClient));
        _pluginHost.AddService(kSidTgRBDService, static_cast<ITgRBDService*>(&_tgRBD));
        _engineService.Provide(kIidIPCClient, static_cast<IIPCClient*>(&_ipcClient));
    }

    ~SandboxRun() { TearDown(); }

    int Run()
    {
        // The floor runs in the same tree before and after the module's run: on a disk whose load changes
        // from minute to minute, the two phases bracket it.
        if (_options.markModuleCalls) EnableCallMarks();
        const bool laidOut = LayOut();
        // A throttled run measures the throttle: the floor means something only beside a run at full speed.
        if (laidOut && Unthrottled()) {
            const CallMark mark(CallSide::Neither, CallSite::kFloor);
            _floorBefore = RunFloorPipelineWithBacklog(_tree / "floor", _options.records, _options.recordSize,
                                                       _options.sessions, _options.floorBacklog);
            if (_options.twoThreadFloor)
                _twoThreadBefore = RunTwoThreadFloor(_tree / "floor", _options.records, _options.recordSize,
                                                     _options.sessions);
        }
        if (!laidOut || !LoadModule() || !StartPluginClient() || !StartEngine()) {
            Stop();
            TearDown();
            PrintProblems();
            return 1;
        }
        Wait();
        Stop();
        TearDown();
        Gather();
        if (Unthrottled()) {
            const CallMark mark(CallSide::Neither, CallSite::kFloor);
            if (_options.twoThreadFloor)
                _twoThreadAfter = RunTwoThreadFloor(_tree / "floor", _options.records, _options.recordSize,
                                                    _options.sessions);
            _floorAfter = RunFloorPipelineWithBacklog(_tree / "floor", _options.records, _options.recordSize,
                                                      _options.sessions, _options.floorBacklog);
        }
        PrintSummary();
        PrintProblems();
        return _problems.empty() ? 0 : 1;
    }

private:
    void Problem(const std::string& text) { _problems.push_back(text); }
    bool Unthrottled() const { return _options.rate <= 0; }

    bool LayOut()
    {
        std::error_code ec;
        _tree = fs::absolute(fs::u8path(_options.installDir), ec).lexically_normal();
        if (!_tree.has_filename()) _tree = _tree.parent_path();
        fs::create_directories(_tree, ec);
        if (ec || !fs::is_directory(_tree)) {
            Problem("cannot make the install tree " + _tree.u8string() + (ec ? ": " + ec.message() : ""));
            return false;
        }
        _collectDir = _tree / "RVEng" / "CollectInfo";
        _dataDir = _collectDir / "data";
        _modulePath = _collectDir / kModuleFile;
        _managerPath = _collectDir / "CollectInfoManager.dll";

        const fs::path built = OwnExecutable().parent_path() / "modules";
        std::string error;
        if (!Place(built / kModuleFile, _modulePath, error) ||
            !Place(built / "EngLog32.dll", _tree / "EngLog" / "EngLog32.dll", error) ||
            !Place(built / "CollectInfoManager.dll", _managerPath, error)) {
            Problem(error);
            return false;
        }
        _withSafeCheck = fs::exists(built / "OrvSafeCheck32.dll", ec);
        if (_withSafeCheck &&
            !Place(built / "OrvSafeCheck32.dll", _tree / "FrameFile" / "OrvSafeCheck32.dll", error)) {
            Problem(error);
            return false;
        }

        PrepareEnvironment(_tree);
        if (!_registration.Register(_tree, ModulePath(_tree), error)) {
            Problem("cannot write the install directory to the registry: " + error);
            return false;
        }
        std::printf("OrvCollectInfo sandbox\n");
        std::printf("  install tree         %s\n", _tree.u8string().c_str());
        std::printf("  registry             %s\n", _registration.Where().c_str());
        std::printf("  safe-check module    %s\n",
                    _withSafeCheck ? "installed (vouches for this process)" : "none");
        std::printf("  run                  %d records of %d bytes, %d session%s, %s\n", _options.records,
                    _options.recordSize, _options.sessions, _options.sessions == 1 ? "" : "s",
                    _options.rate > 0 ? (std::to_string(_options.rate) + " per second").c_str()
                                      : "as fast as possible");
        std::fflush(stdout);
        return true;
    }

    bool LoadModule()
    {
        std::string error;
        void* module = nullptr;
        {
            const CallMark mark(CallSide::Module, CallSite::kLoad);
            module = sandbox::LoadModule(_modulePath, error);
        }
        if (module == nullptr) {
            Problem("cannot load " + _modulePath.u8string() + ": " + error);
            return false;
        }
        _createPluginClient =
            reinterpret_cast<CreatePluginClientObjectFn>(FindExport(module, "CreatePluginClientObject"));
        _createObject = reinterpret_cast<CreateObjectFn>(FindExport(module, "CreateObject"));
        if (_createPluginClient == nullptr || _createObject == nullptr) {
            Problem(std::string("the module lacks the export ") +
                    (_createPluginClient == nullptr ? "CreatePluginClientObject" : "CreateObject"));
            return false;
        }
        return true;
    }

    // The plug-in client host's part: create, Init (loads the manager), InitFinished, context values
    // for the manager, Start.
    bool StartPluginClient()
    {
        _router.Start();
        bool initialised = false;
        {
            const CallMark mark(CallSide::Module, CallSite::kClientStart);
            initialised = _createPluginClient(&_client) && _client != nullptr && _client->Init();
        }
        if (_client == nullptr) {
            Problem("CreatePluginClientObject gave no object");
            return false;
        }
        if (!initialised) {
            Problem("the ability could not load its collection manager " + _managerPath.u8string() +
                    " (missing, or its signature was refused)");
            return false;
        }
        void* manager = FindLoadedModule(_managerPath);
        // The manager's own delivery thread is the manager's: its calls into the module are marked (and timed)
        // there.
        {
            const auto setHook = reinterpret_cast<SampleManagerSetCallHookFn>(
                FindExport(manager, kSampleManagerSetCallHookExport));
            if (setHook != nullptr) setHook(&MarkManagerCall);
        }
        // The log module is the host's: the time the module's lines take there is the stand-ins' part. The
        // module loaded it with its first line, in Init.
        if (void* log = FindLoadedModule(_tree / "EngLog" / "EngLog32.dll")) {
            const auto setHook = reinterpret_cast<englog_file::SetCallHookFn>(
                FindExport(log, englog_file::kSetCallHookExport));
            if (setHook != nullptr) setHook(&MarkLogCall);
        }
        {
            const CallMark mark(CallSide::Module, CallSite::kClientStart);
            _client->InitFinished(&_pluginHost);
            int32_t records = _options.records;
            int32_t recordSize = _options.recordSize;
            int32_t rate = _options.rate;
            _client->SetContext(kSampleManagerRecordsKey, &records);
            _client->SetContext(kSampleManagerRecordSizeKey, &recordSize);
            _client->SetContext(kSampleManagerRateKey, &rate);
            _client->Start();
        }

        _managerReport =
            reinterpret_cast<SampleManagerReportFn>(FindExport(manager, kSampleManagerReportExport));
        if (_managerReport == nullptr) {
            Problem("the collection manager in the tree is not the sample manager (no " +
                    std::string(kSampleManagerReportExport) + ")");
            return false;
        }
        return true;
    }

    // The engine's part: create the proxy, hand it its context values and the notify callback, Start,
    // then a policy update; and another part of the product sends a once key.
    bool StartEngine()
    {
        void* face = nullptr;
        void* unknown = nullptr;
        {
            const CallMark mark(CallSide::Module, CallSite::kEngineStart);
            if (!_createObject(kIidOrvCollectInfoProxy, &face) || face == nullptr) {
                Problem("CreateObject gave no proxy");
                return false;
            }
            _proxy = static_cast<IOrvCollectInfoProxy*>(face);
            _proxy->AddRef();
            if (!_proxy->QueryInterface(kIidEngUnknown, &unknown) || unknown == nullptr) {
                Problem("the proxy does not answer the IEngUnknown id");
                return false;
            }
        }
        auto* context = static_cast<IEngUnknown2*>(unknown);
        _consumer = std::make_unique<FileConsumer>(_options.sessions, _engineLock, _proxy);
        _consumer->Start();

        {
            std::lock_guard<std::mutex> engine(_engineLock);
            const CallMark mark(CallSide::Module, CallSite::kEngineStart);
            context->SetEngContext(u"set_product", const_cast<char16_t*>(kProduct));
            context->SetEngContext(u"set_combo", const_cast<char16_t*>(kCombo));
            context->SetEngContext(u"set_mid", const_cast<char16_t*>(kMid));
            context->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&_engineService));
            _proxy->SetNotifyCallBack(_consumer.get());
            _started = std::chrono::steady_clock::now();
            if (!_proxy->Start()) {
                Problem("the proxy's Start was not confirmed by the ability");
                return false;
            }
            _policyAccepted = _proxy->UpdatePolicy(kPolicyType, kPolicy);
        }

        const std::string onceKeyRequest =
            std::string("{\n   \"funcName\" : \"DoOtherthing\",\n   \"param\" : {\n"
                        "      \"action\" : \"ONCEKEY\",\n      \"context\" : \"") +
            kOnceKey + "\"\n   }\n}\n";
        std::string reply;
        _onceKeyAnswered =
            _router.Request(kOnceKeyActor, kAbilityActor, onceKeyRequest, std::chrono::seconds(60), reply) &&
            reply.find("\"nRet\" : 1") != std::string::npos;
        return true;
    }

    SampleManagerReportData ManagerReport() const
    {
        SampleManagerReportData report{};
        _managerReport(&report);
        return report;
    }

    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _started).count();
    }

    // Until the manager has delivered everything and every session has caught up, or nothing moves for
    // too long.
    void Wait()
    {
        Progress progress(_options.records);
        auto lastMove = std::chrono::steady_clock::now();
        int64_t lastDelivered = -1;
        int64_t lastCompletions = -1;
        bool delivering = true;
        for (;;) {
            const SampleManagerReportData manager = ManagerReport();
            const FileConsumer::Report consumer = _consumer->GetReport();
            progress.Draw(manager.delivered, consumer.deleted, Seconds());
            if (manager.delivered != lastDelivered || consumer.completions != lastCompletions) {
                lastDelivered = manager.delivered;
                lastCompletions = consumer.completions;
                lastMove = std::chrono::steady_clock::now();
            }
            if (delivering && manager.running == 0) delivering = false;
            // Every announcement is queued before SendInfo returns; once the router has handed all of them
            // on and the sessions are idle, the run is over.
            if (!delivering && _router.WaitIdle(kPoll) && _consumer->WaitIdle(kPoll) &&
                _router.WaitIdle(kPoll))
                break;
            if (std::chrono::steady_clock::now() - lastMove > kStallLimit) {
                Problem("nothing moved for " + std::to_string(kStallLimit.count()) +
                        " s; the run was cut short");
                break;
            }
            std::this_thread::sleep_for(kPoll);
        }
        _elapsed = Seconds();
        progress.Draw(ManagerReport().delivered, _consumer->GetReport().deleted, _elapsed);
        progress.Finish();
    }

    void Stop()
    {
        std::lock_guard<std::mutex> engine(_engineLock);
        const CallMark mark(CallSide::Module, CallSite::kStop);
        if (_proxy != nullptr) _proxy->Stop();
        if (_client != nullptr) _client->OnEvent("before_release", 0, 0);
    }

    // Safe in every state: ends the threads of the sandbox and deletes the module's two objects the way
    // their hosts do.
    void TearDown()
    {
        if (_consumer != nullptr) _consumer->Stop();
        _router.Stop();
        if (_proxy != nullptr) {
            const CallMark mark(CallSide::Module, CallSite::kStop);
            _proxy->Release();
            delete _proxy;
            _proxy = nullptr;
        }
        if (_client != nullptr) {
            const CallMark mark(CallSide::Module, CallSite::kStop);
            delete _client;
            _client = nullptr;
        }
        _registration.Restore();
    }

    void Gather()
    {
        _manager = ManagerReport();
        _files = _consumer->GetReport();
        _ipc = _router.GetCounters();

        // What is left over, as the operator's inspector reads it: every file, and every count section.
        const orv::datadir::Inspection seen =
            orv::datadir::InspectDataDirectory(_dataDir.u16string(), orv::datadir::CurrentTimeMs());
        if (!seen.report) {
            Problem("the data directory cannot be inspected: " + seen.error);
        } else {
            for (const auto* files : {&seen.report->counted, &seen.report->uncounted}) {
                for (const orv::datadir::FileEntry& file : *files) {
                    _leftFiles.push_back(Utf8(file.entry.name));
                    if (file.count) _leftSections.push_back(Utf8(file.count->section));
                }
            }
            for (const auto* strays : {&seen.report->gone, &seen.report->outside}) {
                for (const orv::datadir::StrayCount& stray : *strays)
                    _leftSections.push_back(Utf8(stray.count.section));
            }
        }
        std::sort(_leftFiles.begin(), _leftFiles.end());

        _logFile = _tree / "EngLog" / "logs" / "TavCollectInfo.log";
        const std::string log = ReadAll(_logFile);
        _log = CountLogEntries(log);
        // The progress lines are written at level 2.
        _logChecked = englog_file::ThresholdFromEnvironment() <= 2;
        if (_logChecked) {
            for (const LogStep& step : LogSteps()) {
                if (step.perRecord && _options.records == 0) continue;
                for (const char* mark : step.marks) {
                    if (log.find(mark) == std::string::npos)
                        _missingLogLines.push_back(std::string(step.step) + ": " + mark);
                }
            }
        }
        Judge();
    }

    void Judge()
    {
        const int64_t records = _options.records;
        if (_manager.delivered != records)
            Problem("the manager delivered " + std::to_string(_manager.delivered) + " of " +
                    std::to_string(records) + " records");
        if (_manager.acceptedDeliveries != _manager.delivered)
            Problem("SendInfo refused " + std::to_string(_manager.delivered - _manager.acceptedDeliveries) +
                    " records");
        if (_manager.fileWriteFailures > 0)
            Problem("the manager could not write " + std::to_string(_manager.fileWriteFailures) +
                    " report type 2 files (sent as report type 1)");
        if (std::u16string(_manager.product) != kProduct || std::u16string(_manager.combo) != kCombo)
            Problem("the manager received product " + Quote(Utf8(_manager.product)) + " and combo " +
                    Quote(Utf8(_manager.combo)) + ", not " + Quote(Utf8(kProduct)) + " and " +
                    Quote(Utf8(kCombo)));
        if (_files.announced != _manager.delivered)
            Problem(std::to_string(_files.announced) + " announcements for " +
                    std::to_string(_manager.delivered) + " deliveries");
        if (_ipc.dropped > 0)
            Problem(std::to_string(_ipc.dropped) + " announcements found no registered actor");
        if (_notifySender.OddMessages() > 0)
            Problem(std::to_string(_notifySender.OddMessages()) + " notify messages with unexpected fields");
        if (_files.badNotifications > 0)
            Problem(std::to_string(_files.badNotifications) +
                    " notifications with an empty path or a wrong length");
        if (_files.announcedAgain > 0)
            Problem(std::to_string(_files.announcedAgain) +
                    " paths announced again while an earlier announcement of them was still being read");
        if (_files.failedReads > 0)
            Problem(std::to_string(_files.failedReads) + " reads found no record file");
        const int64_t expectedCompletions = static_cast<int64_t>(_files.announced) * _options.sessions;
        if (_files.completions != expectedCompletions)
            Problem(std::to_string(_files.completions) + " completions, not " +
                    std::to_string(expectedCompletions));
        for (const std::u16string& path : _files.notDeleted)
            Problem("still there after its last completion: " + Utf8(path));
        for (const std::string& name : _leftFiles)
            Problem("left in the data directory: " + name);
        for (const std::string& section : _leftSections)
            Problem("count section left in unref_file.ini: [" + AnsiToUtf8(section) + "]");
        if (!_policyAccepted) Problem("UpdatePolicy refused the policy");
        const auto items = _tgRBD.Items();
        if (items.size() != 1 || items[0].name != kPolicyItem || items[0].value != kPolicyValue)
            Problem("the tgRBD service did not receive " + std::string(kPolicyItem) + " = " +
                    std::to_string(kPolicyValue) + " once");
        if (!_onceKeyAnswered) Problem("the once-key request was not answered with nRet 1");
        if (_manager.onceKeys != 1 || std::string(_manager.onceKey) != kOnceKey)
            Problem("the manager did not receive the once key once");
        if (_manager.badDeletionNotices > 0)
            Problem(std::to_string(_manager.badDeletionNotices) +
                    " deletion notices to the manager with a wrong length");
        if (!_engineService.Releases().empty()) Problem("the engine service was told of a final release");
        if (_log.entries == 0) Problem("nothing was logged to " + _logFile.u8string());
        if (_log.OtherFailures() > 0) {
            std::string lines;
            for (const std::string& text : _log.otherFailures)
                lines += "\n      " + text;
            Problem(std::to_string(_log.OtherFailures()) +
                    " failure-level log lines besides the start-up line, the first of them:" + lines);
        }
        for (const std::string& missing : _missingLogLines)
            Problem("no log line of " + missing);
    }

    void PrintSummary() const
    {
        const auto line = [](const char* name, const std::string& value) {
            std::printf("  %-20s %s\n", name, value.c_str());
        };
        const auto n = [](int64_t value) { return std::to_string(value); };

        std::printf("\n");
        line("records delivered", n(_manager.delivered) + "  (report type 1: " + n(_manager.deliveredType1) +
                                      ", report type 2: " + n(_manager.deliveredType2) + ")");
        line("files written", n(_files.reportType1 + _manager.filesWritten) + "  (" + n(_files.reportType1) +
                                  " by the ability, " + n(_manager.filesWritten) + " by the manager)");
        std::string types;
        for (const auto& type : _files.types)
            types += (types.empty() ? "" : ", ") + Utf8(type.first) + " " + n(type.second);
        line("announced", n(_files.announced) + (types.empty() ? "" : "  (" + types + ")"));
        line("completed", n(_files.completions) + "  (" + n(_options.sessions) + " per file)");
        line("deleted", n(_files.deleted));
        line("left over", n(static_cast<int64_t>(_leftFiles.size())) + " files, " +
                              n(static_cast<int64_t>(_leftSections.size())) + " count sections");
        line("log lines written",
             n(_log.entries) + "  (" + n(_log.textLines) + " lines of text) in " + _logFile.u8string());
        line("at failure level", n(_log.startupFailures) + " the start-up line the module always writes, " +
                                     n(_log.OtherFailures()) + " others");
        char rate[64];
        std::snprintf(rate, sizeof rate, "%.1f  (start to last deletion, %.2f s)",
                      _elapsed > 0 ? static_cast<double>(_files.deleted) / _elapsed : 0.0, _elapsed);
        line("records per second", rate);
        if (_files.latencies.empty())
            line("latency", "none measured");
        else
            line("latency", "median " + FormatMicroseconds(Percentile(_files.latencies, 50)) +
                                ", 99th percentile " + FormatMicroseconds(Percentile(_files.latencies, 99)) +
                                "  (delivery to deletion)");
        if (_files.announced > 0) {
            // Under Wine a file's creation reads through the whole directory (its names are matched
            // without regard to case), so the floor to hold the run to under Wine is one that keeps as many.
            char text[200];
            std::snprintf(text, sizeof text,
                          "%.0f files on average as a new one was announced, %lld at most  (--floor-backlog "
                          "keeps as many in the floor's)",
                          static_cast<double>(_files.unfinishedSum) / static_cast<double>(_files.announced),
                          static_cast<long long>(_files.unfinishedPeak));
            line("data directory", text);
        }
        const double moduleRate = _elapsed > 0 ? static_cast<double>(_files.deleted) / _elapsed : 0.0;
        // A floor's rate over both its phases (all their records over all their time), what it does, and the
        // module's rate against it.
        const auto floor = [&](const char* name, const FloorResult& before, const FloorResult& after,
                               const std::string& what, const char* against) -> double {
            if (!before.ok || !after.ok) {
                line(name, "not measured: " + (before.ok ? after.error : before.error));
                return 0.0;
            }
            const double floorRate =
                static_cast<double>(before.records + after.records) / (before.seconds + after.seconds);
            char text[200];
            std::snprintf(text, sizeof text, "%.1f records per second  (before the run %.1f, after it %.1f)",
                          floorRate, before.RecordsPerSecond(), after.RecordsPerSecond());
            line(name, text);
            line("", what);
            if (floorRate > 0 && moduleRate > 0) {
                std::snprintf(text, sizeof text, "%.2f of the %s's rate", moduleRate / floorRate, name);
                line(against, text);
            }
            return floorRate;
        };
        char what[260];
        char kept[80] = "";
        if (_options.floorBacklog > 0)
            std::snprintf(kept, sizeof kept, " (%d files kept beside it)", _options.floorBacklog);
        std::snprintf(
            what, sizeof what,
            "per record: a %d-byte file created, written, closed; %d count writes flushed in place; "
            "the file deleted%s",
            _options.recordSize, _options.sessions + 1, kept);
        if (!Unthrottled()) {
            char text[200];
            std::snprintf(text, sizeof text, "%.1f records per second reached of the %d asked (%.2f)",
                          moduleRate, _options.rate, moduleRate / _options.rate);
            line("throttled", text);
            line(
                "",
                "a run held to a rate measures the rate: the floor pipeline and the ratio to it at --rate 0");
        } else {
            const double floorRate =
                floor("floor pipeline", _floorBefore, _floorAfter, what, "against the floor");
            TimePerRecord(line, moduleRate, floorRate);
        }
        if (_options.twoThreadFloor && Unthrottled())
            floor("two-thread floor", _twoThreadBefore, _twoThreadAfter,
                  "the same work, the file and its first count on one thread, the other counts and the "
                  "deletion "
                  "on another, as the hosts call the module",
                  "against it");
        const auto items = _tgRBD.Items();
        line("policy", std::string("r_mon_point_freq open \"15\" -> tgRBD ") +
                           (items.empty() ? "nothing" : items[0].name + " = " + n(items[0].value)));
        // The key itself is a secret of the product: the summary says only whether it arrived.
        const std::string onceKey(_manager.onceKey);
        line("once key", onceKey.empty() ? "not received by the manager"
                                         : n(onceKey.size()) + " bytes reached the manager");
        line("manager told", n(_manager.tgExtDeletions) + " tg_ext and " + n(_manager.dbCollectDeletions) +
                                 " db_collect deletions");
        line("IPC", n(_ipc.requests) + " requests, " + n(_ipc.posted) + " announcements, enc client asked " +
                        n(_encClient.Calls()) + " times");
        line("log check", !_logChecked ? "skipped (ORV_LOG_LEVEL filters progress lines)"
                          : _missingLogLines.empty()
                              ? "lines of every step present"
                              : n(static_cast<int64_t>(_missingLogLines.size())) + " missing");
    }

    void PrintProblems() const
    {
        if (_problems.empty()) {
            std::printf("\nresult: OK\n");
            return;
        }
        std::printf("\nresult: FAILED\n");
        const size_t shown = std::min<size_t>(_problems.size(), 20);
        for (size_t i = 0; i < shown; ++i)
            std::printf("  - %s\n", _problems[i].c_str());
        if (shown < _problems.size()) std::printf("  ... and %zu more\n", _problems.size() - shown);
    }

    const Options _options;
    IpcRouter _router;
    SandboxEncClient _encClient;
    TgRBDService _tgRBD;
    RouterNotifySender _notifySender;
    PluginHost _pluginHost;
    RouterIpcClient _ipcClient;
    EngineService _engineService;
    InstallDirRegistration _registration;
    std::mutex _engineLock;  // the engine calls into the proxy one at a time
    std::unique_ptr<FileConsumer> _consumer;

    fs::path _tree, _collectDir, _dataDir, _modulePath, _managerPath, _logFile;
    bool _withSafeCheck = false;
    CreatePluginClientObjectFn _createPluginClient = nullptr;
    CreateObjectFn _createObject = nullptr;
    SampleManagerReportFn _managerReport = nullptr;
    ITgEngClient* _client = nullptr;
    IOrvCollectInfoProxy* _proxy = nullptr;
    bool _policyAccepted = false;
    bool _onceKeyAnswered = false;
    std::chrono::steady_clock::time_point _started = std::chrono::steady_clock::now();
    double _elapsed = 0;
    // Where a record's time goes: the run's time per record, the time inside the module's calls per record
    // on all threads together (a call back into the stand-ins taken out), by call, and the floor's.
    template <typename Line> void TimePerRecord(const Line& line, double moduleRate, double floorRate) const
    {
        if (_files.deleted <= 0 || moduleRate <= 0 || floorRate <= 0) return;
        const double records = static_cast<double>(_files.deleted);
        const auto ms = [records](double seconds) { return seconds * 1000 / records; };
        const double sendInfo = ms(SecondsIn(CallSite::kSendInfo));
        const double requests = ms(SecondsIn(CallSite::kRequest));
        const double announcements = ms(SecondsIn(CallSite::kAnnounce));
        const double completions = ms(SecondsIn(CallSite::kCompletion));
        const double module = sendInfo + requests + announcements + completions;
        const double logModule = ms(SecondsIn(CallSite::kLogModule));
        const double floorMs = 1000 / floorRate;
        char text[240];
        std::snprintf(text, sizeof text, "%.3f ms the run's, %.3f ms the floor's; %.3f ms inside the module",
                      1000 / moduleRate, floorMs, module);
        line("time per record", text);
        std::snprintf(text, sizeof text,
                      "(all threads together: SendInfo %.3f, requests %.3f, announcements %.3f, completions "
                      "%.3f)",
                      sendInfo, requests, announcements, completions);
        line("", text);
        std::snprintf(text, sizeof text,
                      "%.3f ms in the log module's calls from it, the host's part (each line written and "
                      "flushed)",
                      logModule);
        line("", text);
        std::snprintf(text, sizeof text, "%.2f of the floor's time per record", module / floorMs);
        line("module's time", text);
    }

    FloorResult _floorBefore;
    FloorResult _floorAfter;
    FloorResult _twoThreadBefore;
    FloorResult _twoThreadAfter;

    SampleManagerReportData _manager{};
    FileConsumer::Report _files;
    IpcRouter::Counters _ipc;
    std::vector<std::string> _leftFiles;
    std::vector<std::string> _leftSections;
    LogCount _log;
    bool _logChecked = false;
    std::vector<std::string> _missingLogLines;
    std::vector<std::string> _problems;
};

}  // namespace

int RunSandbox(const Options& options)
{
    SandboxRun run(options);
    const int status = run.Run();
    std::fflush(stdout);
    return status;
}

}  // namespace sandbox
