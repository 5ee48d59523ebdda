#include "sandbox/ipc_router.h"

#include "engine/engine_services.h"
#include "sandbox/call_marks.h"
#include "sandbox/host_stand_ins.h"

namespace sandbox {
namespace {

std::string JsonQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

IpcRouter::~IpcRouter()
{
    Stop();
}

void IpcRouter::Start()
{
    std::lock_guard<std::mutex> hold(_mutex);
    if (_running) return;
    _running = true;
    _stopping = false;
    _thread = std::thread(&IpcRouter::Run, this);
    _threadId = _thread.get_id();
}

void IpcRouter::Stop()
{
    {
        std::lock_guard<std::mutex> hold(_mutex);
        if (!_running) return;
        _stopping = true;
    }
    _work.notify_all();
    _thread.join();
    std::lock_guard<std::mutex> hold(_mutex);
    _running = false;
}

void IpcRouter::RegisterAbility(const std::string& actor, IAbilityInfo* handler)
{
    std::lock_guard<std::mutex> hold(_mutex);
    _endpoints[actor] = Endpoint{handler, nullptr, nullptr};
}

void IpcRouter::RegisterCallBack(const std::string& actor, IIPCCallBack* callback, void* context)
{
    std::lock_guard<std::mutex> hold(_mutex);
    _endpoints[actor] = Endpoint{nullptr, callback, context};
}

bool IpcRouter::Unregister(const std::string& actor)
{
    std::lock_guard<std::mutex> hold(_mutex);
    return _endpoints.erase(actor) == 1;
}

bool IpcRouter::Request(const std::string& source, const std::string& target, const std::string& payload,
                        std::chrono::milliseconds timeout, std::string& reply)
{
    auto item = std::make_shared<Item>();
    item->source = source;
    item->target = target;
    item->payload = payload;
    item->isRequest = true;
    {
        std::unique_lock<std::mutex> hold(_mutex);
        ++_counters.requests;
        if (std::this_thread::get_id() == _threadId) {
            hold.unlock();
            const bool handled = Deliver(*item);
            reply = item->reply;
            hold.lock();
            if (!handled) ++_counters.failedRequests;
            return handled;
        }
        if (!_running || _stopping) {
            ++_counters.failedRequests;
            return false;
        }
        _queue.push_back(item);
    }
    _work.notify_one();
    std::unique_lock<std::mutex> hold(_mutex);
    // The item stays alive for the router thread even when this caller gives up waiting.
    if (!_done.wait_for(hold, timeout, [&] { return item->done; }) || !item->handled) {
        ++_counters.failedRequests;
        return false;
    }
    reply = item->reply;
    return true;
}

bool IpcRouter::Post(const std::string& source, const std::string& target, const std::string& payload)
{
    auto item = std::make_shared<Item>();
    item->source = source;
    item->target = target;
    item->payload = payload;
    {
        std::lock_guard<std::mutex> hold(_mutex);
        if (!_running || _stopping) return false;
        ++_counters.posted;
        _queue.push_back(std::move(item));
    }
    _work.notify_one();
    return true;
}

bool IpcRouter::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(_mutex);
    return _done.wait_for(hold, timeout, [this] { return _queue.empty() && !_busy; });
}

IpcRouter::Counters IpcRouter::GetCounters() const
{
    std::lock_guard<std::mutex> hold(_mutex);
    return _counters;
}

std::thread::id IpcRouter::ThreadId() const
{
    std::lock_guard<std::mutex> hold(_mutex);
    return _threadId;
}

std::string IpcRouter::CallBackText(const std::string& source, const std::string& payload)
{
    return "{\n   \"func_data\" : " + payload + ",\n   \"source_actor\" : " + JsonQuoted(source) + "\n}\n";
}

void IpcRouter::Run()
{
    std::unique_lock<std::mutex> hold(_mutex);
    for (;;) {
        _work.wait(hold, [this] { return _stopping || !_queue.empty(); });
        if (_queue.empty()) break;  // stopping, and everything handed on
        std::shared_ptr<Item> item = _queue.front();
        _queue.pop_front();
        _busy = true;
        hold.unlock();
        const bool handled = Deliver(*item);
        hold.lock();
        _busy = false;
        item->handled = handled;
        item->done = true;
        if (!item->isRequest) ++(handled ? _counters.delivered : _counters.dropped);
        _done.notify_all();
    }
}

bool IpcRouter::Deliver(Item& item)
{
    Endpoint endpoint;
    {
        std::lock_guard<std::mutex> hold(_mutex);
        const auto found = _endpoints.find(item.target);
        if (found == _endpoints.end()) return false;
        endpoint = found->second;
    }
    if (endpoint.callback != nullptr) {
        const std::string text = CallBackText(item.source, item.payload);
        const CallMark mark(CallSide::Module, CallSite::kAnnounce);
        endpoint.callback->IPCHandle(text.c_str(), endpoint.context, nullptr);
        return true;
    }
    // False when the actor has no handler for it.
    const CallMark mark(CallSide::Module, CallSite::kRequest);
    return HandToAbility(*endpoint.ability, item.payload, item.reply);
}

}  // namespace sandbox
