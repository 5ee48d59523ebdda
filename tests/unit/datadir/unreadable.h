// What the data-directory tests need from the operating system beyond running the real program
// (tests/common/child_process.h): making a file unreadable for a while.
#pragma once

#include <cstdint>
#include <filesystem>

namespace orv::test {

// While it lives, `path` (an existing file) cannot be read by any program: POSIX takes away its owner's read
// bit (which the module's file functions honour also for root), Windows holds it open without sharing.
class UnreadableWhileHeld {
public:
    explicit UnreadableWhileHeld(const std::filesystem::path& path);
    ~UnreadableWhileHeld();
    UnreadableWhileHeld(const UnreadableWhileHeld&) = delete;
    UnreadableWhileHeld& operator=(const UnreadableWhileHeld&) = delete;
    bool ok() const { return _ok; }

private:
    std::filesystem::path _path;
    intptr_t _handle = -1;
    bool _ok = false;
};

}  // namespace orv::test
