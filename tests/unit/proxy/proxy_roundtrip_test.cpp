// The proxy and the real collection ability talking through a loopback IPC service, with the signed
// test manager in an install tree: what the engine asks reaches the manager and the host's services,
// and what the manager delivers reaches the engine.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/plugin_host.h"
#include "sandbox/host_stand_ins.h"
#include "tests/common/fake_ipc.h"
#include "tests/common/fake_plugin_host.h"
#include "tests/common/install_tree.h"
#include "tests/common/log_capture.h"
#include "tests/unit/ability/ability_fixture.h"
#include "tests/unit/proxy/proxy_fixture.h"

namespace orv::test {
namespace {

const std::string kRecordToStore = "{\"collect_info\":{\"report_type\":1}}";

class ProxyRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t level = 0; level < 16; ++level)
            log.module().SetEnabled(level, true);
        services.host.AddService(kSidNotifySender, ipc.NotifySender());
        engine.Provide(kIidIPCClient, static_cast<IIPCClient*>(&ipc));
    }

    // An ability initialised with the test manager and the host, and a proxy with its context values,
    // the engine service and the notify callback, as the two hosts set them up.
    void Connect(const char16_t* product, const char16_t* combo)
    {
        ITgEngClient* client = nullptr;
        ASSERT_TRUE(CreatePluginClientObject(&client));
        ability.reset(client);
        ASSERT_TRUE(ability->Init());
        ASSERT_TRUE(ability->InitFinished(&services.host));

        proxy = CreateProxy();
        ASSERT_TRUE(proxy);
        IEngUnknown2* context = ContextFace(proxy.get());
        ASSERT_TRUE(context->SetEngContext(u"set_product", const_cast<char16_t*>(product)));
        ASSERT_TRUE(context->SetEngContext(u"set_combo", const_cast<char16_t*>(combo)));
        ASSERT_TRUE(context->SetEngContext(u"set_mid", const_cast<char16_t*>(u"mid-1")));
        ASSERT_TRUE(context->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&engine)));
        ASSERT_TRUE(proxy->SetNotifyCallBack(&notify));
    }

    std::filesystem::path DataDir() const { return tree.fs() / "RVEng" / "CollectInfo" / "data"; }

    // The names of the data files in the data directory.
    std::vector<std::u16string> DataFiles() const
    {
        std::vector<std::u16string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(DataDir(), error)) {
            if (entry.path().extension() == ".dat") names.push_back(entry.path().filename().u16string());
        }
        return names;
    }

    LogCapture& log = LogCapture::Get();
    InstallTree tree;
    ManagerModule manager{tree.Place(ProductModule::CollectionManager, ManagerModulePath())};
    LoopbackIpc ipc;
    FakeHostServices services{false};
    sandbox::EngineService engine;
    RecordingFileNotify notify;
    // Declared last: both go before the services they were given.
    AbilityPtr ability;
    ProxyPtr proxy;
};

TEST_F(ProxyRoundTrip, StartAndStopDriveTheManagerWithTheProxysTexts)
{
    Connect(u"\u4ea7\u54c1", u"combo-1");  // 产品

    EXPECT_TRUE(proxy->Start());
    const std::string started = "CreateObject kind=1\n"
                                "SetCollectParam product=\"\\u4ea7\\u54c1\" combo=\"combo-1\"\n"
                                "StartCollect callback=set\n";
    EXPECT_EQ(manager.Journal(), started);
    EXPECT_TRUE(proxy->Start()) << "collection already runs: confirmed without starting again";
    EXPECT_EQ(manager.Journal(), started);

    EXPECT_TRUE(proxy->Stop());
    EXPECT_EQ(manager.Journal(), started + "StopCollect\n");
    EXPECT_EQ(ipc.Requests().size(), 3u) << "each call is one request to the ability";
}

TEST_F(ProxyRoundTrip, UpdatePolicyReachesTheTgRBDService)
{
    Connect(u"P", u"C");

    EXPECT_TRUE(proxy->UpdatePolicy(u"r_mon_point_freq", "{\"open\":\"15\"}"));
    const std::vector<sandbox::TgRBDService::Item> items = services.tgRBD.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "D_S15");
    EXPECT_EQ(items[0].value, 15);

    EXPECT_TRUE(proxy->UpdatePolicy(u"R_MON_POINT_FREQ", "{\"open\":\"16\"}"));
    EXPECT_EQ(services.tgRBD.Items().size(), 1u) << "the policy type is compared with case";
}

TEST_F(ProxyRoundTrip, ADeliveredRecordReachesTheEngineUntilStop)
{
    Connect(u"P", u"C");
    ASSERT_TRUE(proxy->Start());

    int32_t result = 0;
    ASSERT_TRUE(manager.Deliver(u"\u6570\u636e", kRecordToStore, &result));  // 数据
    EXPECT_EQ(result, 1);
    const std::vector<std::u16string> files = DataFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::u16string path = tree.dir() + u"\\RVEng\\CollectInfo\\data\\" + files[0];
    EXPECT_EQ(notify.Notifications(), (std::vector<RecordingFileNotify::Notification>{
                                          {u"\u6570\u636e", path, static_cast<int32_t>(path.size() * 2)}}));

    ASSERT_TRUE(proxy->Stop());
    ASSERT_TRUE(manager.Deliver(u"other", kRecordToStore, &result));
    EXPECT_EQ(notify.Notifications().size(), 1u) << "after Stop the proxy's actor hears nothing";
}

TEST_F(ProxyRoundTrip, CompleteProcessFileOncePerSessionDeletesTheFile)
{
    services.encClient.SetAnswer("{\"count\":2}");
    Connect(u"P", u"C");
    ASSERT_TRUE(proxy->Start());
    int32_t result = 0;
    ASSERT_TRUE(manager.Deliver(u"abc", kRecordToStore, &result));
    const std::vector<RecordingFileNotify::Notification> notified = notify.Notifications();
    ASSERT_EQ(notified.size(), 1u);
    const std::vector<std::u16string> files = DataFiles();
    ASSERT_EQ(files.size(), 1u);

    EXPECT_FALSE(proxy->CompleteProcessFile(nullptr, notified[0].path.c_str()));
    EXPECT_EQ(DataFiles(), files) << "one of two sessions has finished";
    EXPECT_FALSE(proxy->CompleteProcessFile(nullptr, notified[0].path.c_str()));
    EXPECT_TRUE(DataFiles().empty()) << "the last session has finished";
}

}  // namespace
}  // namespace orv::test
