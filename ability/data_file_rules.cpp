#include "ability/data_file_rules.h"

#include <limits>
#include <type_traits>

#include "support/install.h"
#include "support/json.h"

namespace orv::ability {
namespace {

template <typename Char> Char AsciiLower(Char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char> bool HasControlCharacterIn(const std::basic_string<Char>& text)
{
    for (const Char c : text) {
        if (static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c)) < 0x20) return true;
    }
    return false;
}

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// Separators made `\`, ASCII letters lowered.
std::u16string Folded(const std::u16string& path)
{
    std::u16string folded;
    folded.reserve(path.size());
    for (const char16_t c : path)
        folded += IsSeparator(c) ? u'\\' : AsciiLower(c);
    return folded;
}

// `dir` folded and without trailing separators.
std::u16string FoldedDirectory(const std::u16string& dir)
{
    std::u16string folded = Folded(dir);
    while (!folded.empty() && folded.back() == u'\\')
        folded.pop_back();
    return folded;
}

bool OnlyDotsAndBlanks(const std::u16string& name)
{
    for (const char16_t c : name) {
        if (c != u'.' && c != u' ') return false;
    }
    return true;
}

// What follows `dir` and one separator in `path`, folded; false when `path` does not begin so.
bool RemainderBelow(const std::u16string& dir, const std::u16string& path, std::u16string& remainder)
{
    const std::u16string folder = FoldedDirectory(dir);
    if (folder.empty()) return false;
    const std::u16string folded = Folded(path);
    if (folded.size() <= folder.size() + 1 || folded.compare(0, folder.size(), folder) != 0 ||
        folded[folder.size()] != u'\\')
        return false;
    remainder = folded.substr(folder.size() + 1);
    return true;
}

}  // namespace

std::u16string RefCountSectionOf(const std::u16string& path)
{
    std::u16string section = path;
    for (char16_t& c : section)
        c = AsciiLower(c);
    return section;
}

bool HasControlCharacter(const std::u16string& text)
{
    return HasControlCharacterIn(text);
}
bool HasControlCharacter(const std::string& text)
{
    return HasControlCharacterIn(text);
}

std::u16string DataFileName(const std::u16string& typeName, long long seconds, int32_t n)
{
    std::u16string name;
    if (n == 0)
        AppendFormat(name, u"%s_%I64d.dat", {typeName, seconds});
    else
        AppendFormat(name, u"%s_%I64d_%d.dat", {typeName, seconds, n});
    return name;
}

bool IsDirectEntryOf(const std::u16string& dir, const std::u16string& path)
{
    std::u16string remainder;
    return RemainderBelow(dir, path, remainder) && remainder.find(u'\\') == std::u16string::npos;
}

bool HasOuterBlank(const std::u16string& path)
{
    return !path.empty() && (path.front() == u' ' || path.back() == u' ');
}

std::u16string WithBackslashes(const std::u16string& path)
{
    std::u16string result = path;
    for (char16_t& c : result) {
        if (c == u'/') c = u'\\';
    }
    return result;
}

bool IsUsableTypeName(const std::u16string& typeName)
{
    if (HasControlCharacter(typeName) || typeName.find(u"..") != std::u16string::npos) return false;
    for (const char16_t c : typeName) {
        if (IsSeparator(c) || c == u':') return false;
    }
    return true;
}

bool LiesBelow(const std::u16string& dir, const std::u16string& path)
{
    std::u16string remainder;
    if (!RemainderBelow(dir, path, remainder)) return false;
    bool named = false;
    size_t start = 0;
    while (start <= remainder.size()) {
        size_t end = remainder.find(u'\\', start);
        if (end == std::u16string::npos) end = remainder.size();
        const std::u16string name = remainder.substr(start, end - start);
        // Doubled separators count as one, as Windows takes them.
        if (!name.empty()) {
            if (OnlyDotsAndBlanks(name)) return false;
            named = true;
        }
        start = end + 1;
    }
    return named;
}

bool HasAmbiguousSpellingBelow(const std::u16string& dir, const std::u16string& path)
{
    std::u16string remainder;
    if (!RemainderBelow(dir, path, remainder)) return false;
    // Folding keeps every unit in its place, so the path's own spelling starts at the same offset.
    const size_t start = path.size() - remainder.size();
    if (path[start - 1] != u'\\') return true;
    size_t nameStart = start;
    while (nameStart <= path.size()) {
        size_t end = path.find(u'\\', nameStart);
        if (end == std::u16string::npos) end = path.size();
        const std::u16string name = path.substr(nameStart, end - nameStart);
        if (name.empty() || name == u"." || name == u".." ||
            name.find_first_of(u"/:") != std::u16string::npos || name.back() == u' ' || name.back() == u'.')
            return true;
        nameStart = end + 1;
    }
    return false;
}

int32_t Int32MemberOr0(const Json::Value& value, const char* name)
{
    try {
        const Json::Value* member = JsonMember(value, name);
        if (member == nullptr || member->isString() || !member->isConvertibleTo(Json::intValue)) return 0;
        return member->asInt();
    } catch (...) {
        return 0;
    }
}

}  // namespace orv::ability
