// The count store against the profile functions themselves: every row runs its steps on a file kept by
// the store and, as WritePrivateProfileStringW calls, on a second file; after every step the profile
// functions (the real ones under Wine, the module's own on POSIX) must read the same from both: the
// counts, the keys of the sections and the list of sections. Both files may start from the same bytes,
// which an older version or an editor left.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "countstore/count_store.h"
#include "platform/profile.h"
#include "tests/common/temp_dir.h"

namespace {

using orv::countstore::CountStore;
using orv::platform::ReadIniString;
using orv::platform::WriteIniString;

enum class Kind { kSet, kRemove, kMark, kFinish, kCheckAll };

struct Step {
    Kind kind;
    std::u16string section;
    int32_t count = 0;
};

Step Set(std::u16string section, int32_t count)
{
    return {Kind::kSet, std::move(section), count};
}
Step Remove(std::u16string section)
{
    return {Kind::kRemove, std::move(section), 0};
}
// A completion that reaches `count` (0 or less): marked, and then finished after the deletion.
Step Mark(std::u16string section, int32_t count)
{
    return {Kind::kMark, std::move(section), count};
}
Step Finish(std::u16string section, int32_t count)
{
    return {Kind::kFinish, std::move(section), count};
}

struct Row {
    const char* name;
    std::string start;  // the bytes both files start with; empty: no file
    std::vector<std::u16string> names;  // read after every step, besides the step's own section
    std::vector<Step> steps;
};

std::u16string Decimal(int32_t n)
{
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// What the module's calls amount to in profile-function calls.
void ApplyToReference(const std::u16string& file, const Step& step)
{
    switch (step.kind) {
        case Kind::kSet:
        case Kind::kMark:
            ASSERT_TRUE(WriteIniString(file, step.section.c_str(), u"count", Decimal(step.count).c_str()));
            break;
        case Kind::kRemove: ASSERT_TRUE(WriteIniString(file, step.section.c_str(), nullptr, nullptr)); break;
        case Kind::kFinish:
            if (step.count == 0) {
                ASSERT_TRUE(WriteIniString(file, step.section.c_str(), nullptr, nullptr));
            }
            break;
        case Kind::kCheckAll: break;
    }
}

void ApplyToStore(CountStore& store, const Step& step)
{
    switch (step.kind) {
        case Kind::kSet: ASSERT_TRUE(store.Set(step.section, step.count)); break;
        case Kind::kRemove: ASSERT_TRUE(store.Remove(step.section)); break;
        case Kind::kMark: ASSERT_TRUE(store.MarkPendingDeletion(step.section, step.count)); break;
        case Kind::kFinish: ASSERT_TRUE(store.FinishDeletion(step.section)); break;
        case Kind::kCheckAll: break;
    }
}

std::u16string Read(const std::u16string& file, const char16_t* section, const char16_t* key, uint32_t size)
{
    std::u16string buffer(size, u'\0');
    const uint32_t n = ReadIniString(file, section, key, u"(none)", buffer.data(), size);
    // Lists are NUL-separated; keep every unit the call counted.
    buffer.resize(section == nullptr || key == nullptr ? n + 1 : n);
    return buffer;
}

// A NUL-separated list's entries, sorted.
std::vector<std::u16string> SortedList(const std::u16string& list)
{
    std::vector<std::u16string> entries;
    for (size_t begin = 0; begin < list.size();) {
        const size_t end = list.find(u'\0', begin);
        const size_t stop = end == std::u16string::npos ? list.size() : end;
        if (stop > begin) entries.push_back(list.substr(begin, stop - begin));
        begin = stop + 1;
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void ExpectSameReads(const std::u16string& store, const std::u16string& reference,
                     const std::vector<std::u16string>& names)
{
    // The same sections, not always in the same order: a new section may take the place a removed one left.
    EXPECT_EQ(SortedList(Read(store, nullptr, nullptr, 1 << 20)),
              SortedList(Read(reference, nullptr, nullptr, 1 << 20)))
        << "the list of sections";
    for (const std::u16string& name : names) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(Read(store, name.c_str(), u"count", 32), Read(reference, name.c_str(), u"count", 32));
        EXPECT_EQ(Read(store, name.c_str(), nullptr, 4096), Read(reference, name.c_str(), nullptr, 4096))
            << "the keys of the section";
    }
}

const std::u16string kA = u"c:\\prog\\rveng\\collectinfo\\data\\abc_1700000000.dat";
const std::u16string kB = u"c:\\prog\\rveng\\collectinfo\\data\\abc_1700000000_1.dat";
const std::u16string kC = u"c:\\prog\\rveng\\collectinfo\\data\\\u8FDB\u7A0B_1700000001.dat";  // 进程

// Many sections of which most are removed again: the blanks reach the compaction's threshold.
Row CompactionRow()
{
    Row row{"enough removals for a compaction", "", {}, {}};
    const int kSections = 420;
    auto name = [](int i) {
        return u"c:\\program files\\a product with a long name\\and a longer subfolder "
               u"name\\rveng\\collectinfo\\"
               u"data\\a record type with a long name of its own_" +
               Decimal(i) + u"_1700000000.dat";
    };
    for (int i = 0; i < kSections; ++i)
        row.steps.push_back(Set(name(i), 2));
    for (int i = 0; i < kSections; ++i) {
        if (i % 10 == 0) continue;
        row.steps.push_back(i % 2 == 0 ? Remove(name(i)) : Mark(name(i), 0));
        if (i % 2 != 0) row.steps.push_back(Finish(name(i), 0));
    }
    row.steps.push_back(Set(name(5), 7));
    row.steps.push_back(Set(name(10), 1));
    for (int i = 0; i < kSections; i += 10)
        row.names.push_back(name(i));
    row.names.push_back(name(5));
    row.steps.push_back(Step{Kind::kCheckAll, u"", 0});
    return row;
}

std::vector<Row> Rows()
{
    return {
        {"announcements, decrements and removals",
         "",
         {kA, kB, kC},
         {Set(kA, 2), Set(kB, 1), Set(kC, 3), Set(kA, 1), Mark(kB, 0), Finish(kB, 0), Set(kC, 2), Mark(kA, 0),
          Finish(kA, 0), Set(kB, 3), Mark(kA, -1), Finish(kA, -1), Set(kA, 2147483647),
          Set(kC, -2147483647 - 1), Set(kA, 0), Remove(kC), Remove(kC)}},

        {"names in any ASCII case and with blanks around them",
         "",
         {kA, u"C:\\Prog\\RVEng\\X.dat", u"x"},
         {Set(u"C:\\PROG\\RVENG\\COLLECTINFO\\DATA\\ABC_1700000000.DAT", 4), Set(kA, 3),
          Set(u"  c:\\prog\\rveng\\x.dat ", 1), Set(u"c:\\prog\\rveng\\x.dat", 2), Set(u" x ", 5),
          Remove(u"X"), Remove(u"c:\\prog\\RVENG\\x.dat")}},

        {"a file as the profile functions wrote it",
         "[" + std::string(kA.begin(), kA.end()) + "]\r\ncount=2\r\n[b]\r\ncount=1\r\n",
         {kA, u"b", u"c"},
         {Set(kA, 1), Mark(u"b", 0), Finish(u"b", 0), Set(u"c", 12), Set(kA, -12345), Set(u"b", 1)}},

        {"an editor's file: blank lines, blanks around names, case, comments, other keys",
         "top=1\r\n\r\n  [ Sec1 ]  \r\n\r\n  COUNT =  7  \r\nother=x\r\n;note=y\r\n\r\n[sec2]\r\nkey=v\r\n"
         "[Sec3]\r\ncount\r\ncount=9\r\n[sec4]\r\ncount=\"5\"\r\n[sec5]\r\ncount=x7\r\n[sec6]\r\ncount="
         "99999999999\r\n",
         {u"sec1", u"sec2", u"sec3", u"sec4", u"sec5", u"sec6", u""},
         {Set(u"sec1", 6), Set(u"sec2", 1), Set(u"sec3", 4), Set(u"sec4", 4), Mark(u"sec5", -1),
          Finish(u"sec5", -1), Set(u"sec6", 1), Remove(u"sec1"), Set(u"new", 1), Remove(u"sec2")}},

        {"LF and CR line ends, no line end at the end",
         "[a]\ncount=1\n[b]\rcount=2\r[c]\r\ncount=3",
         {u"a", u"b", u"c", u"d"},
         {Set(u"a", 2), Set(u"b", 3), Set(u"c", 4), Set(u"d", 5), Remove(u"c"), Set(u"c", 1)}},

        {"a UTF-8 file with its byte-order mark",
         "\xEF\xBB\xBF[a]\r\ncount=1\r\n[\xE8\xBF\x9B]\r\ncount=2\r\n",
         {u"a", u"\u8FDB"},
         {Set(u"a", 3), Set(u"\u8FDB", 1), Remove(u"a")}},

        {"a UTF-16 file with its byte-order mark",
         std::string("\xFF\xFE[\0a\0]\0\r\0\n\0c\0o\0u\0n\0t\0=\0"
                     "4\0\r\0\n\0",
                     30),
         {u"a", u"b"},
         {Set(u"a", 3), Set(u"b", 1)}},

        {"text in code page 936",
         "[\xBD\xF8\xB3\xCC]\r\ncount=1\r\n",
         {u"\u8FDB\u7A0B", kC},
         {Set(u"\u8FDB\u7A0B", 2), Set(kC, 1), Mark(kC, 0), Finish(kC, 0)}},

        CompactionRow(),
    };
}

TEST(CountStoreTable, ProfileFunctionsReadTheStoresFileAsTheirOwn)
{
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        orv::test::TempDir dir;
        const std::u16string store = dir.wide() + u"\\unref_file.ini";
        const std::u16string reference = dir.wide() + u"\\reference.ini";
        if (!r.start.empty()) {
            orv::test::WriteFileBytes(dir.fs() / "unref_file.ini", r.start);
            orv::test::WriteFileBytes(dir.fs() / "reference.ini", r.start);
        }
        std::shared_ptr<CountStore> counts = CountStore::ForFile(store);
        ASSERT_NE(counts, nullptr);
        ASSERT_TRUE(counts->Load());
        ExpectSameReads(store, reference, r.names);
        const bool everyStep = r.steps.size() < 100;
        for (size_t i = 0; i < r.steps.size(); ++i) {
            const Step& step = r.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            ApplyToStore(*counts, step);
            ApplyToReference(reference, step);
            if (everyStep || step.kind == Kind::kCheckAll) {
                std::vector<std::u16string> names = r.names;
                if (!step.section.empty()) names.push_back(step.section);
                ExpectSameReads(store, reference, names);
            } else {
                EXPECT_EQ(Read(store, step.section.c_str(), u"count", 32),
                          Read(reference, step.section.c_str(), u"count", 32));
            }
            if (::testing::Test::HasFailure()) return;
        }
        if (r.steps.size() >= 100) {
            EXPECT_GT(counts->figures().compactions, 0u) << "the row is meant to compact";
        }
    }
}

}  // namespace
