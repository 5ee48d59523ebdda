#include <cstdlib>

#include "tests/fuzz/ability/ability_sandbox.h"

namespace orv::fuzz {

void KeepRestartDeletionsIn(const std::filesystem::path& list)
{
    setenv("ORV_PENDING_DELETIONS", list.c_str(), 1);
}

}  // namespace orv::fuzz
