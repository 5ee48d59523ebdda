// The built module, loaded as the plug-in client host loads it, finds its entry point by the
// undecorated name.
#include <string>

#include <gtest/gtest.h>

#include "host/plugin_client.h"
#include "platform/module.h"
#include "tests/common/install_tree.h"
#include "tests/unit/ability/ability_fixture.h"

namespace orv::test {
namespace {

#if defined(_WIN32)
constexpr const char* kModuleFile = "/exports/OrvCollectInfo.dll";
#else
constexpr const char* kModuleFile = "/exports/OrvCollectInfo.so";
#endif

TEST(OrvCollectInfoModule, CreatePluginClientObjectIsExportedByItsPlainName)
{
    void* module = orv::platform::LoadModule(HostPath(std::string(ORV_BINARY_DIR) + kModuleFile));
    ASSERT_NE(module, nullptr);
    using CreateFn = bool (*)(ITgEngClient**);
    const auto create =
        reinterpret_cast<CreateFn>(orv::platform::ModuleExport(module, "CreatePluginClientObject"));
    ASSERT_NE(create, nullptr);

    ITgEngClient* client = nullptr;
    ASSERT_TRUE(create(&client));
    ASSERT_NE(client, nullptr);
    void* same = nullptr;
    EXPECT_TRUE(client->QueryInterface(Narrow(kIidTgEngClient).c_str(), &same));
    EXPECT_EQ(same, static_cast<void*>(client));
    delete client;
}

}  // namespace
}  // namespace orv::test
