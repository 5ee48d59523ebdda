// Windows records restart-time deletions itself (in the registry of the Wine prefix).
#include "tests/fuzz/ability/ability_sandbox.h"

namespace orv::fuzz {

void KeepRestartDeletionsIn(const std::filesystem::path&) { }

}  // namespace orv::fuzz
