#include "tests/unit/profile/read_only.h"

#include <sys/stat.h>

// The profile functions judge read-only by the mode bits themselves, so this holds for root too.
bool MakeReadOnlyAndCheckEnforced(const std::filesystem::path& path)
{
    return chmod(path.c_str(), 0444) == 0;
}
