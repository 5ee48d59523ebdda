#include "tests/unit/files/files_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

ScheduledDeletions::ScheduledDeletions() : _state(new State) {
    _state->list = _state->dir.fs() / "not-yet" / "pending-deletions";
    if (const char* old = getenv("ORV_PENDING_DELETIONS")) _state->previous = old;
    setenv("ORV_PENDING_DELETIONS", _state->list.c_str(), 1);
}

ScheduledDeletions::~ScheduledDeletions() {
    if (_state->previous) {
        setenv("ORV_PENDING_DELETIONS", _state->previous->c_str(), 1);
    } else {
        unsetenv("ORV_PENDING_DELETIONS");
    }
}

std::vector<std::u16string> ScheduledDeletions::Paths() const {
    std::vector<std::u16string> paths;
    std::ifstream in(_state->list, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) paths.push_back(std::filesystem::u8path(line).u16string());
    return paths;
}

struct PinnedFile::State {
    std::filesystem::path dir;
    std::filesystem::perms saved;
};

PinnedFile::PinnedFile(const std::u16string& path) : _state(new State) {
    _state->dir = std::filesystem::path(path).parent_path();
    _state->saved = std::filesystem::status(_state->dir).permissions();
    std::filesystem::permissions(_state->dir, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
}

PinnedFile::~PinnedFile() {
    std::error_code ec;
    std::filesystem::permissions(_state->dir, _state->saved, std::filesystem::perm_options::replace, ec);
    if (ec) ADD_FAILURE() << "cannot restore the permissions of " << _state->dir;
}

}  // namespace orv::test
