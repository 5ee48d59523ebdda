// The engine's side of the data files: every file the proxy announces is read once by each session and
// then reported finished through the proxy's CompleteProcessFile, one session after the other in the
// order of the announcements. Each session runs on a thread of its own; the engine's calls into the
// proxy are made one at a time under the engine's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_services.h"

class IOrvCollectInfoProxy;

namespace sandbox {

class FileConsumer final : public IFileNotifyCallBack {
public:
    struct Report {
        int64_t announced = 0;  // OnFileNotify calls
        int64_t badNotifications = 0;  // empty path, or a byte length that is not the path's
        int64_t announcedAgain = 0;  // a path announced while an earlier announcement of it was in use
        int64_t reads = 0;  // file reads, one per session and announcement
        int64_t failedReads = 0;  // file missing, or not a record the manager wrote
        int64_t completions = 0;  // CompleteProcessFile calls
        int64_t finished = 0;  // announcements every session has completed
        int64_t deleted = 0;  // of those, files gone after the last completion
        int64_t reportType1 = 0;  // files read, by the report type they hold
        int64_t reportType2 = 0;
        std::map<std::u16string, int64_t> types;  // announcements by type name
        std::vector<std::u16string> notDeleted;  // still there after the last completion
        std::vector<double> latencies;  // delivery to deletion, microseconds
        // The files announced and not yet finished by every session when a file is announced, itself
        // included: what the data directory holds as each new file is made.
        int64_t unfinishedSum = 0;
        int64_t unfinishedPeak = 0;
    };

    // `engineLock` serialises every call the engine makes into `proxy`.
    FileConsumer(int32_t sessions, std::mutex& engineLock, IOrvCollectInfoProxy* proxy);
    ~FileConsumer();
    FileConsumer(const FileConsumer&) = delete;
    FileConsumer& operator=(const FileConsumer&) = delete;

    void Start();
    // Ends the session threads; what is still queued is left undone.
    void Stop();

    bool Reserved1() override { return false; }
    // On the IPC service's thread: queues the file for every session.
    bool OnFileNotify(const char16_t* type, const char16_t* path, int32_t pathBytes) override;

    // True once every session has caught up, within `timeout`.
    bool WaitIdle(std::chrono::milliseconds timeout);
    Report GetReport() const;

private:
    struct Announcement {
        std::u16string type;
        std::u16string path;
        int32_t remaining = 0;  // sessions still to complete it
        int64_t deliveredUs = -1;  // from the file, once a session has read it
    };
    struct Session {
        std::deque<std::shared_ptr<Announcement>> queue;
        bool busy = false;
        std::thread thread;
    };

    void Run(Session& session);
    // Reads the file once; false when it is missing or not a manager's record.
    bool ReadFile(Announcement& announcement);

    const int32_t _sessionCount;
    std::mutex& _engineLock;
    IOrvCollectInfoProxy* _proxy;

    mutable std::mutex _mutex;  // guards everything below
    std::condition_variable _work;
    std::condition_variable _idle;
    bool _stopping = false;
    std::vector<std::unique_ptr<Session>> _sessions;
    std::map<std::u16string, int32_t> _inUse;  // path -> announcements of it not yet finished
    Report _report;
};

}  // namespace sandbox
