#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/callconv.h"
#include "platform/module.h"
#include "platform/process.h"
#include "support/install.h"
#include "support/module_loader.h"
#include "tests/common/install_tree.h"
#include "tests/common/temp_dir.h"

namespace {

using orv::test::InstallTree;
using orv::test::ProductModule;
using orv::test::TestModulePath;

#if defined(_WIN32)
constexpr bool kDetachedSignatures = false;
#else
constexpr bool kDetachedSignatures = true;  // "<file>.sig" beside the module
#endif

using ProbeEntry = int32_t(ORV_WINAPI*)();

// How a module's file is signed. The Sig* kinds exist only where the signature is a separate file.
enum class Signing { Signed, Unsigned, Tampered, Foreign, SigTruncated, SigOversized, SigEmpty };

bool NeedsDetachedSignatures(Signing s)
{
    return s == Signing::SigTruncated || s == Signing::SigOversized || s == Signing::SigEmpty;
}

const char* BuiltKind(Signing s)
{
    switch (s) {
        case Signing::Unsigned: return "unsigned";
        case Signing::Tampered: return "tampered";
        case Signing::Foreign: return "foreign";
        default: return "signed";
    }
}

// Applies the Sig* kinds to the copy at `path` (a signed module with its "<file>.sig").
void SpoilSignature(const std::filesystem::path& path, Signing s)
{
    std::filesystem::path sig = path;
    sig += ".sig";
    std::string bytes = orv::test::ReadFileBytes(sig);
    ASSERT_EQ(64u, bytes.size()) << sig.string();
    if (s == Signing::SigTruncated) bytes.pop_back();
    if (s == Signing::SigOversized) bytes.push_back('\0');
    if (s == Signing::SigEmpty) bytes.clear();
    orv::test::WriteFileBytes(sig, bytes);
}

// Returns the path of the copy.
std::u16string PlaceModule(InstallTree& tree, ProductModule where, const std::string& builtDir,
                           const std::string& file, Signing s)
{
    std::u16string placed = tree.Place(where, TestModulePath(builtDir + BuiltKind(s) + "/" + file));
    if (NeedsDetachedSignatures(s)) SpoilSignature(tree.FsPathOf(where), s);
    return placed;
}

// The safe-check module of a row: absent, or one of the built kinds, possibly loaded by the test itself
// beforehand (as a host that loaded it would have).
enum class Vouching { Vouches, Refuses, ProcessExportOnly };
struct SafeCheck {
    bool present;
    Vouching vouching;
    Signing signing;
    bool preloaded;
};
constexpr SafeCheck kAbsent{false, Vouching::Vouches, Signing::Signed, false};
constexpr SafeCheck Present(Vouching v, Signing s = Signing::Signed)
{
    return {true, v, s, false};
}
constexpr SafeCheck Preloaded(Signing s)
{
    return {true, Vouching::Vouches, s, true};
}

void PlaceSafeCheck(InstallTree& tree, const SafeCheck& sc)
{
    if (!sc.present) return;
    std::string dir = sc.vouching == Vouching::Refuses             ? "safecheck/refuse-"
                      : sc.vouching == Vouching::ProcessExportOnly ? "safecheck/processonly-"
                                                                   : "safecheck/vouch-";
    PlaceModule(tree, ProductModule::SafeCheck, dir, "OrvSafeCheck32.dll", sc.signing);
    if (sc.preloaded) {
        ASSERT_NE(nullptr, orv::platform::LoadModule(tree.PathOf(ProductModule::SafeCheck)));
    }
}

enum class Rule {
    LogModule,  // CModuleLoader::Load on the EngLog directory's EngLog32.dll
    Manager,  // CModuleLoader::LoadAndGetProc on the collection manager path
    SafeCheckCall,  // SafeCheckProcess itself, on the row's safe-check module
};

struct Case {
    const char* name;
    Rule rule;
    SafeCheck safeCheck;
    Signing module;  // the module under the rule (LogModule, Manager); unused for SafeCheckCall
    bool moduleMissing;  // no file at the module's path
    bool expected;  // loaded (LogModule, Manager) or vouched (SafeCheckCall)
    bool selector = true;
    bool otherProcess = false;
};

void RunCase(const Case& c)
{
    InstallTree tree;
    PlaceSafeCheck(tree, c.safeCheck);
    const uint32_t pid = orv::platform::CurrentProcessId() + (c.otherProcess ? 1 : 0);

    if (c.rule == Rule::SafeCheckCall) {
        const bool signedOrLoaded = c.safeCheck.signing == Signing::Signed || c.safeCheck.preloaded;
        EXPECT_EQ(c.expected, SafeCheckProcess(pid, c.selector));
        // A refused file must not have been loaded; an accepted one stays loaded whatever it answered.
        const void* loaded = orv::platform::FindLoadedModule(tree.PathOf(ProductModule::SafeCheck));
        EXPECT_EQ(c.safeCheck.present && signedOrLoaded, loaded != nullptr) << "safe-check module loaded";
        return;
    }

    const ProductModule where =
        c.rule == Rule::LogModule ? ProductModule::LogModule : ProductModule::CollectionManager;
    if (!c.moduleMissing) PlaceModule(tree, where, "probe/", "probe.dll", c.module);

    CModuleLoader loader;
    ProbeEntry probe = nullptr;
    if (c.rule == Rule::LogModule) {
        // The logger's path: forward slashes throughout.
        const bool loaded = loader.Load(GetEngLogDir() + u"/EngLog32.dll");
        EXPECT_EQ(c.expected, loaded) << "Load";
        if (loaded) probe = reinterpret_cast<ProbeEntry>(loader.GetProc("ProbeValue"));
    } else {
        probe = reinterpret_cast<ProbeEntry>(loader.LoadAndGetProc(GetCollectionManagerPath(), "ProbeValue"));
        EXPECT_EQ(c.expected, probe != nullptr) << "LoadAndGetProc";
    }
    if (c.expected) {
        EXPECT_NE(nullptr, loader.handle());
        ASSERT_NE(nullptr, probe);
        EXPECT_EQ(42, probe());
    } else {
        EXPECT_EQ(nullptr, loader.handle());
        EXPECT_EQ(nullptr, orv::platform::FindLoadedModule(tree.PathOf(where)))
            << "refused module was loaded";
    }
}

}  // namespace

TEST(Trust, RuleTable)
{
    using S = Signing;
    using V = Vouching;
    const Case cases[] = {
        // Log module: exists, and (safe-check vouches for this process, or the file is signed).
        {"log: signed, no safe-check", Rule::LogModule, kAbsent, S::Signed, false, true},
        {"log: unsigned, no safe-check", Rule::LogModule, kAbsent, S::Unsigned, false, false},
        {"log: tampered, no safe-check", Rule::LogModule, kAbsent, S::Tampered, false, false},
        {"log: foreign, no safe-check", Rule::LogModule, kAbsent, S::Foreign, false, false},
        {"log: signature truncated, no safe-check", Rule::LogModule, kAbsent, S::SigTruncated, false, false},
        {"log: signature oversized, no safe-check", Rule::LogModule, kAbsent, S::SigOversized, false, false},
        {"log: signature empty, no safe-check", Rule::LogModule, kAbsent, S::SigEmpty, false, false},
        {"log: missing, vouching safe-check", Rule::LogModule, Present(V::Vouches), S::Signed, true, false},
        {"log: signed, vouching safe-check", Rule::LogModule, Present(V::Vouches), S::Signed, false, true},
        {"log: unsigned, vouching safe-check", Rule::LogModule, Present(V::Vouches), S::Unsigned, false,
         true},
        {"log: tampered, vouching safe-check", Rule::LogModule, Present(V::Vouches), S::Tampered, false,
         true},
        {"log: foreign, vouching safe-check", Rule::LogModule, Present(V::Vouches), S::Foreign, false, true},
        {"log: signature truncated, vouching safe-check", Rule::LogModule, Present(V::Vouches),
         S::SigTruncated, false, true},
        {"log: signed, refusing safe-check", Rule::LogModule, Present(V::Refuses), S::Signed, false, true},
        {"log: unsigned, refusing safe-check", Rule::LogModule, Present(V::Refuses), S::Unsigned, false,
         false},
        {"log: unsigned, safe-check without EngSafeCheck", Rule::LogModule, Present(V::ProcessExportOnly),
         S::Unsigned, false, false},
        {"log: unsigned, unsigned vouching safe-check", Rule::LogModule, Present(V::Vouches, S::Unsigned),
         S::Unsigned, false, false},
        {"log: unsigned, tampered vouching safe-check", Rule::LogModule, Present(V::Vouches, S::Tampered),
         S::Unsigned, false, false},
        {"log: unsigned, foreign vouching safe-check", Rule::LogModule, Present(V::Vouches, S::Foreign),
         S::Unsigned, false, false},
        {"log: unsigned, vouching safe-check with truncated signature", Rule::LogModule,
         Present(V::Vouches, S::SigTruncated), S::Unsigned, false, false},
        {"log: unsigned, unsigned vouching safe-check already loaded", Rule::LogModule,
         Preloaded(S::Unsigned), S::Unsigned, false, true},

        // Collection manager: exists, and the file is signed; the safe-check module is never asked.
        {"manager: signed, no safe-check", Rule::Manager, kAbsent, S::Signed, false, true},
        {"manager: signed, vouching safe-check", Rule::Manager, Present(V::Vouches), S::Signed, false, true},
        {"manager: missing", Rule::Manager, kAbsent, S::Signed, true, false},
        {"manager: unsigned, no safe-check", Rule::Manager, kAbsent, S::Unsigned, false, false},
        {"manager: unsigned, vouching safe-check", Rule::Manager, Present(V::Vouches), S::Unsigned, false,
         false},
        {"manager: unsigned, vouching safe-check already loaded", Rule::Manager, Preloaded(S::Unsigned),
         S::Unsigned, false, false},
        {"manager: tampered, vouching safe-check", Rule::Manager, Present(V::Vouches), S::Tampered, false,
         false},
        {"manager: foreign, vouching safe-check", Rule::Manager, Present(V::Vouches), S::Foreign, false,
         false},
        {"manager: signature truncated", Rule::Manager, Present(V::Vouches), S::SigTruncated, false, false},
        {"manager: signature oversized", Rule::Manager, Present(V::Vouches), S::SigOversized, false, false},
        {"manager: signature empty", Rule::Manager, Present(V::Vouches), S::SigEmpty, false, false},

        // Safe-check module: exists, and (already loaded, or the file is signed); then its answer counts.
        {"safe-check: signed, vouching", Rule::SafeCheckCall, Present(V::Vouches), S::Signed, false, true},
        {"safe-check: signed, vouching, EngProcessSafeCheck", Rule::SafeCheckCall, Present(V::Vouches),
         S::Signed, false, true, false},
        {"safe-check: signed, vouching, another process", Rule::SafeCheckCall, Present(V::Vouches), S::Signed,
         false, false, true, true},
        {"safe-check: signed, refusing", Rule::SafeCheckCall, Present(V::Refuses), S::Signed, false, false},
        {"safe-check: signed, refusing, EngProcessSafeCheck", Rule::SafeCheckCall, Present(V::Refuses),
         S::Signed, false, false, false},
        {"safe-check: EngSafeCheck missing", Rule::SafeCheckCall, Present(V::ProcessExportOnly), S::Signed,
         false, false},
        {"safe-check: EngSafeCheck missing, EngProcessSafeCheck", Rule::SafeCheckCall,
         Present(V::ProcessExportOnly), S::Signed, false, true, false},
        {"safe-check: absent", Rule::SafeCheckCall, kAbsent, S::Signed, false, false},
        {"safe-check: unsigned", Rule::SafeCheckCall, Present(V::Vouches, S::Unsigned), S::Signed, false,
         false},
        {"safe-check: tampered", Rule::SafeCheckCall, Present(V::Vouches, S::Tampered), S::Signed, false,
         false},
        {"safe-check: foreign", Rule::SafeCheckCall, Present(V::Vouches, S::Foreign), S::Signed, false,
         false},
        {"safe-check: signature truncated", Rule::SafeCheckCall, Present(V::Vouches, S::SigTruncated),
         S::Signed, false, false},
        {"safe-check: signature oversized", Rule::SafeCheckCall, Present(V::Vouches, S::SigOversized),
         S::Signed, false, false},
        {"safe-check: unsigned, already loaded", Rule::SafeCheckCall, Preloaded(S::Unsigned), S::Signed,
         false, true},
        {"safe-check: tampered, already loaded", Rule::SafeCheckCall, Preloaded(S::Tampered), S::Signed,
         false, true},
    };
    for (const Case& c : cases) {
        const bool needsDetached =
            NeedsDetachedSignatures(c.module) || NeedsDetachedSignatures(c.safeCheck.signing);
        if (needsDetached && !kDetachedSignatures) continue;  // the signature is inside the file there
        SCOPED_TRACE(c.name);
        RunCase(c);
    }
}

TEST(Trust, FailedLoadKeepsTheHandle)
{
    InstallTree tree;
    PlaceModule(tree, ProductModule::LogModule, "probe/", "probe.dll", Signing::Signed);
    CModuleLoader loader;
    ASSERT_TRUE(loader.Load(tree.PathOf(ProductModule::LogModule)));
    void* const handle = loader.handle();
    ASSERT_NE(nullptr, handle);

    InstallTree other;
    PlaceModule(other, ProductModule::LogModule, "probe/", "probe.dll", Signing::Unsigned);
    EXPECT_FALSE(loader.Load(other.PathOf(ProductModule::LogModule))) << "unsigned, nobody vouches";
    EXPECT_EQ(handle, loader.handle());
    EXPECT_FALSE(loader.Load(other.PathOf(ProductModule::CollectionManager))) << "missing file";
    EXPECT_EQ(handle, loader.handle());

    // Vouched for, but not a module: the system refuses it.
    PlaceSafeCheck(other, Present(Vouching::Vouches));
    std::filesystem::create_directories(other.FsPathOf(ProductModule::CollectionManager).parent_path());
    orv::test::WriteFileBytes(other.FsPathOf(ProductModule::CollectionManager), "not a module\n");
    EXPECT_FALSE(loader.Load(other.PathOf(ProductModule::CollectionManager))) << "not a module";
    EXPECT_EQ(handle, loader.handle());
    EXPECT_NE(nullptr, loader.GetProc("ProbeValue"));
}

TEST(Trust, GetProc)
{
    InstallTree tree;
    CModuleLoader loader;
    EXPECT_EQ(nullptr, loader.GetProc("ProbeValue")) << "no module";

    PlaceModule(tree, ProductModule::CollectionManager, "probe/", "probe.dll", Signing::Signed);
    EXPECT_EQ(nullptr, loader.LoadAndGetProc(GetCollectionManagerPath(), "NoSuchExport"));
    EXPECT_NE(nullptr, loader.handle()) << "the module stays loaded without the export";
    EXPECT_NE(nullptr, loader.GetProc("ProbeValue"));
    EXPECT_EQ(nullptr, loader.GetProc("NoSuchExport"));
    EXPECT_EQ(nullptr, loader.GetProc(""));
    EXPECT_EQ(nullptr, loader.GetProc(nullptr));
}

TEST(Trust, SafeCheckFollowsTheRegistryOnEveryCall)
{
    const uint32_t pid = orv::platform::CurrentProcessId();
    InstallTree vouching;
    PlaceSafeCheck(vouching, Present(Vouching::Vouches));
    InstallTree refusing;
    PlaceSafeCheck(refusing, Present(Vouching::Refuses));

    vouching.Activate();
    EXPECT_TRUE(SafeCheckProcess(pid, true));
    refusing.Activate();
    EXPECT_FALSE(SafeCheckProcess(pid, true));
    vouching.Activate();
    EXPECT_TRUE(SafeCheckProcess(pid, true)) << "loaded earlier, found again";
}

TEST(Trust, VerifyModuleSignature)
{
    InstallTree tree;
    const std::u16string module =
        PlaceModule(tree, ProductModule::CollectionManager, "probe/", "probe.dll", Signing::Signed);
    EXPECT_TRUE(VerifyModuleSignature(module));
    EXPECT_TRUE(VerifyModuleSignature(TestModulePath("probe/signed/probe.dll"))) << "the built module";
    EXPECT_FALSE(VerifyModuleSignature(module + u".missing")) << "no such file";
    EXPECT_FALSE(VerifyModuleSignature(tree.dir())) << "a directory";
    EXPECT_FALSE(VerifyModuleSignature(u"")) << "empty path";
    if (kDetachedSignatures) {
        // A valid signature, but of another file of the maker.
        std::filesystem::path other = tree.FsPathOf(ProductModule::LogModule);
        tree.Place(ProductModule::LogModule, TestModulePath("safecheck/vouch-signed/OrvSafeCheck32.dll"));
        std::filesystem::path sig = tree.FsPathOf(ProductModule::CollectionManager);
        sig += ".sig";
        std::filesystem::path otherSig = other;
        otherSig += ".sig";
        orv::test::WriteFileBytes(sig, orv::test::ReadFileBytes(otherSig));
        EXPECT_FALSE(VerifyModuleSignature(module)) << "signature of another file";
    }
}
