#include "tests/unit/datadir/unreadable.h"

#include <sys/stat.h>

namespace orv::test {

UnreadableWhileHeld::UnreadableWhileHeld(const std::filesystem::path& path) : _path(path)
{
    _ok = chmod(path.c_str(), S_IWUSR) == 0;
}

UnreadableWhileHeld::~UnreadableWhileHeld()
{
    if (_ok) chmod(_path.c_str(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

}  // namespace orv::test
