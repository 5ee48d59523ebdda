// The module as it ships: the install step has just laid out the tree (the test release_install), with
// the module stripped and signed there. It passes the module's own trust check while a copy with one
// byte changed does not, so the signature covers the shipped bytes; it loads and creates its objects;
// and it reports the project's version and the source revision it was built from, as does a shipped tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin_client.h"
#include "orv_revision.h"
#include "platform/module.h"
#include "platform/signature.h"
#include "tests/common/install_tree.h"
#include "tests/common/temp_dir.h"
#include "tests/unit/release/reported_version.h"

namespace orv::test {
namespace {

#if defined(_WIN32)
constexpr bool kDetachedSignature = false;
#else
constexpr bool kDetachedSignature = true;  // "<file>.sig" beside the module
#endif

// The installed module as the module spells paths, and as a file-system path.
const std::u16string kInstalledPath = HostPath(ORV_INSTALLED_MODULE);
const std::filesystem::path kInstalled(kInstalledPath);

TEST(InstalledModule, SignatureCoversTheShippedBytes)
{
    ASSERT_TRUE(std::filesystem::exists(kInstalled)) << kInstalled.string();
    struct Case {
        const char* name;
        bool changeOneByte;
        bool trusted;
    };
    const Case cases[] = {
        {"as installed", false, true},
        {"one byte changed", true, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path copy = dir.fs() / c.name / kInstalled.filename();
        std::filesystem::create_directories(copy.parent_path());
        std::string bytes = ReadFileBytes(kInstalled);
        ASSERT_FALSE(bytes.empty());
        if (c.changeOneByte) bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
        WriteFileBytes(copy, bytes);
        if (kDetachedSignature) {
            std::filesystem::path sig = kInstalled;
            sig += ".sig";
            std::filesystem::copy_file(sig, copy.parent_path() / sig.filename());
        }
        EXPECT_EQ(c.trusted, orv::platform::VerifyMakerSignature(copy.u16string()));
    }
}

TEST(InstalledModule, LoadsAndCreatesTheAbility)
{
    void* module = orv::platform::LoadModule(kInstalledPath);
    ASSERT_NE(module, nullptr) << kInstalled.string();
    EXPECT_NE(orv::platform::ModuleExport(module, "CreateObject"), nullptr);
    using CreateFn = bool (*)(ITgEngClient**);
    const auto create =
        reinterpret_cast<CreateFn>(orv::platform::ModuleExport(module, "CreatePluginClientObject"));
    ASSERT_NE(create, nullptr);
    ITgEngClient* client = nullptr;
    ASSERT_TRUE(create(&client));
    ASSERT_NE(client, nullptr);
    delete client;
}

TEST(InstalledModule, ReportsTheProjectVersion)
{
    const std::string version = ORV_PROJECT_VERSION;
    const std::string revision = ORV_SOURCE_REVISION;
    ASSERT_FALSE(revision.empty());
#if defined(_WIN32)
    const std::string fileVersion = ORV_PROJECT_FILE_VERSION;
    struct Case {
        const char* path;
        const char* fileType;
        std::string description;
        std::string fileName;
    };
    const std::string toolName = ORV_INSTALLED_TOOL_NAME;
    const Case cases[] = {
        {ORV_INSTALLED_MODULE, "DLL", "OrvCollectInfo collection module", "OrvCollectInfo.dll"},
        {ORV_INSTALLED_TOOL, "APP", "OrvCollectInfo data directory inspector", toolName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string internalName = c.fileName.substr(0, c.fileName.rfind('.'));
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"file version", fileVersion},      {"product version", fileVersion},
            {"file type", c.fileType},          {"CompanyName", ORV_EXPECTED_COMPANY},
            {"FileDescription", c.description}, {"FileVersion", fileVersion},
            {"InternalName", internalName},     {"LegalCopyright", ORV_EXPECTED_COPYRIGHT},
            {"OriginalFilename", c.fileName},   {"ProductName", "OrvCollectInfo"},
            {"ProductVersion", version},        {"SourceRevision", revision},
        };
        const auto reported = ReadReportedVersion(HostPath(c.path));
        ASSERT_EQ(expected.size(), reported.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i], reported[i]) << "field " << expected[i].first;
        }
    }
#else
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"OrvCollectInfoVersion", version + "+" + revision},
    };
    const auto reported = ReadReportedVersion(kInstalledPath);
    ASSERT_EQ(expected.size(), reported.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], reported[i]) << "field " << expected[i].first;
    }
#endif
}

}  // namespace
}  // namespace orv::test
