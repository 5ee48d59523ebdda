#include "tests/unit/release/reported_version.h"

#include <gtest/gtest.h>

#include "platform/module.h"

namespace orv::test {

std::vector<std::pair<std::string, std::string>> ReadReportedVersion(const std::u16string& module)
{
    void* handle = orv::platform::LoadModule(module);
    if (handle == nullptr) {
        ADD_FAILURE() << "cannot load the module";
        return {};
    }
    using VersionFn = const char* (*)();
    const auto version =
        reinterpret_cast<VersionFn>(orv::platform::ModuleExport(handle, "OrvCollectInfoVersion"));
    if (version == nullptr) {
        ADD_FAILURE() << "the module does not export OrvCollectInfoVersion";
        return {};
    }
    return {{"OrvCollectInfoVersion", version()}};
}

}  // namespace orv::test
