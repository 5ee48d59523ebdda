// The framework's IPC service as the sandbox plays it: actors by name, and one thread of the service's
// own that hands every message to its actor, in the order the messages came. A request waits until its
// actor has handled it and takes the actor's reply back; a posted message (an announcement) does not
// wait.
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

class IAbilityInfo;
class IIPCCallBack;

namespace sandbox {

class IpcRouter {
public:
    struct Counters {
        int64_t requests = 0;
        int64_t failedRequests = 0;  // no such actor, no handler for it, router stopped, or timed out
        int64_t posted = 0;
        int64_t delivered = 0;  // posted messages handed to their actor
        int64_t dropped = 0;  // posted messages whose actor was not registered when their turn came
    };

    IpcRouter() = default;
    ~IpcRouter();
    IpcRouter(const IpcRouter&) = delete;
    IpcRouter& operator=(const IpcRouter&) = delete;

    void Start();
    // Hands on what is queued, then ends the thread. Later requests and posts fail.
    void Stop();

    // An actor whose messages go to a plug-in's request callback: GetFuncType picks DoStart, DoStop or
    // DoOtherthing. A later registration of the same actor replaces the earlier one. Not owned.
    void RegisterAbility(const std::string& actor, IAbilityInfo* handler);
    // An actor whose messages go to IPCHandle, as CallBackText. Not owned.
    void RegisterCallBack(const std::string& actor, IIPCCallBack* callback, void* context);
    // False when the actor was not registered.
    bool Unregister(const std::string& actor);

    // Waits until `target` has handled `payload`, at most `timeout`. True when the actor was there and
    // had a handler for it; `reply` then holds what the actor wrote into its reply buffer (maybe
    // nothing). Called on the router's own thread (by an actor), the message is handled at once.
    bool Request(const std::string& source, const std::string& target, const std::string& payload,
                 std::chrono::milliseconds timeout, std::string& reply);
    // Queues a message for `target`. False once the router is stopped.
    bool Post(const std::string& source, const std::string& target, const std::string& payload);

    // True once nothing is queued or being handed on, within `timeout`.
    bool WaitIdle(std::chrono::milliseconds timeout);
    Counters GetCounters() const;
    std::thread::id ThreadId() const;

    // What an IPCHandle actor receives for a message: a JSON object whose member "func_data" is the
    // payload exactly as it came, and whose member "source_actor" names the sender.
    static std::string CallBackText(const std::string& source, const std::string& payload);

private:
    struct Item {
        std::string source;
        std::string target;
        std::string payload;
        bool isRequest = false;
        bool done = false;
        bool handled = false;
        std::string reply;
    };
    struct Endpoint {
        IAbilityInfo* ability = nullptr;
        IIPCCallBack* callback = nullptr;
        void* context = nullptr;
    };

    void Run();
    // Outside the lock. True when the actor was there and handled the message.
    bool Deliver(Item& item);

    mutable std::mutex _mutex;
    std::condition_variable _work;  // queue or stop changed
    std::condition_variable _done;  // a request finished, or the router became idle
    std::deque<std::shared_ptr<Item>> _queue;
    std::map<std::string, Endpoint> _endpoints;
    bool _running = false;
    bool _stopping = false;
    bool _busy = false;
    std::thread _thread;
    std::thread::id _threadId;
    Counters _counters;
};

}  // namespace sandbox
