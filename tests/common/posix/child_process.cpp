#include "tests/common/child_process.h"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/temp_dir.h"

extern char** environ;

namespace orv::test {
namespace {

// The exit status as RunChild reports it.
int StatusOf(const std::string& program, std::vector<char*>& argv, const ChildOptions& options)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    int rc = 0;
    if (!options.workingDir.empty()) {
        const std::string dir = std::filesystem::path(options.workingDir).string();
        rc = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    if (rc == 0 && !options.outputDir.empty()) {
        const std::string out = (options.outputDir / "child.out").string();
        const std::string err = (options.outputDir / "child.err").string();
        rc = posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (rc == 0)
            rc = posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                                  0644);
    }
    pid_t pid = 0;
    if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

ChildResult RunChild(const std::u16string& program, const std::vector<std::string>& args,
                     const ChildOptions& options)
{
    std::vector<std::string> all;
    all.push_back(std::filesystem::path(program).string());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    ChildResult result;
    result.status = StatusOf(all[0], argv, options);
    if (!options.outputDir.empty()) {
        result.out = ReadFileBytes(options.outputDir / "child.out");
        result.err = ReadFileBytes(options.outputDir / "child.err");
    }
    return result;
}

}  // namespace orv::test
