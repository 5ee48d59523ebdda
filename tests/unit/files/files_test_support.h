// What the file-helper tests need from the system beyond the helpers themselves.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orv::test {

// Watches the restart-time deletions recorded while it lives and leaves the system's record as it found
// it. POSIX: a pending-deletion list of its own through ORV_PENDING_DELETIONS (in a directory that does
// not exist yet). Win32: the Session Manager's PendingFileRenameOperations.
class ScheduledDeletions {
public:
    ScheduledDeletions();
    ~ScheduledDeletions();
    ScheduledDeletions(const ScheduledDeletions&) = delete;
    ScheduledDeletions& operator=(const ScheduledDeletions&) = delete;

    // The paths recorded since construction, in order, spelled as the tests spell them.
    std::vector<std::u16string> Paths() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

// Holds an existing file so that it can be neither deleted nor moved while the object lives.
// Win32: the file is open without FILE_SHARE_DELETE. POSIX: its directory's owner write bit is cleared,
// which the backend reads as a directory that refuses changes of its entries.
class PinnedFile {
public:
    explicit PinnedFile(const std::u16string& path);
    ~PinnedFile();
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace orv::test
