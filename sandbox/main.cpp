// The sandbox: the collection module's main job, end to end, in one program (see UsageText).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "sandbox/options.h"
#include "sandbox/run.h"
#include "sandbox/sandbox_platform.h"

int main(int argc, char** argv)
{
    sandbox::InitConsole();
    sandbox::Options options;
    std::string error;
    if (!sandbox::ParseOptions(sandbox::Arguments(argc, argv), options, error)) {
        std::fprintf(stderr, "sandbox: %s\n\n%s", error.c_str(), sandbox::UsageText().c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", sandbox::UsageText().c_str());
        return 0;
    }
    if (!options.installDir.empty()) return sandbox::RunSandbox(options);

    std::filesystem::path tree;
    try {
        tree = sandbox::MakeTemporaryDirectory();
    } catch (const std::filesystem::filesystem_error& e) {
        std::fprintf(stderr, "sandbox: cannot make a temporary directory: %s\n", e.what());
        return 1;
    }
    options.installDir = tree.u8string();
    if (options.keep) return sandbox::RunSandbox(options);

    // The modules loaded from the tree stay loaded, and the log module keeps its file open, until the
    // process ends (on Windows neither can be deleted before): the run happens in a child process, and
    // this one removes the tree after it.
    std::fflush(stdout);
    const int status = sandbox::RunChild(sandbox::OwnExecutable(), sandbox::ToArguments(options));
    std::error_code ec;
    std::filesystem::remove_all(tree, ec);
    if (status < 0)
        std::fprintf(stderr, "sandbox: cannot start %s\n", sandbox::OwnExecutable().u8string().c_str());
    if (ec)
        std::fprintf(stderr, "sandbox: cannot remove the install tree %s: %s\n", tree.u8string().c_str(),
                     ec.message().c_str());
    else
        std::printf("  (install tree removed; --keep keeps it)\n");
    return status < 0 ? 1 : status;
}
