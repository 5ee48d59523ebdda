#include "sandbox/file_consumer.h"

#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "proxy/collect_info_proxy.h"
#include "sandbox/call_marks.h"
#include "sandbox/sandbox_platform.h"

namespace sandbox {
namespace {

int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FileConsumer::FileConsumer(int32_t sessions, std::mutex& engineLock, IOrvCollectInfoProxy* proxy)
    : _sessionCount(sessions), _engineLock(engineLock), _proxy(proxy)
{ }

FileConsumer::~FileConsumer()
{
    Stop();
}

void FileConsumer::Start()
{
    std::lock_guard<std::mutex> hold(_mutex);
    _stopping = false;
    for (int32_t i = 0; i < _sessionCount; ++i) {
        _sessions.push_back(std::make_unique<Session>());
        Session& session = *_sessions.back();
        session.thread = std::thread(&FileConsumer::Run, this, std::ref(session));
    }
}

void FileConsumer::Stop()
{
    std::vector<std::unique_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> hold(_mutex);
        _stopping = true;
        sessions.swap(_sessions);
    }
    _work.notify_all();
    for (auto& session : sessions)
        session->thread.join();
}

bool FileConsumer::OnFileNotify(const char16_t* type, const char16_t* path, int32_t pathBytes)
{
    const CallMark mark(CallSide::StandIns, CallSite::kFileNotify);
    auto announcement = std::make_shared<Announcement>();
    announcement->type = type != nullptr ? type : u"";
    announcement->path = path != nullptr ? path : u"";
    announcement->remaining = _sessionCount;
    {
        std::lock_guard<std::mutex> hold(_mutex);
        ++_report.announced;
        const int64_t unfinished = _report.announced - _report.finished;
        _report.unfinishedSum += unfinished;
        _report.unfinishedPeak = std::max(_report.unfinishedPeak, unfinished);
        ++_report.types[announcement->type];
        if (announcement->path.empty() || pathBytes != static_cast<int32_t>(announcement->path.size() * 2))
            ++_report.badNotifications;
        if (_inUse[announcement->path]++ > 0) ++_report.announcedAgain;
        for (auto& session : _sessions)
            session->queue.push_back(announcement);
    }
    _work.notify_all();
    return true;
}

bool FileConsumer::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(_mutex);
    return _idle.wait_for(hold, timeout, [this] {
        for (const auto& session : _sessions) {
            if (session->busy || !session->queue.empty()) return false;
        }
        return true;
    });
}

FileConsumer::Report FileConsumer::GetReport() const
{
    std::lock_guard<std::mutex> hold(_mutex);
    return _report;
}

void FileConsumer::Run(Session& session)
{
    std::unique_lock<std::mutex> hold(_mutex);
    for (;;) {
        _work.wait(hold, [&] { return _stopping || !session.queue.empty(); });
        if (_stopping) break;
        std::shared_ptr<Announcement> announcement = session.queue.front();
        session.queue.pop_front();
        session.busy = true;
        hold.unlock();

        const bool read = ReadFile(*announcement);
        {
            std::lock_guard<std::mutex> engine(_engineLock);
            const CallMark mark(CallSide::Module, CallSite::kCompletion);
            _proxy->CompleteProcessFile(nullptr, announcement->path.c_str());
        }

        hold.lock();
        ++_report.reads;
        if (!read) ++_report.failedReads;
        ++_report.completions;
        if (--announcement->remaining == 0) {
            ++_report.finished;
            if (--_inUse[announcement->path] == 0) _inUse.erase(announcement->path);
            std::error_code ec;
            if (!announcement->path.empty() && !std::filesystem::exists(FsPath(announcement->path), ec) &&
                !ec) {
                ++_report.deleted;
                if (announcement->deliveredUs >= 0)
                    _report.latencies.push_back(
                        static_cast<double>(NowMicroseconds() - announcement->deliveredUs));
            } else {
                _report.notDeleted.push_back(announcement->path);
            }
        }
        session.busy = false;
        _idle.notify_all();
    }
}

bool FileConsumer::ReadFile(Announcement& announcement)
{
    if (announcement.path.empty()) return false;
    std::ifstream in(FsPath(announcement.path), std::ios::binary);
    if (!in) return false;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    Json::CharReaderBuilder builder;
    Json::Value record;
    std::string errors;
    std::istringstream stream(content);
    if (!Json::parseFromStream(builder, stream, &record, &errors) || !record.isObject()) return false;
    const Json::Value& info = record["collect_info"];
    if (!info.isObject() || !info["delivered_us"].isInt64() || !info["report_type"].isInt()) return false;

    std::lock_guard<std::mutex> hold(_mutex);
    if (announcement.deliveredUs < 0) {
        announcement.deliveredUs = info["delivered_us"].asInt64();
        ++(info["report_type"].asInt() == 2 ? _report.reportType2 : _report.reportType1);
    }
    return true;
}

}  // namespace sandbox
