// What every proxy test needs: the log capture, proxies created through the entry point as the engine
// creates them, an engine service that hands out a recording IPC client, and the exact log lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_services.h"
#include "proxy/collect_info_proxy.h"
#include "sandbox/host_stand_ins.h"
#include "tests/common/fake_ipc.h"
#include "tests/common/log_capture.h"

namespace orv::test {

struct ProxyDeleter {
    void operator()(IOrvCollectInfoProxy* proxy) const { delete proxy; }
};
using ProxyPtr = std::unique_ptr<IOrvCollectInfoProxy, ProxyDeleter>;

// A new proxy through CreateObject with the proxy's id; null (and a failed test) if that fails.
ProxyPtr CreateProxy();
// The proxy's IEngUnknown2 face, through QueryInterface, on which the engine sets context values.
IEngUnknown2* ContextFace(IOrvCollectInfoProxy* proxy);

// The line the log module receives for a proxy operation: "[OrvCollectInfoProxy::<op>]" and the
// message, whose first "%s" is the qualified name too. `rest` follows that name.
std::u16string ProxyLine(const std::u16string& op, const std::u16string& rest = std::u16string());
// Level 0 (received as 2) and level 4 (received as 5) lines of a proxy operation.
LogEvent ProxyProgress(const std::u16string& op, const std::u16string& rest = std::u16string());
LogEvent ProxyFailure(const std::u16string& op, const std::u16string& rest = std::u16string());

// The reply "nRet" 1 as the ability writes it.
inline const std::string kNRetOne = "{\n   \"nRet\" : 1\n}\n";

// ASCII text as wide text, unit for byte.
std::u16string Widen(const std::string& ascii);
// The log lines of one request that Send delivered (result 1) and whose reply was the ASCII `reply`.
std::vector<LogEvent> DeliveredLines(const std::string& reply);

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The engine service answers the IPC client id with `client`.
    void ProvideClient() { engine.Provide(kIidIPCClient, static_cast<IIPCClient*>(&client)); }
    // CreateProxy, then "EngSerivcePointer" with `engine` (which hands out `client`); client and log are
    // cleared afterwards.
    ProxyPtr CreateConnected();

    std::vector<LogEvent> Lines() const { return log.Lines(); }

    LogCapture& log = LogCapture::Get();
    sandbox::EngineService engine;
    RecordingIpcClient client;
};

}  // namespace orv::test
