#include "tests/unit/datadir/child_process.h"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/utf8.h"
#include "tests/common/temp_dir.h"

extern char** environ;

namespace orv::test {

ChildResult RunChild(const std::u16string& exe, const std::vector<std::u16string>& args,
                     const std::filesystem::path& scratch) {
    ChildResult result;
    const std::string outPath = (scratch / "child.out").string();
    const std::string errPath = (scratch / "child.err").string();
    std::vector<std::string> texts = {orv::Utf8(exe)};
    for (const std::u16string& arg : args) texts.push_back(orv::Utf8(arg));
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = ReadFileBytes(outPath);
    result.err = ReadFileBytes(errPath);
    return result;
}

UnreadableWhileHeld::UnreadableWhileHeld(const std::filesystem::path& path) : _path(path) {
    _ok = chmod(path.c_str(), S_IWUSR) == 0;
}

UnreadableWhileHeld::~UnreadableWhileHeld() {
    if (_ok) chmod(_path.c_str(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

}  // namespace orv::test
