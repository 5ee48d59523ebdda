// The requests the proxy sends (their exact texts and records), how it judges the replies, and the
// announcements it hands to the engine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ipc_request.h"
#include "tests/unit/proxy/proxy_fixture.h"

namespace orv::test {
namespace {

std::vector<LogEvent> Concat(std::vector<LogEvent> first, const std::vector<LogEvent>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The one request the client received, for a test that sent exactly one.
std::string OnlyPayload(const RecordingIpcClient& client)
{
    const std::vector<SentRequest> sent = client.Sent();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1 || !sent[0].payload) return "(none)";
    return *sent[0].payload;
}

TEST_F(ProxyTest, StartSendsTheThreeTextsInCodePage936InTheRequestRecord)
{
    ProxyPtr proxy = CreateConnected();
    IEngUnknown2* context = ContextFace(proxy.get());
    ASSERT_TRUE(context->SetEngContext(u"set_product", const_cast<char16_t*>(u"\u4ea7\u54c1")));  // 产品
    ASSERT_TRUE(context->SetEngContext(u"set_combo", const_cast<char16_t*>(u"\u7ec4\u5408")));  // 组合
    ASSERT_TRUE(context->SetEngContext(u"set_mid", const_cast<char16_t*>(u"mid \"1\"\\")));
    log.Clear();
    client.SetReply(kNRetOne);

    EXPECT_TRUE(proxy->Start());
    EXPECT_EQ(Lines(), Concat({ProxyProgress(u"Start")}, DeliveredLines(kNRetOne)));
    const std::vector<SentRequest> sent = client.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, "{\n"
                               "   \"funcName\" : \"Start\",\n"
                               "   \"param\" : {\n"
                               "      \"combo\" : \"\xd7\xe9\xba\xcf\",\n"
                               "      \"mid\" : \"mid \\\"1\\\"\\\\\",\n"
                               "      \"product\" : \"\xb2\xfa\xc6\xb7\"\n"
                               "   }\n"
                               "}\n");
    EXPECT_EQ(sent[0].sourceActor, "CollectInfo_C_Product_Actor");
    EXPECT_EQ(sent[0].targetActor, "CollectInfo_S_Actor");
    EXPECT_EQ(sent[0].auxText, std::nullopt);
    EXPECT_EQ(sent[0].auxFlag, 0);
    EXPECT_EQ(sent[0].timeout, 60);
    EXPECT_EQ(sent[0].auxMode, 1);
    EXPECT_TRUE(sent[0].hadReply);

    ProxyPtr blank = CreateConnected();
    client.SetReply(kNRetOne);
    EXPECT_TRUE(blank->Start());
    EXPECT_EQ(OnlyPayload(client),
              "{\n   \"funcName\" : \"Start\",\n   \"param\" : {\n      \"combo\" : \"\",\n"
              "      \"mid\" : \"\",\n      \"product\" : \"\"\n   }\n}\n")
        << "a Start before the three keys sends empty texts";
}

TEST_F(ProxyTest, OnlyANonZeroIntegerNRetConfirmsARequest)
{
    const struct {
        const char* label;
        std::optional<std::string> reply;
        bool confirmed;
        std::u16string shown;  // the reply as the "recv Data" line shows it
        int32_t length;
    } rows[] = {
        {"nRet 1 in styled form", kNRetOne, true, Widen(kNRetOne), 18},
        {"nRet 1", std::string("{\"nRet\":1}"), true, u"{\"nRet\":1}", 10},
        {"nRet -1", std::string("{\"nRet\":-1}"), true, u"{\"nRet\":-1}", 11},
        {"nRet at the top of the 32-bit range", std::string("{\"nRet\":2147483647}"), true,
         u"{\"nRet\":2147483647}", 19},
        {"nRet 0", std::string("{\"nRet\":0}"), false, u"{\"nRet\":0}", 10},
        {"nRet the text 1", std::string("{\"nRet\":\"1\"}"), false, u"{\"nRet\":\"1\"}", 12},
        {"nRet true", std::string("{\"nRet\":true}"), false, u"{\"nRet\":true}", 13},
        {"nRet 1.5", std::string("{\"nRet\":1.5}"), false, u"{\"nRet\":1.5}", 12},
        {"nRet 1.0", std::string("{\"nRet\":1.0}"), false, u"{\"nRet\":1.0}", 12},
        {"nRet 1e0", std::string("{\"nRet\":1e0}"), false, u"{\"nRet\":1e0}", 12},
        {"nRet beyond the 32-bit range", std::string("{\"nRet\":2147483648}"), false,
         u"{\"nRet\":2147483648}", 19},
        {"nRet null", std::string("{\"nRet\":null}"), false, u"{\"nRet\":null}", 13},
        {"no nRet", std::string("{\"ret\":1}"), false, u"{\"ret\":1}", 9},
        {"an array", std::string("[1]"), false, u"[1]", 3},
        {"not JSON", std::string("nRet 1"), false, u"nRet 1", 6},
        {"empty reply", std::nullopt, false, u"", 0},
        {"text ends at its first NUL byte", std::string("{\"nRet\":1}\0{\"x", 14), true, u"{\"nRet\":1}", 14},
        {"code-page-936 bytes shown as text", std::string("{\"nRet\":1,\"m\":\"\xb2\xfa\"}"), true,
         u"{\"nRet\":1,\"m\":\"\u4ea7\"}", 19},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ProxyPtr proxy = CreateConnected();
        client.SetReply(row.reply);

        EXPECT_EQ(proxy->Start(), row.confirmed);
        std::vector<LogEvent> expected = {
            ProxyProgress(u"Start"),
            ProxyProgress(u"_send2Ablity"),
            ProxyProgress(u"_send2Ablity", u" call send by client result is 1"),
            ProxyProgress(u"_callRPC",
                          u" recv Data len: " + Widen(std::to_string(row.length)) + u" : " + row.shown),
        };
        if (row.reply == std::string("{\"nRet\":0}"))
            expected.push_back(ProxyFailure(u"_callRPC", u" call failed  0"));
        EXPECT_EQ(Lines(), expected);
    }

    ProxyPtr proxy = CreateConnected();
    client.SetReply(kNRetOne);
    client.SetSendResult(false);
    EXPECT_FALSE(proxy->Start()) << "a reply is not read when Send fails";
    EXPECT_EQ(Lines(),
              (std::vector<LogEvent>{ProxyProgress(u"Start"), ProxyProgress(u"_send2Ablity"),
                                     ProxyProgress(u"_send2Ablity", u" call send by client result is 0")}));
}

TEST_F(ProxyTest, UpdatePolicySendsThePolicyObjectWithItsInfoType)
{
    ProxyPtr proxy = CreateConnected();
    client.SetReply(std::string("{\"nRet\":0}"));

    EXPECT_TRUE(
        proxy->UpdatePolicy(u"r_mon_point_freq", "{\"open\":\"15\",\"info_type\":\"old\",\"list\":[1,2]}"))
        << "true although the ability did not confirm";
    EXPECT_EQ(Lines(),
              Concat(DeliveredLines("{\"nRet\":0}"), {ProxyFailure(u"_callRPC", u" call failed  0")}))
        << "no entry line of its own";
    EXPECT_EQ(OnlyPayload(client), "{\n"
                                   "   \"funcName\" : \"DoOtherthing\",\n"
                                   "   \"param\" : {\n"
                                   "      \"action\" : \"updatepolicy\",\n"
                                   "      \"context\" : {\n"
                                   "         \"info_type\" : \"r_mon_point_freq\",\n"
                                   "         \"list\" : [ 1, 2 ],\n"
                                   "         \"open\" : \"15\"\n"
                                   "      }\n"
                                   "   }\n"
                                   "}\n");

    client.Clear();
    EXPECT_TRUE(proxy->UpdatePolicy(u"\u6570\u636e", "null"));  // 数据
    EXPECT_EQ(OnlyPayload(client), "{\n"
                                   "   \"funcName\" : \"DoOtherthing\",\n"
                                   "   \"param\" : {\n"
                                   "      \"action\" : \"updatepolicy\",\n"
                                   "      \"context\" : {\n"
                                   "         \"info_type\" : \"\xca\xfd\xbe\xdd\"\n"
                                   "      }\n"
                                   "   }\n"
                                   "}\n")
        << "a null policy is an empty object";

    client.Clear();
    EXPECT_TRUE(proxy->UpdatePolicy(u"", "{}"));
    EXPECT_EQ(OnlyPayload(client), "{\n   \"funcName\" : \"DoOtherthing\",\n   \"param\" : {\n"
                                   "      \"action\" : \"updatepolicy\",\n      \"context\" : {\n"
                                   "         \"info_type\" : \"\"\n      }\n   }\n}\n");
}

TEST_F(ProxyTest, UpdatePolicyRefusesWhatIsNotAPolicyObject)
{
    ProxyPtr proxy = CreateConnected();
    const struct {
        const char* label;
        const char16_t* infoType;
        const char* data;
        LogEvent line;
    } rows[] = {
        {"null info type", nullptr, "{}", ProxyFailure(u"UpdatePolicy", u" param is invalid")},
        {"null data", u"t", nullptr, ProxyFailure(u"UpdatePolicy", u" param is invalid")},
        {"empty data", u"t", "", ProxyFailure(u"UpdatePolicy", u" load json failed")},
        {"data that does not parse", u"t", "{\"open\":", ProxyFailure(u"UpdatePolicy", u" load json failed")},
        {"an array", u"t", "[{\"open\":\"1\"}]",
         Written(5, u"TavCollectInfo",
                 u"[OrvCollectInfoProxy::UpdatePolicy]data is not a json obj, so return")},
        {"a string", u"t", "\"open\"",
         Written(5, u"TavCollectInfo",
                 u"[OrvCollectInfoProxy::UpdatePolicy]data is not a json obj, so return")},
        {"a number", u"t", "15",
         Written(5, u"TavCollectInfo",
                 u"[OrvCollectInfoProxy::UpdatePolicy]data is not a json obj, so return")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        EXPECT_FALSE(proxy->UpdatePolicy(row.infoType, row.data));
        EXPECT_EQ(Lines(), std::vector<LogEvent>{row.line});
    }
    EXPECT_TRUE(client.Sent().empty()) << "nothing is sent";

    ProxyPtr unconnected = CreateProxy();
    log.Clear();
    EXPECT_TRUE(unconnected->UpdatePolicy(u"t", "{}")) << "a sound policy without a client";
    EXPECT_EQ(Lines(), (std::vector<LogEvent>{ProxyProgress(u"_send2Ablity"),
                                              ProxyFailure(u"_send2Ablity", u" ipc client is null")}));
}

TEST_F(ProxyTest, CompleteProcessFileSendsThePathAndAlwaysAnswersFalse)
{
    ProxyPtr proxy = CreateConnected();
    client.SetReply(kNRetOne);
    const char16_t* path = u"C:\\data\\\u6587\u4ef6_1.dat";  // 文件

    EXPECT_FALSE(proxy->CompleteProcessFile(reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234)), path))
        << "false also when the ability confirmed";
    EXPECT_EQ(Lines(),
              Concat({ProxyProgress(u"CompleteProcessFile", u" process file " + std::u16string(path))},
                     DeliveredLines(kNRetOne)));
    EXPECT_EQ(OnlyPayload(client), "{\n"
                                   "   \"funcName\" : \"DoOtherthing\",\n"
                                   "   \"param\" : {\n"
                                   "      \"action\" : \"unrefile\",\n"
                                   "      \"context\" : {\n"
                                   "         \"file\" : \"C:\\\\data\\\\\xce\xc4\xbc\xfe_1.dat\"\n"
                                   "      }\n"
                                   "   }\n"
                                   "}\n");

    client.Clear();
    log.Clear();
    EXPECT_FALSE(proxy->CompleteProcessFile(nullptr, nullptr));
    EXPECT_EQ(Lines().front(), ProxyProgress(u"CompleteProcessFile", u" process file (null)"));
    EXPECT_EQ(OnlyPayload(client), "{\n   \"funcName\" : \"DoOtherthing\",\n   \"param\" : {\n"
                                   "      \"action\" : \"unrefile\",\n      \"context\" : {\n"
                                   "         \"file\" : \"\"\n      }\n   }\n}\n");

    ProxyPtr unconnected = CreateProxy();
    log.Clear();
    EXPECT_FALSE(unconnected->CompleteProcessFile(nullptr, u"a.dat"));
    EXPECT_EQ(Lines(), (std::vector<LogEvent>{ProxyProgress(u"CompleteProcessFile", u" process file a.dat"),
                                              ProxyProgress(u"_send2Ablity"),
                                              ProxyFailure(u"_send2Ablity", u" ipc client is null")}));
}

TEST_F(ProxyTest, IPCHandleHandsTheAnnouncementToTheNotifyCallback)
{
    ProvideClient();
    ProxyPtr proxy = CreateProxy();
    ASSERT_TRUE(
        ContextFace(proxy.get())->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&engine)));
    ASSERT_EQ(client.Registrations().size(), 1u);
    IIPCCallBack* callback = client.Registrations()[0].callback;
    RecordingFileNotify notify;
    ASSERT_TRUE(proxy->SetNotifyCallBack(&notify));

    using Notification = RecordingFileNotify::Notification;
    const struct {
        const char* label;
        const char* text;
        std::u16string path;
        std::u16string type;
    } rows[] = {
        {"path and info",
         "{\"func_data\":{\"info\":\"abc\",\"path\":\"C:\\\\d\\\\abc_1.dat\"},\"src\":\"x\"}",
         u"C:\\d\\abc_1.dat", u"abc"},
        {"code-page-936 bytes",
         "{\"func_data\":{\"info\":\"\xca\xfd\xbe\xdd\",\"path\":\"C:\\\\\xce\xc4\xbc\xfe\"}}",
         u"C:\\\u6587\u4ef6", u"\u6570\u636e"},
        {"no info", "{\"func_data\":{\"path\":\"C:\\\\a.dat\"}}", u"C:\\a.dat", u""},
        {"members that are not strings", "{\"func_data\":{\"info\":1,\"path\":[\"C:\\\\a.dat\"]}}", u"", u""},
        {"announcement at the top level", "{\"info\":\"abc\",\"path\":\"C:\\\\a.dat\"}", u"", u""},
        {"func_data not an object", "{\"func_data\":\"C:\\\\a.dat\"}", u"", u""},
        {"an array", "[{\"func_data\":{\"path\":\"C:\\\\a.dat\"}}]", u"", u""},
        {"not JSON", "C:\\a.dat", u"", u""},
        {"empty", "", u"", u""},
        {"null", nullptr, u"", u""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        log.Clear();
        const std::vector<Notification> before = notify.Notifications();
        EXPECT_EQ(callback->IPCHandle(row.text, &notify, &notify), 0);
        EXPECT_EQ(Lines(),
                  (std::vector<LogEvent>{
                      ProxyProgress(u"IPCHandle"),
                      ProxyProgress(u"IPCHandle", u" notify file " + row.path + u" and type " + row.type)}));
        std::vector<Notification> expected = before;
        expected.push_back(Notification{row.type, row.path, static_cast<int32_t>(2 * row.path.size())});
        EXPECT_EQ(notify.Notifications(), expected);
    }

    ASSERT_TRUE(proxy->SetNotifyCallBack(nullptr));
    const size_t delivered = notify.Notifications().size();
    EXPECT_EQ(callback->IPCHandle("{\"func_data\":{\"info\":\"abc\",\"path\":\"p\"}}", nullptr, nullptr), 0);
    EXPECT_EQ(notify.Notifications().size(), delivered) << "a null callback stops the notifications";
    EXPECT_EQ(notify.ReservedCalls(), 0);
    EXPECT_FALSE(callback->Reserved3(nullptr, nullptr, nullptr));
}

TEST(IPCRequest, DefaultsAndSetters)
{
    IPCRequest request;
    EXPECT_FALSE(request.sourceActor || request.targetActor || request.auxText || request.payload)
        << "every text is absent at first";
    EXPECT_EQ(request.auxFlag, 0);
    EXPECT_EQ(request.timeout, 30);
    EXPECT_EQ(request.auxMode, 1);

    request.SetPayload("first");
    const SharedText first = request.payload;
    request.SetPayload(nullptr);
    EXPECT_EQ(request.payload, first) << "a null text leaves the field";
    request.SetPayload("second");
    ASSERT_TRUE(request.payload);
    EXPECT_EQ(*request.payload, "second");
    EXPECT_EQ(*first, "first") << "the earlier text lives on with its other holders";
    EXPECT_EQ(first.use_count(), 1);

    const IPCRequest copy = request;
    EXPECT_EQ(copy.payload.get(), request.payload.get()) << "copies share the text";

    EXPECT_FALSE(request.SetTimeout(-1));
    EXPECT_EQ(request.timeout, 30);
    EXPECT_TRUE(request.SetTimeout(0));
    EXPECT_EQ(request.timeout, 0);
    EXPECT_TRUE(request.SetTimeout(60));
    EXPECT_EQ(request.timeout, 60);
}

}  // namespace
}  // namespace orv::test
