// A product install tree for tests: a fresh directory that the registry's install directory points at,
// into which built test modules are copied under the product's paths.
//
//     orv::test::InstallTree tree;                       // registry "Path" = tree.dir()
//     tree.Place(orv::test::ProductModule::SafeCheck,
//                orv::test::TestModulePath("safecheck/vouch-signed/OrvSafeCheck32.dll"));
//     tree.Place(orv::test::ProductModule::LogModule, myBuiltLogModule);
//
// Place copies the module together with its "<file>.sig" (the POSIX build's signature) when there is
// one; on Windows the signature is inside the file. Every tree lives until the process ends: a module
// loaded from it is never unloaded, and a deleted file's inode could be reused by a later copy, which the
// POSIX loader would then take for the module already loaded.
#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

// A path of the build machine (ORV_TEST_MODULE_DIR, ORV_BINARY_DIR, ...) as the module spells paths:
// UTF-16; under Wine the Unix path becomes Z: with backslashes.
std::u16string HostPath(const std::string& unixPath);

// A built test module: `relative` is below ORV_TEST_MODULE_DIR, e.g. "probe/signed/probe.dll".
std::u16string TestModulePath(const std::string& relative);

enum class ProductModule {
    LogModule,  // EngLog\EngLog32.dll
    SafeCheck,  // FrameFile\OrvSafeCheck32.dll
    CollectionManager,  // RVEng\CollectInfo\CollectInfoManager.dll
};

class InstallTree {
public:
    // Makes the directory and writes it to the registry as the install directory.
    InstallTree();
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;

    // The install directory exactly as written to the registry: native separators, none at the end.
    const std::u16string& dir() const { return _dir; }
    const std::filesystem::path& fs() const { return _fs; }

    // Where the product's module lies in this tree (native separators).
    std::u16string PathOf(ProductModule module) const;
    std::filesystem::path FsPathOf(ProductModule module) const;

    // Copies a built module (and its "<file>.sig", if any) to its product path, making the directories.
    // Returns PathOf(module). A failed copy fails the current test.
    std::u16string Place(ProductModule module, const std::u16string& builtModule);

    // Writes this tree to the registry again, after something else changed the install directory.
    void Activate() const;

private:
    std::filesystem::path _fs;
    std::u16string _dir;
};

}  // namespace orv::test
