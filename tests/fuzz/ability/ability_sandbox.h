// The install tree the ability target runs in, for the life of the process: the signed test manager,
// files around the data directory that the ability must leave alone, and files inside it that it may
// delete. Also what keeps the fuzzer's own paths inside the tree.
//
//   <tree>/keep.txt, RVEng/keep.dat, RVEng/CollectInfo/keep.dat, RVEng/CollectInfo/unref_file.ini,
//   RVEng/CollectInfo/data.dat, RVEng/CollectInfo/data2/keep.dat, outside/keep.dat, outside/sub/keep.dat,
//   outside/tg_ext_keep.dat, outside/db_collect_keep.dat           never to change or vanish
//   outside/manager.dat, outside/tg_ext_manager.dat                files the manager announces (report
//                                                                  type 2); they may vanish once reported
//   RVEng/CollectInfo/data/...                                     laid out anew for every input
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orv::fuzz {

// What lies at each path of a tree, '/'-separated and relative to it: "dir", or "file " and the content
// (for large files its size and modification time).
using Snapshot = std::map<std::string, std::string>;

class Sandbox {
public:
    // The one sandbox of the process; the first call lays it out and points the registry at it.
    static Sandbox& Get();

    const std::u16string& treeDir() const { return _treeDir; }
    // The data directory exactly as the ability spells it.
    const std::u16string& dataDir() const { return _dataDir; }

    // `relative` ('/'-separated, below the tree) as the module spells paths.
    std::u16string PathOf(const std::string& relative) const;
    // A module path as the harness opens it.
    static std::filesystem::path Fs(const std::u16string& modulePath);

    // Files outside the data directory that must stay as they are, and those the manager may announce.
    const std::vector<std::string>& keptFiles() const { return _keptFiles; }
    const std::vector<std::string>& managerFiles() const { return _managerFiles; }
    // What ResetDataDir lays out in the data directory (files and directories, relative to the tree).
    const std::vector<std::string>& dataStrays() const { return _dataStrays; }
    const std::vector<std::string>& dataStrayDirs() const { return _dataStrayDirs; }

    // Empties the data directory and lays out the strays, and empties the restart-deletion list.
    void ResetDataDir() const;
    // Writes the manager's files again, as they were.
    void RestoreManagerFiles() const;

    // The tree without the data directory, as it is now, and as it was laid out.
    Snapshot Outside() const;
    const Snapshot& baseline() const { return _baseline; }
    // The names of the entries of the data directory, '/'-separated and relative to it.
    std::vector<std::string> DataEntries() const;

    // A path that the harness may hand the ability: below the tree by its exact spelling and without a
    // name made of dots and blanks only, so that no reading of it leaves the tree.
    bool Confined(const std::u16string& path) const;

private:
    Sandbox();

    std::u16string _treeDir;
    std::u16string _dataDir;
    std::filesystem::path _treeFs;
    std::filesystem::path _dataFs;
    std::filesystem::path _restartList;
    std::vector<std::string> _keptFiles;
    std::vector<std::string> _managerFiles;
    std::vector<std::string> _dataStrays;
    std::vector<std::string> _dataStrayDirs;
    Snapshot _baseline;
};

// The restart-deletion list of the POSIX backend goes to `list`; Windows keeps its own.
void KeepRestartDeletionsIn(const std::filesystem::path& list);

}  // namespace orv::fuzz
