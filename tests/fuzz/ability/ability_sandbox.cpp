#include "tests/fuzz/ability/ability_sandbox.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tests/common/install_tree.h"
#include "tests/common/temp_dir.h"
#include "tests/fuzz/support/fuzz_check.h"

namespace orv::fuzz {
namespace {

constexpr std::uintmax_t kContentLimit = 64 * 1024;
const std::string kDataRelative = "RVEng/CollectInfo/data";

std::string Content(const std::string& relative)
{
    return "kept: " + relative + "\r\n";
}

void Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good(), "cannot write " + path.u8string());
}

std::string Generic(const std::filesystem::path& relative)
{
    return relative.generic_u8string();
}

}  // namespace

Sandbox& Sandbox::Get()
{
    static Sandbox sandbox;
    return sandbox;
}

Sandbox::Sandbox()
{
    static test::TempDir scratch;
    _restartList = scratch.fs() / "restart-deletions";
    KeepRestartDeletionsIn(_restartList);

    static test::InstallTree tree;
    tree.Place(test::ProductModule::CollectionManager, test::TestModulePath("manager_test/manager_test.dll"));
    _treeDir = tree.dir();
    _treeFs = tree.fs();
    _dataDir = _treeDir + u"\\RVEng\\CollectInfo\\data";
    _dataFs = _treeFs / "RVEng" / "CollectInfo" / "data";

    _keptFiles = {"keep.txt",
                  "RVEng/keep.dat",
                  "RVEng/CollectInfo/keep.dat",
                  "RVEng/CollectInfo/unref_file.ini",
                  "RVEng/CollectInfo/data.dat",
                  "RVEng/CollectInfo/data2/keep.dat",
                  "outside/keep.dat",
                  "outside/sub/keep.dat",
                  "outside/tg_ext_keep.dat",
                  "outside/db_collect_keep.dat"};
    _managerFiles = {"outside/manager.dat", "outside/tg_ext_manager.dat"};
    _dataStrays = {kDataRelative + "/stray.dat", kDataRelative + "/tg_ext_stray.dat",
                   kDataRelative + "/db_collect_stray.dat", kDataRelative + "/sub/stray.dat",
                   kDataRelative + "/manager.dat"};
    _dataStrayDirs = {kDataRelative + "/sub", kDataRelative + "/empty"};

    for (const std::string& relative : _keptFiles)
        Write(_treeFs / std::filesystem::u8path(relative), Content(relative));
    RestoreManagerFiles();
    ResetDataDir();
    _baseline = Outside();
}

std::u16string Sandbox::PathOf(const std::string& relative) const
{
    std::u16string path = _treeDir;
    if (!relative.empty()) path += u"\\";
    for (const char c : relative)
        path += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return path;
}

std::filesystem::path Sandbox::Fs(const std::u16string& modulePath)
{
    std::u16string text = modulePath;
    std::replace(text.begin(), text.end(), u'\\', u'/');
    return std::filesystem::path(text);
}

void Sandbox::ResetDataDir() const
{
    // Everything but the strays' directories goes: creating directories anew for every input costs more
    // than all the rest of it.
    std::error_code ec;
    std::filesystem::create_directories(_dataFs, ec);
    std::vector<std::filesystem::path> entries;
    for (auto it = std::filesystem::directory_iterator(_dataFs, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    FUZZ_CHECK(!ec, "cannot list the data directory: " + ec.message());
    for (const std::filesystem::path& entry : entries) {
        const std::string relative = Generic(entry.lexically_relative(_treeFs));
        if (std::find(_dataStrayDirs.begin(), _dataStrayDirs.end(), relative) != _dataStrayDirs.end())
            continue;
        std::error_code entryEc;
        // Read-only files, should a case make any, must not stay.
        std::filesystem::permissions(entry, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, entryEc);
        std::filesystem::remove_all(entry, entryEc);
        FUZZ_CHECK(!entryEc, "cannot empty the data directory: " + entryEc.message());
    }
    for (const std::string& dir : _dataStrayDirs) {
        const std::filesystem::path path = _treeFs / std::filesystem::u8path(dir);
        if (!std::filesystem::is_directory(path, ec)) {
            std::filesystem::remove_all(path, ec);
            std::filesystem::create_directories(path, ec);
        }
        std::vector<std::filesystem::path> inside;
        for (auto it = std::filesystem::directory_iterator(path, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            inside.push_back(it->path());
        for (const std::filesystem::path& entry : inside) {
            const std::string relative = Generic(entry.lexically_relative(_treeFs));
            if (std::find(_dataStrays.begin(), _dataStrays.end(), relative) == _dataStrays.end()) {
                std::error_code entryEc;
                std::filesystem::remove_all(entry, entryEc);
            }
        }
    }
    for (const std::string& relative : _dataStrays)
        Write(_treeFs / std::filesystem::u8path(relative), Content(relative));
    std::filesystem::remove(_restartList, ec);
}

void Sandbox::RestoreManagerFiles() const
{
    for (const std::string& relative : _managerFiles)
        Write(_treeFs / std::filesystem::u8path(relative), Content(relative));
}

Snapshot Sandbox::Outside() const
{
    Snapshot snapshot;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(_treeFs, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (path == _dataFs) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string relative = Generic(path.lexically_relative(_treeFs));
        std::error_code entryEc;
        if (it->is_directory(entryEc)) {
            snapshot[relative] = "dir";
            continue;
        }
        const std::uintmax_t size = it->file_size(entryEc);
        if (size > kContentLimit) {
            const auto time = it->last_write_time(entryEc).time_since_epoch().count();
            snapshot[relative] = "file of " + std::to_string(size) + " bytes, time " + std::to_string(time);
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        snapshot[relative] =
            "file " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    FUZZ_CHECK(!ec, "cannot list the install tree: " + ec.message());
    return snapshot;
}

std::vector<std::string> Sandbox::DataEntries() const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(_dataFs, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(Generic(it->path().lexically_relative(_dataFs)));
    std::sort(names.begin(), names.end());
    return names;
}

bool Sandbox::Confined(const std::u16string& path) const
{
    if (path.size() <= _treeDir.size() + 1 || path.compare(0, _treeDir.size(), _treeDir) != 0) return false;
    if (path[_treeDir.size()] != u'\\' && path[_treeDir.size()] != u'/') return false;
    size_t start = _treeDir.size() + 1;
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = path.size();
        const std::u16string name = path.substr(start, end - start);
        if (!name.empty() && name.find_first_not_of(u". ") == std::u16string::npos) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace orv::fuzz
