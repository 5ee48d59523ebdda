#include "sandbox/ipc_router.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_services.h"
#include "engine/output_data.h"
#include "host/plugin_client.h"

namespace sandbox {
namespace {

using std::chrono::seconds;

// Answers "Start" (1) and "DoOtherthing" (4) by the request's first word; remembers the thread.
class FakeAbility final : public IAbilityInfo {
public:
    int32_t GetFuncType(const char* request) override
    {
        const std::string text = request;
        return text.rfind("start", 0) == 0 ? 1 : text.rfind("other", 0) == 0 ? 4 : 0;
    }
    bool DoStart(const char* request, COutputData* reply) override
    {
        return Handle("started ", request, reply);
    }
    bool DoStop(const char*, COutputData*) override { return false; }
    bool InfoSlot3(int32_t, int32_t, int32_t) override { return true; }
    bool DoOtherthing(const char* request, COutputData* reply) override { return Handle("", request, reply); }
    int32_t InfoSlot5() override { return 0; }
    bool InfoSlot6(int32_t, int32_t, int32_t) override { return false; }

    std::thread::id thread;

private:
    bool Handle(const std::string& prefix, const char* request, COutputData* reply)
    {
        thread = std::this_thread::get_id();
        const std::string answer = prefix + request;
        reply->SetData(answer.data(), static_cast<int32_t>(answer.size()));
        return true;
    }
};

class FakeCallBack final : public IIPCCallBack {
public:
    int32_t IPCHandle(const char* text, void* context, void*) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        texts.push_back(text);
        contexts.push_back(context);
        onRouterThread = onRouterThread && std::this_thread::get_id() == router->ThreadId();
        return 0;
    }
    bool Reserved3(void*, void*, void*) override { return false; }

    IpcRouter* router = nullptr;
    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<void*> contexts;
    bool onRouterThread = true;
};

TEST(SandboxIpcRouter, RequestsReachTheActorOnTheRouterThreadAndBringItsReplyBack)
{
    IpcRouter router;
    FakeAbility ability;
    router.RegisterAbility("S", &ability);
    router.Start();

    std::string reply;
    ASSERT_TRUE(router.Request("C", "S", "start now", seconds(10), reply));
    EXPECT_EQ(reply, "started start now");
    EXPECT_EQ(ability.thread, router.ThreadId());
    EXPECT_NE(ability.thread, std::this_thread::get_id());

    reply = "untouched";
    EXPECT_FALSE(router.Request("C", "S", "nothing it handles", seconds(10), reply)) << "function type 0";
    EXPECT_FALSE(router.Request("C", "nobody", "start", seconds(10), reply)) << "unknown actor";
    EXPECT_EQ(reply, "untouched");
    EXPECT_TRUE(router.Unregister("S"));
    EXPECT_FALSE(router.Unregister("S"));
    EXPECT_FALSE(router.Request("C", "S", "start", seconds(10), reply)) << "unregistered actor";

    const IpcRouter::Counters counters = router.GetCounters();
    EXPECT_EQ(counters.requests, 4);
    EXPECT_EQ(counters.failedRequests, 3);

    router.Stop();
    router.RegisterAbility("S", &ability);
    EXPECT_FALSE(router.Request("C", "S", "start", seconds(10), reply)) << "stopped router";
}

TEST(SandboxIpcRouter, PostedMessagesArriveInOrderAsFuncDataOfTheText)
{
    IpcRouter router;
    FakeCallBack callback;
    callback.router = &router;
    int context = 0;
    router.RegisterCallBack("C", &callback, &context);
    router.Start();

    const std::string announcement =
        "{\n   \"info\" : \"\xBD\xF8\xB3\xCC\",\n   \"path\" : \"c:\\\\d\\\\a.dat\"\n}\n";
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(router.Post("S", "C", i == 0 ? announcement : "{\"n\":" + std::to_string(i) + "}"));
    EXPECT_TRUE(router.Post("S", "gone", "{}"));
    ASSERT_TRUE(router.WaitIdle(seconds(10)));

    std::lock_guard<std::mutex> hold(callback.mutex);
    ASSERT_EQ(callback.texts.size(), 50u);
    EXPECT_TRUE(callback.onRouterThread);
    EXPECT_EQ(callback.contexts[0], &context);
    Json::Value first;
    std::istringstream in(callback.texts[0]);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &first, nullptr)) << callback.texts[0];
    // The code-page bytes pass through untouched.
    EXPECT_EQ(first["func_data"]["info"].asString(), "\xBD\xF8\xB3\xCC");
    EXPECT_EQ(first["func_data"]["path"].asString(), "c:\\d\\a.dat");
    EXPECT_EQ(first["source_actor"].asString(), "S");
    for (int i = 1; i < 50; ++i)
        EXPECT_NE(callback.texts[i].find("{\"n\":" + std::to_string(i) + "}"), std::string::npos) << i;

    const IpcRouter::Counters counters = router.GetCounters();
    EXPECT_EQ(counters.posted, 51);
    EXPECT_EQ(counters.delivered, 50);
    EXPECT_EQ(counters.dropped, 1);
}

// An actor that asks another actor while it handles a message is answered at once, not left waiting
// for the thread it runs on.
TEST(SandboxIpcRouter, AnActorMayRequestFromTheRouterThread)
{
    IpcRouter router;
    FakeAbility ability;
    router.RegisterAbility("S", &ability);

    class Relay final : public IIPCCallBack {
    public:
        explicit Relay(IpcRouter& r) : router(r) { }
        int32_t IPCHandle(const char*, void*, void*) override
        {
            answered = router.Request("C", "S", "other", seconds(10), reply);
            return 0;
        }
        bool Reserved3(void*, void*, void*) override { return false; }
        IpcRouter& router;
        std::atomic<bool> answered{false};
        std::string reply;
    } relay(router);
    router.RegisterCallBack("C", &relay, nullptr);
    router.Start();

    ASSERT_TRUE(router.Post("S", "C", "{}"));
    ASSERT_TRUE(router.WaitIdle(seconds(10)));
    EXPECT_TRUE(relay.answered);
    EXPECT_EQ(relay.reply, "other");
}

}  // namespace
}  // namespace sandbox
