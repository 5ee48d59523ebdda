// The count store on an arbitrary existing count file, against the profile functions: the store keeps
// the profile functions' reading of the file what a writer through WriteIniString would make it.
//
// Input: the count file's bytes, up to four section names, then operations, each a choice and its
// arguments: Set (a count), MarkPendingDeletion of 0 or less followed by FinishDeletion, Remove, Count.
// The names are taken as given, and also as the file's own first sections are spelt.
//
// What must hold, after loading and after every operation, for every name in play:
// - loading the file (whatever its form) changes no reading, but for what the ANSI code page cannot
//   hold of a file in UTF-8 or UTF-16: such text reads as the code page makes it, and a section whose
//   name the code page cannot hold is not found under that name any more;
// - Set reads back as the number written, a mark of 0 and its finish read as no count (the default), a
//   mark below 0 and its finish read as that number, Remove reads as the default; Count answers what
//   the file reads (no count for the default), for every name it does not refuse;
// - nothing else changes: every name that is another section (ASCII case and outer blanks aside) reads
//   as before the operation;
// - a copy of the file given the same operations through WriteIniString reads the same for every name
//   (as the ANSI code page makes it), for every name the code page holds;
// - Set and MarkPendingDeletion refuse exactly the names the file cannot hold as they are (empty or
//   blank, a line break, a character the ANSI code page does not hold), and a refused operation changes
//   no reading; Remove finds a section as lookups do, and changes nothing for an empty name or one the
//   code page cannot hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "countstore/count_store.h"
#include "platform/profile.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/fuzz_input.h"

namespace {

using orv::countstore::CountStore;
using orv::fuzz::Shown;

constexpr size_t kReadUnits = 128;
// Two defaults no count can read as at once: a reading equal to both's own is no count.
const char16_t kDefaultA[] = u"(none-a)";
const char16_t kDefaultB[] = u"(none-b)";
// What the profile functions take for blanks around a name: tab to CR, Ctrl-Z and the space.
const char16_t kBlanks[] = u" \t\n\v\f\r\x1a";

// What the profile functions read for the count of `section`; nullopt when there is no count.
std::optional<std::u16string> Reading(const std::u16string& file, const std::u16string& section)
{
    char16_t a[kReadUnits];
    char16_t b[kReadUnits];
    using orv::platform::ReadIniString;
    const uint32_t na = ReadIniString(file, section.c_str(), u"count", kDefaultA, a, kReadUnits);
    const uint32_t nb = ReadIniString(file, section.c_str(), u"count", kDefaultB, b, kReadUnits);
    const std::u16string ta(a, na);
    const std::u16string tb(b, nb);
    if (ta == kDefaultA && tb == kDefaultB) return std::nullopt;
    FUZZ_CHECK(ta == tb, "two readings of " + Shown(section) + " differ: " + Shown(ta) + ", " + Shown(tb));
    return ta;
}

// True when `kept` is `original`, or what the ANSI code page makes of it: the store keeps its file in
// that code page, so a file in UTF-8 or UTF-16 that it takes over keeps only what the code page holds.
bool KeptAs(const std::optional<std::u16string>& original, const std::optional<std::u16string>& kept)
{
    if (original == kept) return true;
    return original && kept && AnsiToWide(WideToCodePage(*original, 0)) == *kept;
}

std::string ShownReading(const std::optional<std::u16string>& reading)
{
    return reading ? Shown(*reading) : std::string("(no count)");
}

// `name` without the blanks around it, as the profile functions set and look a section up.
std::u16string Trimmed(const std::u16string& name)
{
    const size_t first = name.find_first_not_of(kBlanks);
    if (first == std::u16string::npos) return std::u16string();
    return name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
}

// A section's name as lookups compare it: blanks around it dropped, ASCII letters lowered.
std::u16string Folded(const std::u16string& name)
{
    std::u16string folded = Trimmed(name);
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return folded;
}

bool AnsiHolds(const std::u16string& text)
{
    return AnsiToWide(WideToCodePage(text, 0)) == text;
}

bool Refusable(const std::u16string& name)
{
    return Folded(name).empty() || name.find_first_of(u"\r\n") != std::u16string::npos || !AnsiHolds(name);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The section names of `file`, as the profile functions list them (at most `most`).
std::vector<std::u16string> SectionNames(const std::u16string& file, size_t most)
{
    std::vector<char16_t> list(4096);
    const uint32_t n = orv::platform::ReadIniString(file, nullptr, nullptr, u"", list.data(),
                                                    static_cast<uint32_t>(list.size()));
    std::vector<std::u16string> names;
    for (size_t at = 0; at < n && names.size() < most;) {
        const std::u16string name(list.data() + at);
        if (name.empty()) break;
        names.push_back(name);
        at += name.size() + 1;
    }
    return names;
}

struct Readings {
    std::vector<std::optional<std::u16string>> store;
    std::vector<std::optional<std::u16string>> copy;
};

const orv::test::TempDir& Dir()
{
    static const orv::test::TempDir dir;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orv::fuzz::FuzzInput in(data, size);
    const orv::test::TempDir& dir = Dir();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.fs(), ec))
        std::filesystem::remove_all(entry.path(), ec);

    const std::string bytes = in.Text(8192);
    const std::u16string storeFile = dir.wide() + u"\\unref_file.ini";
    const std::u16string copyFile = dir.wide() + u"\\copy.ini";
    if (!bytes.empty()) {
        WriteFile(dir.fs() / "unref_file.ini", bytes);
        WriteFile(dir.fs() / "copy.ini", bytes);
    }

    std::vector<std::u16string> names;
    for (int i = 0; i < 4; ++i) {
        std::u16string name = in.WideText(60);
        name.erase(std::remove(name.begin(), name.end(), u'\0'), name.end());
        names.push_back(name);
    }
    for (const std::u16string& name : SectionNames(storeFile, 4))
        names.push_back(name);

    const auto readAll = [&](Readings& out) {
        out.store.clear();
        out.copy.clear();
        for (const std::u16string& name : names) {
            out.store.push_back(Reading(storeFile, name));
            out.copy.push_back(Reading(copyFile, name));
        }
    };
    Readings before;
    readAll(before);

    std::shared_ptr<CountStore> store = CountStore::ForFile(storeFile);
    FUZZ_CHECK(store != nullptr, "no store");
    FUZZ_CHECK(store->Load(), "the store could not load " + Shown(bytes));
    Readings now;
    readAll(now);
    for (size_t i = 0; i < names.size(); ++i)
        // A section whose name the code page cannot hold is no longer found under that name.
        FUZZ_CHECK(!AnsiHolds(names[i]) || KeptAs(before.store[i], now.store[i]),
                   "loading " + Shown(bytes) + " changed the reading of " + Shown(names[i]) + " from " +
                       ShownReading(before.store[i]) + " to " + ShownReading(now.store[i]));

    for (int step = 0; step < 24 && !in.empty(); ++step) {
        before = now;
        const uint32_t op = in.Choice(4);
        const size_t target = in.Choice(static_cast<uint32_t>(names.size()));
        const std::u16string& name = names[target];
        const std::u16string trimmed = Trimmed(name);
        std::string what;
        bool changed = true;
        std::optional<std::u16string> expected;
        std::optional<std::u16string> copyValue;  // what the copy is given; nullopt removes the section
        if (op == 0 || op == 1) {
            const int32_t count =
                op == 0 ? static_cast<int32_t>(in.Uint32()) : -static_cast<int32_t>(in.Choice(3));
            bool done = false;
            if (op == 0) {
                what = "Set(" + Shown(name) + ", " + std::to_string(count) + ")";
                done = store->Set(name, count);
            } else {
                what = "MarkPendingDeletion(" + Shown(name) + ", " + std::to_string(count) +
                       ") and FinishDeletion";
                done = store->MarkPendingDeletion(name, count);
                if (done) FUZZ_CHECK(store->FinishDeletion(name), what + ": FinishDeletion failed");
            }
            FUZZ_CHECK(done == !Refusable(name), what + (done ? " took a name it cannot hold" : " failed"));
            changed = done;
            if (done && !(op == 1 && count == 0)) {
                const std::string number = std::to_string(count);
                expected = std::u16string(number.begin(), number.end());
                copyValue = expected;
            }
        } else if (op == 2) {
            what = "Remove(" + Shown(name) + ")";
            // Removal matches as lookups do (blanks around the name, line breaks included, dropped); an
            // empty name or one the code page cannot hold is none of the store's sections: nothing changes.
            const bool removed = store->Remove(name);
            FUZZ_CHECK(removed || Refusable(name), what + " failed");
            changed = removed && !Folded(name).empty() && AnsiHolds(name);
        } else {
            what = "Count(" + Shown(name) + ")";
            const std::optional<int32_t> count = store->Count(name);
            const std::optional<std::u16string>& reading = before.store[target];
            // A name the store refuses is no section of its own: the empty name reads the lines before the
            // first header, which the store does not count.
            FUZZ_CHECK(Refusable(name) || count.has_value() == reading.has_value(),
                       what + " gave " + (count ? std::to_string(*count) : std::string("none")) +
                           " where the file reads " + ShownReading(reading));
            changed = false;
        }
        if (changed && copyValue) {
            FUZZ_CHECK(orv::platform::WriteIniString(copyFile, trimmed.c_str(), u"count", copyValue->c_str()),
                       what + ": the copy could not be written");
        } else if (changed) {
            // One removal through the profile functions takes the first copy of a section only, and the
            // next copy then reads; the store takes them all, so the copy is given one removal per copy.
            for (int copies = 0; copies < 64; ++copies) {
                const std::vector<std::u16string> listed = SectionNames(copyFile, SIZE_MAX);
                const auto same = std::find_if(listed.begin(), listed.end(), [&](const std::u16string& n) {
                    return Folded(n) == Folded(name);
                });
                if (same == listed.end()) break;
                FUZZ_CHECK(orv::platform::WriteIniString(copyFile, same->c_str(), nullptr, nullptr),
                           what + ": the copy could not be written");
            }
        }

        readAll(now);
        const std::u16string folded = Folded(name);
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string of = what + ", on " + Shown(bytes) + ": " + Shown(names[i]) + " reads ";
            if (changed && Folded(names[i]) == folded) {
                FUZZ_CHECK(now.store[i] == expected,
                           of + ShownReading(now.store[i]) + ", expected " + ShownReading(expected));
            } else {
                FUZZ_CHECK(now.store[i] == before.store[i],
                           of + ShownReading(now.store[i]) + ", before " + ShownReading(before.store[i]));
            }
            FUZZ_CHECK(!AnsiHolds(names[i]) || KeptAs(now.copy[i], now.store[i]),
                       of + ShownReading(now.store[i]) + " where the copy reads " +
                           ShownReading(now.copy[i]));
        }
    }
    return 0;
}
