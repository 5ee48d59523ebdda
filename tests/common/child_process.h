// Runs a helper program of a test and waits for it to end: for tests that need a process of their own
// to end at a chosen moment (a crash) and then look at what it left behind, and for tests of a real
// program's exit status and output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {

struct ChildOptions {
    std::u16string workingDir;  // where the program runs; empty: this process's directory
    std::filesystem::path outputDir;  // empty: standard output and error are inherited; otherwise
        // they go to files of this existing directory and are read back
};

struct ChildResult {
    int status = -1;  // the exit code; on POSIX 128 + the signal's number when a signal ended it; -1 when
        // the program could not be started or waited for
    std::string out;  // with an outputDir: standard output and error as written (Windows' text mode
    std::string err;  // writes CRLF)
};

// Runs `program` (a path as the module spells it; for a build output see HostPath) with `args` (UTF-8),
// standard input inherited, and waits for it to end.
ChildResult RunChild(const std::u16string& program, const std::vector<std::string>& args,
                     const ChildOptions& options = ChildOptions());

}  // namespace orv::test
