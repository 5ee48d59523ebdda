// One whole sandbox run inside this process.
#pragma once

#include "sandbox/options.h"

namespace sandbox {

// Runs in the install tree `options.installDir` (UTF-8, made when missing; never removed here) and
// prints the summary on standard output, progress on standard error when that is a terminal. The exit
// status: 0 when everything the manager delivered was announced, read by every session, completed and
// deleted and no reference count is left; 1 otherwise, with what went wrong named.
int RunSandbox(const Options& options);

}  // namespace sandbox
