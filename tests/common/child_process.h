// Runs a helper program of a test and waits for it to end, for tests that need a process of their own
// to end at a chosen moment (a crash) and then look at what it left behind.
#pragma once

#include <string>
#include <vector>

namespace orv::test {

// Runs `program` (a path as the module spells it; for a build output see HostPath) with `args` (UTF-8)
// in the directory `workingDir`, the standard streams inherited, and waits for it to end. Returns its
// exit code; on POSIX 128 + the signal's number when a signal ended it; -1 when it could not be started.
int RunChildProgram(const std::u16string& program, const std::vector<std::string>& args,
                    const std::u16string& workingDir);

}  // namespace orv::test
