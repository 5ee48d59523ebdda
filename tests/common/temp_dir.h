// A scoped temporary directory per test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& fs() const { return _path; }
    // The directory as the module spells paths (UTF-16; backslashes on Windows).
    std::u16string wide() const { return _path.u16string(); }
    std::u16string wide(const std::u16string& child) const { return (_path / child).u16string(); }

private:
    std::filesystem::path _path;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orv::test
