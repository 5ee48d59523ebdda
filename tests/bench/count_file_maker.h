// Count files of any size for the benchmarks, written in chunks so that making a large one costs little
// memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orv::bench {

enum class CountFileForm {
    kStore,  // the count store's own form (padded count fields): loads without a compaction
    kProfile,  // "count=N" as the profile functions write it: the first load compacts it
};

struct CountFileShape {
    int64_t sections = 0;
    CountFileForm form = CountFileForm::kStore;
    int32_t count = 1000000000;  // every section's count: high enough never to reach 0 in a run
    std::string prefix;  // section i is named prefix + i (ASCII, lower case)
    int digits = 0;  // i padded with zeros to this many digits
    uint64_t blankBytes = 0;  // blank lines after the sections, as removed sections leave them
};

struct MadeCountFile {
    uint64_t bytes = 0;
    std::u16string middle;  // the name of the middle section
    uint64_t middleField = 0;  // where its count's value starts
};

// The name of section `index` of `shape`.
std::string SectionName(const CountFileShape& shape, int64_t index);

// Writes the file `path`; false when it cannot be written.
bool MakeCountFile(const std::filesystem::path& path, const CountFileShape& shape,
                   MadeCountFile* made = nullptr);

}  // namespace orv::bench
