// Time and memory of loading a large count file: makes a file of --sections sections (default 3.2
// million, about 100 MB in the form the profile functions write), then opens it with a count store and
// loads it once, and prints the seconds and the process's peak memory beside the file's size.
//
//   bench_count_load [--sections N] [--form profile|store] [--dir DIR] [--keep]
//
// --form store makes a file already in the store's form (a restart of this version); profile (the
// default) one in the form an older version left (the first start after an upgrade: the load compacts
// it). The file is made in chunks before the load, so the peak before the load is the program's own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "countstore/count_store.h"
#include "tests/bench/count_file_maker.h"
#include "tests/bench/peak_memory.h"

namespace {

double Megabytes(uint64_t bytes)
{
    return static_cast<double>(bytes) / 1e6;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: bench_count_load [--sections N] [--form profile|store] [--dir DIR] [--keep]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    orv::bench::CountFileShape shape;
    shape.sections = 3200000;
    shape.form = orv::bench::CountFileForm::kProfile;
    shape.count = 1;
    // 18 characters: with "[]", "count=1" and two line breaks, 31 bytes a section.
    shape.prefix = "d:\\data\\r_";
    shape.digits = 8;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sections" && i + 1 < argc) {
            shape.sections = std::atoll(argv[++i]);
        } else if (arg == "--form" && i + 1 < argc) {
            const std::string form = argv[++i];
            if (form != "profile" && form != "store") return Usage();
            shape.form =
                form == "store" ? orv::bench::CountFileForm::kStore : orv::bench::CountFileForm::kProfile;
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = std::filesystem::u8path(argv[++i]);
        } else if (arg == "--keep") {
            keep = true;
        } else {
            return Usage();
        }
    }
    if (shape.sections < 1 || shape.sections > 99999999) return Usage();

    const std::filesystem::path path = dir / ("orv_count_load_" + std::to_string(shape.sections) + ".ini");
    if (!orv::bench::MakeCountFile(path, shape)) {
        std::fprintf(stderr, "bench_count_load: cannot write %s\n", path.u8string().c_str());
        return 1;
    }
    std::error_code ec;
    const uint64_t fileBytes = std::filesystem::file_size(path, ec);
    const uint64_t peakBefore = orv::bench::PeakMemoryBytes();

    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<orv::countstore::CountStore> store =
        orv::countstore::CountStore::ForFile(path.u16string());
    const bool loaded = store != nullptr && store->Load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t peakAfter = orv::bench::PeakMemoryBytes();
    const uint64_t holding = orv::bench::CurrentMemoryBytes();

    const orv::countstore::CountStore::Figures figures =
        loaded ? store->figures() : orv::countstore::CountStore::Figures{};
    // A first count read after the load, to show that it is served from memory.
    const auto readStart = std::chrono::steady_clock::now();
    const std::string probe = orv::bench::SectionName(shape, shape.sections / 2);
    const std::optional<int32_t> count =
        loaded ? store->Count(std::u16string(probe.begin(), probe.end())) : std::nullopt;
    const double readSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count();
    store.reset();

    std::printf("count file          %s\n", path.u8string().c_str());
    std::printf("form                %s\n",
                shape.form == orv::bench::CountFileForm::kStore ? "store" : "profile");
    std::printf("sections            %lld\n", static_cast<long long>(shape.sections));
    std::printf("file size           %.1f MB (%.1f MB after the load)\n", Megabytes(fileBytes),
                Megabytes(figures.fileBytes));
    std::printf("load                %s in %.2f s (%llu compactions)\n", loaded ? "done" : "FAILED", seconds,
                static_cast<unsigned long long>(figures.compactions));
    std::printf("live sections       %u\n", figures.liveSections);
    const auto times = [&](uint64_t bytes) {
        return fileBytes > 0 ? static_cast<double>(bytes) / static_cast<double>(fileBytes) : 0.0;
    };
    std::printf("peak memory         %.1f MB before the load, %.1f MB after: %.2f x the file's size\n",
                Megabytes(peakBefore), Megabytes(peakAfter), times(peakAfter));
    std::printf("memory held         %.1f MB after the load: %.2f x the file's size\n", Megabytes(holding),
                times(holding));
    std::printf("one count read      %s in %.1f us\n", count ? std::to_string(*count).c_str() : "missing",
                readSeconds * 1e6);
    if (!keep) std::filesystem::remove(path, ec);
    return loaded && count.has_value() && figures.liveSections == shape.sections ? 0 : 1;
}
