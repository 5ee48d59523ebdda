// Another process with the same count file, for the tests of two processes, in its working directory's
// unref_file.ini:
//   store_peer <tag> <rounds>   a store that counts the shared sections "shared_<k>" down and sets its own
//                               sections "<tag>_<k>", `rounds` times in turn, and prints what its calls
//                               returned: "down <k> <n>" for the stored decrements of each shared section,
//                               "last <k> <count>" for the last count stored in each of its own;
//   store_peer hold <ms>        holds the file's lock (LockFileEx on Windows) for `ms` milliseconds, and
//                               makes the file "held" beside it while it does.
//   store_peer hold-unshared <ms>  (Windows) the same with the file open without sharing it.
//   store_peer compact-slowly <ms>  counts "shared_0" down once; the load before it rewrites the file (its
//                               counts are too narrow), and between the rename and the next opening of
//                               the file the store makes the file "renamed" beside it and waits `ms`
//                               milliseconds. Prints "down 0 1" when the decrement was stored.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <string>
#include <thread>

#include "countstore/count_store.h"
#include "platform/fault_hook.h"
#include "platform/locked_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr int kSections = 8;

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

int Hold(const std::u16string& file, int ms)
{
    const std::unique_ptr<orv::platform::LockedFile> held = orv::platform::LockedFile::Open(file, false);
    if (held == nullptr || !held->Lock(orv::platform::LockedFile::LockKind::kExclusive, 5000)) return 1;
    std::ofstream("held").put('1');
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    held->Unlock();
    std::filesystem::remove("held");
    return 0;
}

#ifdef _WIN32
// Opens the file without sharing it, as some programs do, for `ms` milliseconds: every other open of it
// fails with ERROR_SHARING_VIOLATION meanwhile.
int HoldUnshared(const std::u16string& file, int ms)
{
    const HANDLE held =
        CreateFileW(reinterpret_cast<const wchar_t*>(file.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    std::ofstream("held").put('1');
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    CloseHandle(held);
    std::filesystem::remove("held");
    return 0;
}
#endif

// The replacement's rename, then the wait before the file is opened again (Windows: and locked again).
struct SlowAfterRename {
    static inline bool renamed = false;
    static inline int ms = 0;
    static uint32_t Hook(orv::platform::FileOp op, const std::u16string& path)
    {
        if (path.find(u"unref_file.ini") == std::u16string::npos) return 0;
        if (op == orv::platform::FileOp::kRename) renamed = true;
        if (op == orv::platform::FileOp::kOpen && renamed) {
            renamed = false;
            std::ofstream("renamed").put('1');
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return 0;
    }
};

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::string tag = argv[1];
    const int rounds = std::atoi(argv[2]);
    const std::u16string file = std::filesystem::current_path().u16string() + u"\\unref_file.ini";
    if (tag == "hold") return rounds > 0 ? Hold(file, rounds) : 2;
#ifdef _WIN32
    if (tag == "hold-unshared") return rounds > 0 ? HoldUnshared(file, rounds) : 2;
#endif
    const std::shared_ptr<orv::countstore::CountStore> store = orv::countstore::CountStore::ForFile(file);
    if (store == nullptr || rounds <= 0) return 2;
    if (tag == "compact-slowly") {
        SlowAfterRename::ms = rounds;
        orv::platform::SetFileOpHook(&SlowAfterRename::Hook);
        if (store->CountDown(u"shared_0").stored) std::printf("down 0 1\n");
        return 0;
    }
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
