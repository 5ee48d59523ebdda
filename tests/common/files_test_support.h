// What tests of file deletion need from the system beyond the helpers under test: restart deletions,
// pinned files, and trees with links laid out as another program of the machine would leave them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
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

// An entry a test lays out below a directory of its own. Paths are relative to that directory, `/`
// separated; a link's target is given the same way and made absolute.
struct Planted {
    enum class Kind { kDirectory, kFile, kLink, kHardLink };
    Kind kind;
    std::string path;
    std::string text;  // kFile: the contents; kLink, kHardLink: the target
    bool readOnly = false;
};

inline Planted PlantedDir(std::string path, bool readOnly = false)
{
    return {Planted::Kind::kDirectory, std::move(path), {}, readOnly};
}
inline Planted PlantedFile(std::string path, std::string text, bool readOnly = false)
{
    return {Planted::Kind::kFile, std::move(path), std::move(text), readOnly};
}
inline Planted PlantedLink(std::string path, std::string target)
{
    return {Planted::Kind::kLink, std::move(path), std::move(target), false};
}
inline Planted PlantedHardLink(std::string path, std::string target)
{
    return {Planted::Kind::kHardLink, std::move(path), std::move(target), false};
}

// Lays out `entries` in order below `root`, read-only ones made so at the end. POSIX: directly. Windows
// under Wine: through a POSIX shell, since Wine 8 makes no symbolic link (CreateSymbolicLinkW returns
// TRUE and does nothing) and never a second directory whose name differs only in case, and Wine then
// sees the entries as any program of the machine would leave them. Windows proper: only files,
// directories and hard links. False, with the reason in `why`, when this build cannot lay them out.
bool Plant(const std::filesystem::path& root, const std::vector<Planted>& entries, std::string& why);

// Removes what Plant laid out below `root`, links included, leaving `root` empty. Under Wine through the
// shell again: removing a POSIX link through Wine would remove what it leads to.
void Unplant(const std::filesystem::path& root);

// Whether an entry of that name exists: POSIX counts a link whatever it leads to; under Wine a link
// exists when what it leads to does.
bool EntryExists(const std::filesystem::path& path);

}  // namespace orv::test
