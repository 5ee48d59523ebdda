#include "tests/unit/proxy/proxy_fixture.h"

#include "engine/eng_unknown.h"
#include "exports/engine_export.h"

namespace orv::test {

ProxyPtr CreateProxy()
{
    void* out = nullptr;
    EXPECT_TRUE(CreateObject(kIidOrvCollectInfoProxy, &out));
    EXPECT_NE(out, nullptr);
    return ProxyPtr(static_cast<IOrvCollectInfoProxy*>(out));
}

IEngUnknown2* ContextFace(IOrvCollectInfoProxy* proxy)
{
    void* out = nullptr;
    EXPECT_TRUE(proxy->QueryInterface(kIidEngUnknown, &out));
    return static_cast<IEngUnknown2*>(out);
}

std::u16string ProxyLine(const std::u16string& op, const std::u16string& rest)
{
    const std::u16string name = u"OrvCollectInfoProxy::" + op;
    return u"[" + name + u"]" + name + rest;
}

LogEvent ProxyProgress(const std::u16string& op, const std::u16string& rest)
{
    return Written(2, u"TavCollectInfo", ProxyLine(op, rest));
}

LogEvent ProxyFailure(const std::u16string& op, const std::u16string& rest)
{
    return Written(5, u"TavCollectInfo", ProxyLine(op, rest));
}

std::u16string Widen(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::vector<LogEvent> DeliveredLines(const std::string& reply)
{
    return {
        ProxyProgress(u"_send2Ablity"),
        ProxyProgress(u"_send2Ablity", u" call send by client result is 1"),
        ProxyProgress(u"_callRPC",
                      u" recv Data len: " + Widen(std::to_string(reply.size())) + u" : " + Widen(reply)),
    };
}

void ProxyTest::SetUp()
{
    for (int32_t level = 0; level < 16; ++level)
        log.module().SetEnabled(level, true);
    log.Clear();
}

ProxyPtr ProxyTest::CreateConnected()
{
    ProvideClient();
    ProxyPtr proxy = CreateProxy();
    if (proxy) {
        EXPECT_TRUE(ContextFace(proxy.get())
                        ->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&engine)));
    }
    client.Clear();
    log.Clear();
    return proxy;
}

}  // namespace orv::test
