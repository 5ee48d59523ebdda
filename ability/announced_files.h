// The data files this process counted for its own announcements, by the exact spelling it announced them
// under, until their deletion is finished. A completion uses it to tell its own announcements from
// sections another process or a planted file left in the count file, and from other spellings of them
// (the count file matches names without regard to ASCII case, and `/` names what `\` names on Windows).
// Spellings are kept as 64-bit hashes: a false match would need two paths of one count file to collide.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace orv::ability {

class AnnouncedFiles {
public:
    void Add(const std::u16string& path);
    // Forgets `path` (only that spelling); nothing happens when it was not announced.
    void Drop(const std::u16string& path);

    // True when exactly `path` was announced and is not yet dropped.
    bool Has(const std::u16string& path) const;

    // True when `path` itself was not announced but another spelling of it was: one with `\` where it has
    // `/` (or the other way round) or, with `caseMatters`, one that differs in ASCII case too. Without
    // `caseMatters` a variant in ASCII case only names the announced file (Windows) and is not another.
    bool AnnouncedUnderAnotherSpelling(const std::u16string& path, bool caseMatters) const;

private:
    mutable std::mutex _mutex;
    std::unordered_set<uint64_t> _spellings;
    // How many announced spellings share each count section, and each section with `\` for `/`.
    std::unordered_map<uint64_t, uint32_t> _sections;
    std::unordered_map<uint64_t, uint32_t> _unified;
};

}  // namespace orv::ability
