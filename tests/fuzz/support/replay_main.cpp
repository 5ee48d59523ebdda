// The driver of the builds without libFuzzer: runs the target's body once on every file named on the
// command line and on every file of every directory named there (directories in name order, so that
// runs repeat), then says how many inputs it ran. A failed check aborts the process and names the input.
// Under Wine an absolute Unix path is taken on drive Z:, where Wine shows the Unix file system.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tests/fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::filesystem::path HostPath(const std::string& argument)
{
#if defined(_WIN32)
    if (!argument.empty() && argument[0] == '/') {
        std::string path = "Z:" + argument;
        std::replace(path.begin(), path.end(), '/', '\\');
        return std::filesystem::u8path(path);
    }
#endif
    return std::filesystem::u8path(argument);
}

bool RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.u8string().c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An allocation of exactly the input's size, so that AddressSanitizer sees a read past its end.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    input.shrink_to_fit();
    orv::fuzz::SetInputName(path.u8string());
    LLVMFuzzerTestOneInput(input.empty() ? reinterpret_cast<const uint8_t*>("") : input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    size_t ran = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = HostPath(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            std::vector<std::filesystem::path> files;
            for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_regular_file(ec)) files.push_back(it->path());
            }
            if (ec) {
                std::fprintf(stderr, "cannot list %s: %s\n", argv[i], ec.message().c_str());
                return 1;
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                if (!RunFile(file)) return 1;
                ++ran;
            }
        } else if (std::filesystem::is_regular_file(path, ec)) {
            if (!RunFile(path)) return 1;
            ++ran;
        } else {
            std::fprintf(stderr, "no such file or directory: %s\n", argv[i]);
            return 1;
        }
    }
    orv::fuzz::SetInputName(std::string());
    std::printf("replayed %lu inputs\n", static_cast<unsigned long>(ran));
    return 0;
}
