// Making a file read-only the platform's own way, for the tests of both builds.
#pragma once

#include <filesystem>

// Marks `path` read-only (POSIX: no write bits; Windows: FILE_ATTRIBUTE_READONLY). False when the
// platform would still let a writer open it, as Wine does when it runs as root.
bool MakeReadOnlyAndCheckEnforced(const std::filesystem::path& path);
