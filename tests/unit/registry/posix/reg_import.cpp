// The registry is one .reg file named by ORV_REGISTRY_FILE: each text gets a file, Use points there.
#include "tests/unit/registry/reg_import.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/common/temp_dir.h"

namespace orv::test {

const bool kImportedByRegistryEditor = false;

struct RegTextImport::State {
    TempDir dir;
    std::vector<std::filesystem::path> files;
    bool hadOld = false;
    std::string old;
};

RegTextImport::RegTextImport(const std::vector<std::string>& texts) : _state(new State)
{
    const char* old = getenv("ORV_REGISTRY_FILE");
    _state->hadOld = old != nullptr;
    if (old != nullptr) _state->old = old;
    for (size_t i = 0; i < texts.size(); ++i) {
        _state->files.push_back(_state->dir.fs() / ("text" + std::to_string(i) + ".reg"));
        WriteFileBytes(_state->files.back(), texts[i]);
    }
}

RegTextImport::~RegTextImport()
{
    if (_state->hadOld) {
        setenv("ORV_REGISTRY_FILE", _state->old.c_str(), 1);
    } else {
        unsetenv("ORV_REGISTRY_FILE");
    }
}

void RegTextImport::Use(size_t index)
{
    ASSERT_LT(index, _state->files.size());
    setenv("ORV_REGISTRY_FILE", _state->files[index].c_str(), 1);
}

}  // namespace orv::test
