#include "tests/common/files_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/common/temp_dir.h"

namespace orv::test {

struct ScheduledDeletions::State {
    TempDir dir;
    std::filesystem::path list;
    std::optional<std::string> previous;
};

ScheduledDeletions::ScheduledDeletions() : _state(new State)
{
    _state->list = _state->dir.fs() / "not-yet" / "pending-deletions";
    if (const char* old = getenv("ORV_PENDING_DELETIONS")) _state->previous = old;
    setenv("ORV_PENDING_DELETIONS", _state->list.c_str(), 1);
}

ScheduledDeletions::~ScheduledDeletions()
{
    if (_state->previous) {
        setenv("ORV_PENDING_DELETIONS", _state->previous->c_str(), 1);
    } else {
        unsetenv("ORV_PENDING_DELETIONS");
    }
}

std::vector<std::u16string> ScheduledDeletions::Paths() const
{
    std::vector<std::u16string> paths;
    std::ifstream in(_state->list, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        paths.push_back(std::filesystem::u8path(line).u16string());
    return paths;
}

struct PinnedFile::State {
    std::filesystem::path dir;
    std::filesystem::perms saved;
};

PinnedFile::PinnedFile(const std::u16string& path) : _state(new State)
{
    _state->dir = std::filesystem::path(path).parent_path();
    _state->saved = std::filesystem::status(_state->dir).permissions();
    std::filesystem::permissions(_state->dir, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
}

PinnedFile::~PinnedFile()
{
    std::error_code ec;
    std::filesystem::permissions(_state->dir, _state->saved, std::filesystem::perm_options::replace, ec);
    if (ec) ADD_FAILURE() << "cannot restore the permissions of " << _state->dir;
}

bool Plant(const std::filesystem::path& root, const std::vector<Planted>& entries, std::string& why)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const Planted& entry : entries) {
        const fs::path path = root / entry.path;
        fs::create_directories(path.parent_path(), ec);
        switch (entry.kind) {
            case Planted::Kind::kDirectory: fs::create_directories(path, ec); break;
            case Planted::Kind::kFile: WriteFileBytes(path, entry.text); break;
            case Planted::Kind::kLink: fs::create_symlink(root / entry.text, path, ec); break;
            case Planted::Kind::kHardLink: fs::create_hard_link(root / entry.text, path, ec); break;
        }
        if (ec || !EntryExists(path)) {
            why = "cannot lay out " + entry.path + ": " + ec.message();
            return false;
        }
    }
    for (const Planted& entry : entries) {
        if (entry.readOnly) {
            const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
            fs::permissions(root / entry.path, write, fs::perm_options::remove, ec);
        }
    }
    return true;
}

void Unplant(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Not following links: they lead to entries that are made writable in their own turn.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (!it->is_symlink(entryEc)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entryEc);
        }
    }
    for (const auto& entry : fs::directory_iterator(root, ec))
        fs::remove_all(entry.path(), ec);
}

bool EntryExists(const std::filesystem::path& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace orv::test
