// orv-datadir: what the collection module's data directory and its count file say about each other.
// See inspect.h for the program and report.h for what it reports.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orv_revision.h"
#include "orv_version.h"
#include "platform/codepage.h"
#include "tools/datadir/inspect.h"

namespace {

// The arguments arrive in the code page the build says: UTF-8 on POSIX, the ANSI code page on Windows.
std::u16string Wide(const char* arg)
{
    const std::string text = arg;
    if (text.empty()) return std::u16string();
    const auto length = static_cast<int32_t>(text.size());
    const orv::platform::Conversion measured =
        orv::platform::MultiByteToWide(ORV_ARGUMENT_CODEPAGE, text.data(), length, nullptr, 0);
    std::u16string wide(static_cast<size_t>(measured.count), u'\0');
    if (measured.count > 0)
        orv::platform::MultiByteToWide(ORV_ARGUMENT_CODEPAGE, text.data(), length, wide.data(),
                                       measured.count);
    return wide;
}

void Write(std::FILE* stream, const std::string& text)
{
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            Write(stdout, "orv-datadir " ORV_VERSION_TEXT "+" ORV_SOURCE_REVISION "\n");
            return orv::datadir::kExitConsistent;
        }
    }
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(Wide(argv[i]));
    std::string out;
    std::string err;
    const int status = orv::datadir::RunInspector(args, orv::datadir::CurrentTimeMs(), out, err);
    Write(stdout, out);
    Write(stderr, err);
    return status;
}
