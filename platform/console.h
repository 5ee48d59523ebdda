// A program's command line and its standard streams as text: the programs shipped beside the module
// (tools/) take their arguments and write their reports through these, so that names in any script
// reach the operator intact.
#pragma once

#include <string>
#include <vector>

namespace orv::platform {

// The program's arguments after its own name. Windows: read as wide text from the process's command line
// (GetCommandLineW, split as CommandLineToArgvW splits it), so that no argument passes through the ANSI
// code page, and `argc`/`argv` are not used; POSIX: `argv` read as UTF-8.
std::vector<std::u16string> ProgramArguments(int argc, char** argv);

// Writes `utf8` to standard output, or with `toError` to standard error, and flushes it. Windows: to a
// console as wide text (WriteConsoleW), which shows every character whatever the console's code page;
// to a file or a pipe the UTF-8 bytes as they are. POSIX: the bytes. False when not all of it was written.
bool WriteProgramText(bool toError, const std::string& utf8);

}  // namespace orv::platform
