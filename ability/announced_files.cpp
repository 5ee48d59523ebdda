#include "ability/announced_files.h"

#include "ability/data_file_rules.h"

namespace orv::ability {
namespace {

uint64_t HashOf(const std::u16string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char16_t c : text) {
        hash = (hash ^ (c & 0xFF)) * 1099511628211ull;
        hash = (hash ^ (c >> 8)) * 1099511628211ull;
    }
    return hash;
}

void Lower(std::unordered_map<uint64_t, uint32_t>& counts, uint64_t key)
{
    const auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0) counts.erase(it);
}

}  // namespace

void AnnouncedFiles::Add(const std::u16string& path)
{
    const std::u16string section = RefCountSectionOf(path);
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_spellings.insert(HashOf(path)).second) return;
    ++_sections[HashOf(section)];
    ++_unified[HashOf(WithBackslashes(section))];
}

void AnnouncedFiles::Drop(const std::u16string& path)
{
    const std::u16string section = RefCountSectionOf(path);
    std::lock_guard<std::mutex> guard(_mutex);
    if (_spellings.erase(HashOf(path)) == 0) return;
    Lower(_sections, HashOf(section));
    Lower(_unified, HashOf(WithBackslashes(section)));
}

bool AnnouncedFiles::Has(const std::u16string& path) const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _spellings.count(HashOf(path)) != 0;
}

bool AnnouncedFiles::AnnouncedUnderAnotherSpelling(const std::u16string& path, bool caseMatters) const
{
    const std::u16string section = RefCountSectionOf(path);
    std::lock_guard<std::mutex> guard(_mutex);
    if (_spellings.count(HashOf(path)) != 0) return false;
    if (_unified.count(HashOf(WithBackslashes(section))) == 0) return false;
    return caseMatters || _sections.count(HashOf(section)) == 0;
}

}  // namespace orv::ability
