// The proxy as an engine object: the entry point, its faces and their shared count, the object-model
// answers, context values and the opening of the IPC channel.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/eng_unknown.h"
#include "exports/engine_export.h"
#include "platform/callconv.h"
#include "platform/module.h"
#include "tests/common/install_tree.h"
#include "tests/unit/proxy/proxy_fixture.h"

namespace orv::test {
namespace {

void* const kUntouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5a5a5a5a));

#if defined(_WIN32)
constexpr const char* kModuleFile = "/exports/OrvCollectInfo.dll";
#else
constexpr const char* kModuleFile = "/exports/OrvCollectInfo.so";
#endif

TEST_F(ProxyTest, CreateObjectHandsOutTheFaceItsIdNames)
{
    void* primary = nullptr;
    ASSERT_TRUE(CreateObject(u"5232F597-3E12-461f-8054-1ACDB2ABA98D", &primary));
    ASSERT_NE(primary, nullptr);
    ProxyPtr proxy(static_cast<IOrvCollectInfoProxy*>(primary));
    void* again = nullptr;
    ASSERT_TRUE(proxy->QueryInterface(kIidOrvCollectInfoProxy, &again));
    EXPECT_EQ(again, primary) << "the proxy id yields the primary face";

    void* unknown = nullptr;
    ASSERT_TRUE(CreateObject(u"AA981B9E-8F33-44aa-8A9C-72AB28F2FEF9", &unknown));
    ASSERT_NE(unknown, nullptr);
    auto* unknown2 = static_cast<IEngUnknown2*>(unknown);
    void* itsPrimary = nullptr;
    ASSERT_TRUE(unknown2->QueryInterface(kIidOrvCollectInfoProxy, &itsPrimary));
    EXPECT_NE(itsPrimary, unknown) << "the IEngUnknown id yields the other face of a proxy";
    EXPECT_EQ(unknown2->GetInterfaceId(), std::u16string(kIidOrvCollectInfoProxy));
    EXPECT_EQ(unknown2->AddRef(), 1) << "CreateObject takes no reference";
    delete unknown2;

    const struct {
        const char* label;
        const char16_t* iid;
        bool nullOut;
    } refused[] = {
        {"proxy id with its lower-case letters in upper case", u"5232F597-3E12-461F-8054-1ACDB2ABA98D",
         false},
        {"IEngUnknown id with its lower-case letters in upper case", u"AA981B9E-8F33-44AA-8A9C-72AB28F2FEF9",
         false},
        {"proxy id all in lower case", u"5232f597-3e12-461f-8054-1acdb2aba98d", false},
        {"proxy id in braces", u"{5232F597-3E12-461f-8054-1ACDB2ABA98D}", false},
        {"IEngUnknown id in braces", u"{AA981B9E-8F33-44aa-8A9C-72AB28F2FEF9}", false},
        {"proxy id with a leading blank", u" 5232F597-3E12-461f-8054-1ACDB2ABA98D", false},
        {"proxy id with a trailing blank", u"5232F597-3E12-461f-8054-1ACDB2ABA98D ", false},
        {"the IPC client's id", kIidIPCClient, false},
        {"empty id", u"", false},
        {"null id", nullptr, false},
        {"null out", kIidOrvCollectInfoProxy, true},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.label);
        void* out = kUntouched;
        EXPECT_FALSE(CreateObject(row.iid, row.nullOut ? nullptr : &out));
        EXPECT_EQ(out, kUntouched) << "the out-parameter stays as it was";
    }
    EXPECT_TRUE(Lines().empty()) << "creation writes no log line";
}

TEST_F(ProxyTest, CreateObjectIsExportedByItsPlainName)
{
    void* module = orv::platform::LoadModule(HostPath(std::string(ORV_BINARY_DIR) + kModuleFile));
    ASSERT_NE(module, nullptr);
    using CreateFn = bool(ORV_WINAPI*)(const char16_t*, void**);
    const auto create = reinterpret_cast<CreateFn>(orv::platform::ModuleExport(module, "CreateObject"));
    ASSERT_NE(create, nullptr);
#if defined(_WIN32)
    EXPECT_EQ(orv::platform::ModuleExport(module, "CreateObject@8"), nullptr)
        << "only the plain name is exported";
#endif

    void* out = nullptr;
    ASSERT_TRUE(create(kIidOrvCollectInfoProxy, &out));
    ASSERT_NE(out, nullptr);
    auto* proxy = static_cast<IOrvCollectInfoProxy*>(out);
    EXPECT_EQ(proxy->GetInterfaceId(), std::u16string(kIidOrvCollectInfoProxy));
    delete proxy;
}

TEST_F(ProxyTest, AllFacesShareOneCountWithoutLowerBoundOrReleaseNotice)
{
    ProxyPtr proxy = CreateConnected();
    IEngUnknown2* context = ContextFace(proxy.get());

    EXPECT_EQ(proxy->AddRef(), 1);
    EXPECT_EQ(context->AddRef(), 2);
    EXPECT_EQ(proxy->Release(), 1);
    EXPECT_EQ(context->Release(), 0);
    EXPECT_TRUE(engine.Releases().empty())
        << "the proxy keeps the engine service out of its object-model part";
    int32_t version = 0;
    EXPECT_TRUE(proxy->GetVersion(&version)) << "a count of 0 destroys nothing";

    EXPECT_EQ(context->Release(), -1);
    EXPECT_EQ(proxy->Release(), -2);
    EXPECT_EQ(proxy->AddRef(), -1);
    EXPECT_TRUE(engine.Releases().empty());

    ProxyPtr fresh = CreateProxy();
    EXPECT_EQ(fresh->Release(), -1) << "a Release on a fresh proxy";
}

TEST_F(ProxyTest, EveryFaceAnswersTheObjectModelAsTheProxy)
{
    ProxyPtr proxy = CreateConnected();
    IEngUnknown2* context = ContextFace(proxy.get());
    ASSERT_EQ(client.Registrations().size(), 0u) << "cleared by CreateConnected";

    IEngUnknown* faces[] = {proxy.get(), context};
    const char* names[] = {"IOrvCollectInfoProxy face", "IEngUnknown2 face"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        IEngUnknown* face = faces[i];
        EXPECT_EQ(face->GetInterfaceId(), std::u16string(kIidOrvCollectInfoProxy));
        int32_t version = 7;
        EXPECT_FALSE(face->GetVersion(nullptr));
        EXPECT_TRUE(face->GetVersion(&version));
        EXPECT_EQ(version, 1);
        EXPECT_TRUE(face->Init());
        EXPECT_TRUE(face->Uninit());

        void* out = nullptr;
        EXPECT_TRUE(face->QueryInterface(kIidOrvCollectInfoProxy, &out));
        EXPECT_EQ(out, static_cast<void*>(proxy.get()));
        EXPECT_TRUE(face->QueryInterface(kIidEngUnknown, &out));
        EXPECT_EQ(out, static_cast<void*>(context));
        out = kUntouched;
        EXPECT_FALSE(face->QueryInterface(kIidIPCClient, &out)) << "no other id is answered";
        EXPECT_FALSE(face->QueryInterface(u"5232F597-3E12-461F-8054-1ACDB2ABA98D", &out));
        EXPECT_FALSE(face->QueryInterface(nullptr, &out));
        EXPECT_EQ(out, kUntouched);
        EXPECT_FALSE(face->QueryInterface(kIidOrvCollectInfoProxy, nullptr));
    }
    EXPECT_EQ(proxy->AddRef(), 1) << "no query touched the count";

    int dummy = 0;
    EXPECT_EQ(context->Reserved9(&dummy), 1);
    EXPECT_EQ(context->Reserved10(&dummy), 1);
    EXPECT_TRUE(context->Reserved12(&dummy, &dummy, &dummy));
    EXPECT_FALSE(context->Reserved13(&dummy, &dummy));
    EXPECT_TRUE(proxy->SetNotifyCallBack(nullptr));
    EXPECT_TRUE(Lines().empty()) << "none of these writes a log line";
}

TEST_F(ProxyTest, DestroyingThroughAnyFaceFreesTheWholeObject)
{
    ProvideClient();
    for (int face = 0; face < 3; ++face) {
        SCOPED_TRACE(face == 0 ? "IOrvCollectInfoProxy" : face == 1 ? "IEngUnknown2" : "IIPCCallBack");
        client.Clear();
        ProxyPtr proxy = CreateProxy();
        IEngUnknown2* context = ContextFace(proxy.get());
        ASSERT_TRUE(context->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&engine)));
        ASSERT_EQ(client.Registrations().size(), 1u);
        IIPCCallBack* callback = client.Registrations()[0].callback;
        ASSERT_NE(callback, nullptr);
        EXPECT_NE(static_cast<void*>(callback), static_cast<void*>(proxy.get()));
        EXPECT_NE(static_cast<void*>(callback), static_cast<void*>(context));

        // The sanitizer build reports a partial free or a leak of the rest.
        IOrvCollectInfoProxy* primary = proxy.release();
        if (face == 0)
            delete primary;
        else if (face == 1)
            delete context;
        else
            delete callback;
        EXPECT_EQ(client.Calls(),
                  (std::vector<std::string>{"Init", "RegisterCallBack CollectInfo_C_Product_Actor"}))
            << "destruction sends nothing and unregisters nothing";
    }
}

TEST_F(ProxyTest, SetEngContextTakesTheFourKeysExactly)
{
    ProxyPtr proxy = CreateConnected();
    IEngUnknown2* context = ContextFace(proxy.get());
    client.SetReply(kNRetOne);

    EXPECT_FALSE(context->SetEngContext(nullptr, const_cast<char16_t*>(u"x")));
    EXPECT_FALSE(context->SetEngContext(u"set_product", nullptr));
    EXPECT_TRUE(Lines().empty()) << "a null key or value is refused before the log line";

    const struct {
        const char16_t* key;
        const char16_t* value;
        bool result;
    } rows[] = {
        {u"set_product", u"first", true},  {u"set_product", u"P", true},
        {u"SET_PRODUCT", u"upper", false}, {u"set_combo", u"C", true},
        {u"Set_Combo", u"mixed", false},   {u"set_mid", u"M", true},
        {u"set_mid ", u"blank", false},    {u"engserivcepointer", u"lower", false},
        {u"", u"empty key", false},
    };
    std::vector<LogEvent> expected;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key, row.key + std::u16string(row.key).size()));
        EXPECT_EQ(context->SetEngContext(row.key, const_cast<char16_t*>(row.value)), row.result);
        expected.push_back(ProxyProgress(u"SetEngContext", u" key is " + std::u16string(row.key)));
    }
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(engine.Queries().size(), 1u) << "only the exact key looks the IPC client up";

    EXPECT_TRUE(proxy->Start());
    ASSERT_EQ(client.Sent().size(), 1u);
    EXPECT_EQ(client.Sent()[0].payload, "{\n   \"funcName\" : \"Start\",\n   \"param\" : {\n      \"combo\" "
                                        ": \"C\",\n      \"mid\" : \"M\",\n"
                                        "      \"product\" : \"P\"\n   }\n}\n")
        << "the last value of each exact key is sent";
}

TEST_F(ProxyTest, EngServiceOpensTheChannelOnEveryCall)
{
    ProxyPtr proxy = CreateProxy();
    IEngUnknown2* context = ContextFace(proxy.get());
    const auto key = u"EngSerivcePointer";
    const std::vector<LogEvent> entry = {ProxyProgress(u"SetEngContext", u" key is EngSerivcePointer"),
                                         ProxyFailure(u"_createIPC")};

    // The service does not know the id and leaves the out-parameter as it was: no client.
    EXPECT_TRUE(context->SetEngContext(key, static_cast<IEngService*>(&engine)));
    std::vector<LogEvent> expected = entry;
    expected.push_back(ProxyFailure(u"_createIPC", u" get ipc client failed "));
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(engine.Queries(), std::vector<std::u16string>{u"3BFA3559-532E-4629-B3A4-D56AADF8177C"});
    log.Clear();
    EXPECT_FALSE(proxy->Start());
    EXPECT_EQ(Lines(), (std::vector<LogEvent>{ProxyProgress(u"Start"), ProxyProgress(u"_send2Ablity"),
                                              ProxyFailure(u"_send2Ablity", u" ipc client is null")}));

    // Found: Init, then the callback face registered for the proxy's actor with the primary face.
    ProvideClient();
    log.Clear();
    EXPECT_TRUE(context->SetEngContext(key, static_cast<IEngService*>(&engine)));
    EXPECT_EQ(Lines(), entry);
    EXPECT_EQ(client.Calls(),
              (std::vector<std::string>{"Init", "RegisterCallBack CollectInfo_C_Product_Actor"}));
    ASSERT_EQ(client.Registrations().size(), 1u);
    IIPCCallBack* callback = client.Registrations()[0].callback;
    EXPECT_NE(callback, nullptr);
    EXPECT_EQ(client.Registrations()[0].context, static_cast<void*>(proxy.get()));

    // A second service whose lookup writes nothing keeps the first client, registered once more.
    sandbox::EngineService silent;
    silent.SetAnswer(kIidIPCClient, sandbox::EngineService::Answer{nullptr, false, false});
    log.Clear();
    EXPECT_TRUE(context->SetEngContext(key, static_cast<IEngService*>(&silent)));
    EXPECT_EQ(Lines(), entry);
    EXPECT_EQ(client.Calls(),
              (std::vector<std::string>{"Init", "RegisterCallBack CollectInfo_C_Product_Actor", "Init",
                                        "RegisterCallBack CollectInfo_C_Product_Actor"}));
    ASSERT_EQ(client.Registrations().size(), 2u);
    EXPECT_EQ(client.Registrations()[1].callback, callback);
    client.SetReply(kNRetOne);
    EXPECT_TRUE(proxy->Start()) << "the kept client carries the request";
    EXPECT_EQ(client.Sent().size(), 1u);

    // A service that writes null closes the channel for requests; the old client hears nothing more.
    sandbox::EngineService nulling;
    nulling.SetAnswer(kIidIPCClient, sandbox::EngineService::Answer{nullptr, true, true});
    client.Clear();
    log.Clear();
    EXPECT_TRUE(context->SetEngContext(key, static_cast<IEngService*>(&nulling)));
    expected = entry;
    expected.push_back(ProxyFailure(u"_createIPC", u" get ipc client failed "));
    EXPECT_EQ(Lines(), expected);
    EXPECT_FALSE(proxy->Start());
    EXPECT_TRUE(proxy->Stop());
    EXPECT_EQ(client.Calls(), std::vector<std::string>{}) << "neither unregistered nor released";
    EXPECT_TRUE(engine.Releases().empty());
    EXPECT_EQ(engine.ReservedCalls() + silent.ReservedCalls() + nulling.ReservedCalls(), 0);
}

TEST_F(ProxyTest, StopUnregistersTheActorAndKeepsTheClient)
{
    {
        ProxyPtr proxy = CreateProxy();
        EXPECT_TRUE(proxy->Stop()) << "without a client";
        EXPECT_EQ(Lines(), (std::vector<LogEvent>{ProxyProgress(u"Stop"), ProxyProgress(u"_send2Ablity"),
                                                  ProxyFailure(u"_send2Ablity", u" ipc client is null")}))
            << "no UnRegisterCallBack line without a client";
    }

    ProxyPtr proxy = CreateConnected();
    EXPECT_TRUE(proxy->Stop()) << "the empty reply of a Stop counts as unsuccessful and is ignored";
    std::vector<LogEvent> expected = {ProxyProgress(u"Stop")};
    for (const LogEvent& line : DeliveredLines(""))
        expected.push_back(line);
    expected.push_back(ProxyProgress(u"Stop", u" call UnRegisterCallBack "));
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(client.Calls(),
              (std::vector<std::string>{"Send", "UnRegisterCallBack CollectInfo_C_Product_Actor"}));
    ASSERT_EQ(client.Sent().size(), 1u);
    EXPECT_EQ(client.Sent()[0].payload, "{\n   \"funcName\" : \"Stop\"\n}\n");

    // A failed send still unregisters; the client stays for later requests.
    client.Clear();
    client.SetSendResult(false);
    EXPECT_TRUE(proxy->Stop());
    EXPECT_EQ(client.Calls(),
              (std::vector<std::string>{"Send", "UnRegisterCallBack CollectInfo_C_Product_Actor"}));
    client.SetSendResult(true);
    client.SetReply(kNRetOne);
    EXPECT_TRUE(proxy->Start());
}

}  // namespace
}  // namespace orv::test
