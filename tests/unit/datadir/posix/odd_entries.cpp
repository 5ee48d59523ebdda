#include "tests/unit/datadir/odd_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {

const bool kNamesAreBytes = true;

bool MakeFileNamedByBytes(const std::filesystem::path& dir, const std::string& nameBytes,
                          const std::string& content, int64_t modifiedSeconds)
{
    const std::string path = dir.string() + "/" + nameBytes;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    struct timespec times[2] = {{static_cast<time_t>(modifiedSeconds), 0},
                                {static_cast<time_t>(modifiedSeconds), 0}};
    const bool timed = futimens(fd, times) == 0;
    return close(fd) == 0 && written && timed;
}

void RemoveEverythingIn(const std::filesystem::path& dir)
{
    std::error_code ec;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

bool MakeDirectoryLink(const std::filesystem::path& dir, const std::string& link, const std::string& target)
{
    return symlink(target.c_str(), (dir.string() + "/" + link).c_str()) == 0;
}

}  // namespace orv::test
