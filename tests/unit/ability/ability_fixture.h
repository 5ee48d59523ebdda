// What every ability test needs: the log capture, a fresh install tree per test, the test collection
// manager placed in it, and abilities created through the entry point as the plug-in client host does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/output_data.h"
#include "exports/plugin_client_export.h"
#include "tests/common/fake_plugin_host.h"
#include "tests/common/install_tree.h"
#include "tests/common/log_capture.h"

namespace orv::test {

// The test collection manager module loaded from where the ability loads it (the same module), and
// its recorder reached through the module's test exports.
class ManagerModule {
public:
    // Fails the current test when the module or one of its exports is missing.
    explicit ManagerModule(const std::u16string& path);

    // One line per call the manager received, each ending in a newline.
    std::string Journal() const;
    void SetLeaveNull(bool leaveNull) const;
    // The callback of the latest StartCollect; null before one.
    ISendCallback* Callback() const;
    // SendInfo on a thread of the manager's; false when the manager has no callback.
    bool Deliver(const char16_t* typeName, const std::string& data, int32_t* result) const;

private:
    void (*_setLeaveNull)(int32_t) = nullptr;
    int32_t (*_journal)(char*, int32_t) = nullptr;
    ISendCallback* (*_callback)() = nullptr;
    bool (*_deliver)(const char16_t*, const uint8_t*, int32_t, int32_t*) = nullptr;
};

std::u16string ManagerModulePath();  // signed
std::u16string UnsignedManagerModulePath();  // without a signature

struct AbilityDeleter {
    void operator()(ITgEngClient* client) const { delete client; }
};
using AbilityPtr = std::unique_ptr<ITgEngClient, AbilityDeleter>;

// The narrow form of an interface identifier, as the host passes it.
std::string Narrow(const char16_t* ascii);

// The reply "nRet" 1 in styled form: 18 bytes.
inline const std::string kReplyOne = "{\n   \"nRet\" : 1\n}\n";

// The content of an output buffer.
std::string Content(COutputData& buffer);

class AbilityTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A new ability through CreatePluginClientObject.
    AbilityPtr Create();
    // Places the signed test manager in the tree and returns access to it.
    ManagerModule PlaceManager();
    // A created ability with the manager loaded (Init true) and the host handed over; the log is
    // cleared afterwards. Place the manager first.
    AbilityPtr CreateReady();
    // The request callback the ability registered with `services`' notify sender.
    IAbilityInfo* Callback() const { return services.notifySender.Registered(); }

    // Lines of the log module since the last Clear, without the level queries.
    std::vector<LogEvent> Lines() const { return log.Lines(); }

    LogCapture& log = LogCapture::Get();
    InstallTree tree;
    FakeHostServices services;
};

// A progress line (level 0, received as 2) or failure line (level 4, received as 5) of this module.
LogEvent Progress(const std::u16string& line);
LogEvent Failure(const std::u16string& line);

}  // namespace orv::test
