// What the data-directory tests need from the operating system: running the real program as a child
// process, and making a file unreadable for a while.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {

struct ChildResult {
    int status = -1;  // the exit status; -1 when the program could not be run or did not exit
    std::string out;  // standard output and error as written (Windows' text mode writes CRLF)
    std::string err;
};

// Runs `exe` with `args` (after the program name) and waits for it; its output goes through files in
// `scratch`, an existing directory.
ChildResult RunChild(const std::u16string& exe, const std::vector<std::u16string>& args,
                     const std::filesystem::path& scratch);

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
