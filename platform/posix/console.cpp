#include "platform/console.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"

namespace orv::platform {

std::vector<std::u16string> ProgramArguments(int argc, char** argv)
{
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        const auto length = static_cast<int32_t>(std::strlen(argv[i]));
        const Conversion measured = MultiByteToWide(65001, argv[i], length, nullptr, 0);
        std::u16string wide(static_cast<size_t>(measured.count > 0 ? measured.count : 0), u'\0');
        if (measured.count > 0) MultiByteToWide(65001, argv[i], length, wide.data(), measured.count);
        args.push_back(std::move(wide));
    }
    return args;
}

bool WriteProgramText(bool toError, const std::string& utf8)
{
    std::FILE* stream = toError ? stderr : stdout;
    const bool written = utf8.empty() || std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    return std::fflush(stream) == 0 && written;
}

}  // namespace orv::platform
