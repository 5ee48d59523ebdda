// The collection ability: the plug-in client object that the plug-in client host creates through
// CreatePluginClientObject, drives through ITgEngClient and IAbilityInfo, and deletes through the
// ITgEngClient destructor. The collection manager delivers records through ISendCallback.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <json/value.h>

#include "ability/announced_files.h"
#include "host/collect_manager.h"
#include "host/plugin_client.h"
#include "host/plugin_host.h"
#include "platform/os_error.h"
#include "support/locks.h"

class CSendCallbackForwarder;

namespace orv::countstore {
class CountStore;
}

class OrvCollectInfoAblility : public IOrvCollectInfoAblility,
                               public ITgEngClient,
                               public IAbilityInfo,
                               public ISendCallback {
public:
    // Opens the logger; writes no log line.
    OrvCollectInfoAblility();
    // Releases nothing it was given and stops nothing; it only cuts the manager's callback off.
    ~OrvCollectInfoAblility() override;
    OrvCollectInfoAblility(const OrvCollectInfoAblility&) = delete;
    OrvCollectInfoAblility& operator=(const OrvCollectInfoAblility&) = delete;

    // ITgEngClient
    bool QueryInterface(const char* iid, void** out) override;
    bool ClientSlot2(int32_t a, int32_t b) override;
    bool Init() override;
    bool InitFinished(IPluginHost* host) override;
    bool ClientSlot5() override;
    bool Start() override;
    bool ClientSlot7() override;
    bool OnEvent(const char* eventName, int32_t a, int32_t b) override;
    bool ClientSlot9(int32_t* out) override;
    bool ClientSlot11(int32_t a, int32_t b) override;

    // ITgEngClient slot 10 and IOrvCollectInfoAblility slot 1.
    void SetContext(const char* key, void* value) override;

    // IAbilityInfo
    int32_t GetFuncType(const char* request) override;
    bool DoStart(const char* request, COutputData* reply) override;
    bool DoStop(const char* request, COutputData* reply) override;
    bool InfoSlot3(int32_t a, int32_t b, int32_t c) override;
    bool DoOtherthing(const char* request, COutputData* reply) override;
    int32_t InfoSlot5() override;
    bool InfoSlot6(int32_t a, int32_t b, int32_t c) override;

    // ISendCallback. Reached by the manager only through the forwarder (see _sendCallback).
    int32_t SendInfo(const char16_t* typeName, const uint8_t* data, int32_t length) override;

    // How a record turned into a path (see CollectedRecordToFile).
    enum class RecordOutcome {
        Nothing,  // nothing to deliver: not JSON, another report type, no file named
        Written,  // report type 1, the data file written whole
        Referenced,  // report type 2, the file it names
        WriteFailed,  // report type 1, the data file not written whole (none is left behind)
        BadTypeName,  // report type 1, a type name that would leave the data directory or not fit
        BadReferencedPath  // report type 2, a path holding a control character (CR, LF, NUL, ...)
    };

private:
    // {"nRet": n} in styled form into `reply`; false (nothing written) for a null reply.
    bool _replyResult(COutputData* reply, int32_t n);

    // The DoOtherthing actions; their results are not used by DoOtherthing.
    bool _updatePolicy(const Json::Value& context);
    bool _completedFile(const Json::Value& context);
    void _SetOnceKey(Json::Value context);

    // The reference counts of data files in `dir`\unref_file.ini (the count store: changed under its own
    // lock, flushes shared between threads). _addRefFile sets the count of `file` and returns `count`;
    // _unRefFile lowers it by one and returns the new count (a count below 1 is stored with the
    // pending-deletion mark, which _completedFile clears after the deletion). `stored`, when given,
    // receives whether the change is in the file; `counted`, whether `file` had a count of 0 or more
    // before that this process's announcement gave it (it is not yet finished).
    int32_t _addRefFile(const std::u16string& dir, const std::u16string& file, int32_t count,
                        bool* stored = nullptr);
    int32_t _unRefFile(const std::u16string& dir, const std::u16string& file, bool* counted = nullptr,
                       bool* stored = nullptr);
    // After a count change that failed: a failure line when the cause was another holder of the count
    // file's lock past the store's bound.
    void _logLockHeld(const char16_t* function, const std::u16string& dir);
    // The cause of the calling thread's last failed count change, for its failure line:
    // " (error 28: No space left on device)"; empty when the system gave none.
    static std::u16string _countFailureCause();
    // The store of `dir`'s count file: the one Init opened, or another for another directory.
    std::shared_ptr<orv::countstore::CountStore> _countStoreOf(const std::u16string& dir);
    // A completion's count change and what follows it: the file deleted once its count fell below 1, the
    // mark finished. False when the count could not be stored (the file is kept).
    bool _countDownAndDelete(const std::u16string& path);
    // Deletes a file whose count fell below 1, when it is the ability's to delete; `announced`: this
    // process counted it for its own announcement.
    void _deleteFinishedFile(const std::u16string& path, bool announced);
    // Deletes the data files whose count had reached 0 when a process was ended before it could (Init).
    void _finishPendingDeletions();
    // Deletes the data files of the ability's own naming that have no count and are older than a minute:
    // written by a process that ended before it counted them, they were never announced (Init).
    void _removeUncountedFiles();
    // Completions whose count change could not be stored, kept to be stored before the next change that
    // succeeds (and at the object's end), oldest first.
    void _keepDecrement(const std::u16string& path);
    void _storeKeptDecrements();

    // The path a record delivers: the data file written from it (report type 1, also when the write
    // failed) or the file it refers to (report type 2); empty for every other outcome. `outcome`, when
    // given, says which. Writes nothing to the log.
    // `writeError`, when given, receives why a data file could not be written (WriteFailed).
    std::u16string CollectedRecordToFile(const std::u16string& dataDir, const std::u16string& typeName,
                                         const uint8_t* data, int32_t length,
                                         RecordOutcome* outcome = nullptr,
                                         orv::platform::OsError* writeError = nullptr);
    // Report type 1: the record written to the first free data-file name of its type and second.
    std::u16string _writeDataFile(const std::u16string& dataDir, const std::u16string& typeName,
                                  const uint8_t* data, int32_t length, RecordOutcome& result,
                                  orv::platform::OsError* error);
    // Where the search for a free name of `typeName` starts within `seconds` (see _nameHints).
    int32_t _nameHint(const std::u16string& typeName, long long seconds);

    // The callback handed to the manager, created by the first DoStart that reaches the manager.
    ISendCallback* _managerCallback();

    bool _loaded = false;
    bool _started = false;
    IPluginHost* _host = nullptr;
    INotifySender* _notifySender = nullptr;
    ICollectInfoManager* _manager = nullptr;
    std::u16string _dataDir;
    // The counts of `_dataDir`, opened by Init and shared with every other object of the module in this
    // process that counts in the same directory.
    std::shared_ptr<orv::countstore::CountStore> _counts;
    // What this object announced and counted, until the file's deletion is finished.
    orv::ability::AnnouncedFiles _announced;
    struct KeptDecrements {
        std::mutex mutex;
        std::deque<std::u16string> paths;
    } _keptDecrements;
    // Forwards the manager's SendInfo calls to this object while it lives. It outlives the object (the
    // manager is never told to let go of it); the destructor detaches it.
    CSendCallbackForwarder* _sendCallback = nullptr;
    // Where the search for a free data-file name starts, per type name, within the current second. Only
    // a hint that keeps a burst of same-type records from probing every earlier name; the exclusive
    // creation of the file decides.
    struct NameHints {
        std::mutex mutex;
        long long seconds = -1;
        std::unordered_map<std::u16string, int32_t> nextSuffix;
        // Sections (lower-cased paths) of data files written and not yet counted: a name that differs
        // from one of them only in ASCII case would share its count.
        std::unordered_set<std::u16string> uncounted;
    } _nameHints;
    // True when a data file at `path` would share a count section with a live data file: a section of
    // that name exists, or a file of that name is being counted.
    bool _nameTaken(const std::u16string& path);
};
