// Why a module would not load: the system's code for each cause, on both builds.
#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/temp_dir.h"
#include "tests/common/os_codes.h"

namespace orv::test {
namespace {

using orv::platform::OsError;

TEST(ModuleErrors, AModuleThatWillNotLoadSaysWhy)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "text.dll", "this is no module");
    const struct {
        const char* what;
        std::u16string path;
        uint32_t code;
    } rows[] = {
        {"a missing file", dir.wide(u"missing.dll"), kModuleNotFound},
        {"a file that is no module", dir.wide(u"text.dll"), kNotAModule},
    };
    for (const auto& row : rows) {
        OsError error;
        EXPECT_EQ(orv::platform::LoadModule(row.path, &error), nullptr) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
    }
}

}  // namespace
}  // namespace orv::test
