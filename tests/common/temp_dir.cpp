#include "tests/common/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace orv::test {

namespace {

// A directory that held a loaded module cannot be removed on Windows while that process lives, so test
// runs leave some behind. Each process sweeps those that are clearly no longer in use (untouched for an
// hour); a directory of a test running right now is never that old.
void SweepStaleDirectories(const std::filesystem::path& base)
{
    std::error_code ec;
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (auto it = std::filesystem::directory_iterator(base, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code entryEc;
        if (name.rfind("orv-test-", 0) != 0 || !it->is_directory(entryEc)) continue;
        if (it->last_write_time(entryEc) < cutoff && !entryEc)
            std::filesystem::remove_all(it->path(), entryEc);
    }
}

}  // namespace

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    static const bool swept = (SweepStaleDirectories(base), true);
    (void)swept;
    for (;;) {
        auto name = "orv-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec)) {
            _path = base / name;
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Read-only files are left behind by some tests on purpose; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(_path, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orv::test
