#include "tests/bench/count_file_maker.h"

#include <fstream>

#include "countstore/count_file.h"

namespace orv::bench {

std::string SectionName(const CountFileShape& shape, int64_t index)
{
    std::string number = std::to_string(index);
    if (number.size() < static_cast<size_t>(shape.digits))
        number.insert(0, static_cast<size_t>(shape.digits) - number.size(), '0');
    return shape.prefix + number;
}

bool MakeCountFile(const std::filesystem::path& path, const CountFileShape& shape, MadeCountFile* made)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    uint64_t written = 0;
    const auto flushChunk = [&] {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written += chunk.size();
        chunk.clear();
    };
    for (int64_t i = 0; i < shape.sections; ++i) {
        const std::string name = SectionName(shape, i);
        const uint64_t header = written + chunk.size();
        if (shape.form == CountFileForm::kStore)
            chunk += orv::countstore::SectionText(name, shape.count, false);
        else
            chunk += "[" + name + "]\r\ncount=" + std::to_string(shape.count) + "\r\n";
        if (made != nullptr && i == shape.sections / 2) {
            made->middle.assign(name.begin(), name.end());
            made->middleField = header + name.size() + sizeof("[]\r\ncount=") - 1;
        }
        if (chunk.size() >= (1u << 20)) flushChunk();
    }
    const std::string blankLine = std::string(78, ' ') + "\r\n";
    for (uint64_t blank = 0; blank < shape.blankBytes; blank += blankLine.size()) {
        chunk += blankLine;
        if (chunk.size() >= (1u << 20)) flushChunk();
    }
    flushChunk();
    out.close();
    if (made != nullptr) made->bytes = written;
    return static_cast<bool>(out);
}

}  // namespace orv::bench
