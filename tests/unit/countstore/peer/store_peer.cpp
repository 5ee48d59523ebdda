// Another process with a store of the same count file, for the two-process test: in its working
// directory's unref_file.ini it counts the shared sections "shared_<k>" down and sets its own sections
// "<tag>_<k>", `rounds` times in turn, and prints what its calls returned: "down <k> <n>" for the stored
// decrements of each shared section, "last <k> <count>" for the last count stored in each of its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "countstore/count_store.h"

namespace {

constexpr int kSections = 8;

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::string tag = argv[1];
    const int rounds = std::atoi(argv[2]);
    const std::u16string file = std::filesystem::current_path().u16string() + u"\\unref_file.ini";
    const std::shared_ptr<orv::countstore::CountStore> store = orv::countstore::CountStore::ForFile(file);
    if (store == nullptr || rounds <= 0) return 2;
    std::map<int, int> down;
    std::map<int, int> last;
    for (int i = 0; i < rounds; ++i) {
        const int k = i % kSections;
        if (store->CountDown(Wide("shared_" + std::to_string(k))).stored) ++down[k];
        if (store->Set(Wide(tag + "_" + std::to_string(k)), i + 1)) last[k] = i + 1;
    }
    for (const auto& [k, n] : down)
        std::printf("down %d %d\n", k, n);
    for (const auto& [k, count] : last)
        std::printf("last %d %d\n", k, count);
    return 0;
}
