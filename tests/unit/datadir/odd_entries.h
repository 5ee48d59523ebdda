// Entries of a data directory that the module never makes and an operator may still find: names that are
// no valid text or hold a line break, and a symbolic link to the directory. Win32 refuses to make them,
// so under Wine they are made on the POSIX side, by a shell that Wine starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orv::test {

// True where a file name is the bytes the test gives (POSIX); false where the system shows names as
// UTF-16 text (Windows: under Wine a name that is no UTF-8 reads with U+FFFD in place of each bad byte).
extern const bool kNamesAreBytes;

// Makes the file `dir`/`nameBytes` (the name's bytes as the POSIX side stores them) holding `content`,
// last written at `modifiedSeconds` (since 1970). False where that cannot be done (Windows without Wine).
bool MakeFileNamedByBytes(const std::filesystem::path& dir, const std::string& nameBytes,
                          const std::string& content, int64_t modifiedSeconds);

// Removes everything in `dir`, what the two functions here made included: under Wine, Win32 cannot
// delete a name it cannot spell, nor see a link that leads nowhere, and removing a directory that holds
// one waits for ever.
void RemoveEverythingIn(const std::filesystem::path& dir);

// Makes `dir`/`link` a symbolic link to `dir`/`target`. False where that cannot be done.
bool MakeDirectoryLink(const std::filesystem::path& dir, const std::string& link, const std::string& target);

}  // namespace orv::test
