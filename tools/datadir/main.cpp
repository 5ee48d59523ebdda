// orv-datadir: what the collection module's data directory and its count file say about each other.
// See inspect.h for the program and report.h for what it reports.
#include <string>
#include <vector>

#include "orv_revision.h"
#include "orv_version.h"
#include "platform/console.h"
#include "tools/datadir/inspect.h"

int main(int argc, char** argv)
{
    // Wide arguments and wide console output on Windows (platform/console.h): type names such as 进程
    // reach the operator whatever the console's code page.
    const std::vector<std::u16string> args = orv::platform::ProgramArguments(argc, argv);
    for (const std::u16string& arg : args) {
        if (arg == u"--") break;
        if (arg == u"--version") {
            orv::platform::WriteProgramText(false,
                                            "orv-datadir " ORV_VERSION_TEXT "+" ORV_SOURCE_REVISION "\n");
            return orv::datadir::kExitConsistent;
        }
    }
    std::string out;
    std::string err;
    const int status = orv::datadir::RunInspector(args, orv::datadir::CurrentTimeMs(), out, err);
    orv::platform::WriteProgramText(false, out);
    orv::platform::WriteProgramText(true, err);
    return status;
}
