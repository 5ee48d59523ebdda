#include "tests/common/install_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <system_error>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/common/test_registry.h"

namespace orv::test {

namespace {

// Removed at process exit; see the header for why not earlier.
std::vector<std::unique_ptr<TempDir>>& LiveTrees()
{
    static std::vector<std::unique_ptr<TempDir>> trees;
    return trees;
}

std::filesystem::path RelativePathOf(ProductModule module)
{
    switch (module) {
        case ProductModule::LogModule: return std::filesystem::path("EngLog") / "EngLog32.dll";
        case ProductModule::SafeCheck: return std::filesystem::path("FrameFile") / "OrvSafeCheck32.dll";
        case ProductModule::CollectionManager:
            return std::filesystem::path("RVEng") / "CollectInfo" / "CollectInfoManager.dll";
    }
    return {};
}

}  // namespace

std::u16string HostPath(const std::string& unixPath)
{
#if defined(_WIN32)
    std::u16string path = u"Z:" + std::filesystem::u8path(unixPath).u16string();
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    return path;
#else
    return std::filesystem::u8path(unixPath).u16string();
#endif
}

std::u16string TestModulePath(const std::string& relative)
{
    return HostPath(std::string(ORV_TEST_MODULE_DIR) + "/" + relative);
}

InstallTree::InstallTree()
{
    LiveTrees().push_back(std::make_unique<TempDir>());
    _fs = LiveTrees().back()->fs();
    _dir = _fs.u16string();
    Activate();
}

std::filesystem::path InstallTree::FsPathOf(ProductModule module) const
{
    return _fs / RelativePathOf(module);
}

std::u16string InstallTree::PathOf(ProductModule module) const
{
    return FsPathOf(module).u16string();
}

std::u16string InstallTree::Place(ProductModule module, const std::u16string& builtModule)
{
    const std::filesystem::path from(builtModule);
    const std::filesystem::path to = FsPathOf(module);
    std::error_code ec;
    std::filesystem::create_directories(to.parent_path(), ec);
    EXPECT_FALSE(ec) << "cannot make " << to.parent_path().string() << ": " << ec.message();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "cannot copy " << from.string() << " to " << to.string() << ": " << ec.message();

    std::filesystem::path fromSig = from;
    fromSig += ".sig";
    std::filesystem::path toSig = to;
    toSig += ".sig";
    std::filesystem::remove(toSig, ec);
    if (std::filesystem::exists(fromSig, ec)) {
        std::filesystem::copy_file(fromSig, toSig, std::filesystem::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << "cannot copy " << fromSig.string() << ": " << ec.message();
    }
    return to.u16string();
}

void InstallTree::Activate() const
{
    SetInstallDirValue(_dir);
}

}  // namespace orv::test
