// The file-system work of a record's life through the ability (its announcement, each session's
// completion, its deletion), counted call by call in the platform layer and held to a budget: the work the
// same record needs done raw (create and write the data file, write each count through the held count
// file, delete the data file) plus a small constant. On a real endpoint every open passes through each
// file-system filter driver installed, so the number of opens, not their speed here, is what is held.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs_calls.h"
#include "tests/common/temp_dir.h"
#include "tests/unit/datafiles/datafiles_fixture.h"

namespace orv::test {
namespace {

using orv::platform::FsCall;

// The raw work opens the new data file and, for its deletion, the file again on Windows (DeleteFileW opens
// it; unlink opens nothing).
#ifdef _WIN32
constexpr uint64_t kRawOpens = 2;
#else
constexpr uint64_t kRawOpens = 1;
#endif
// What the module may open beyond that, per record.
constexpr uint64_t kExtraOpens = 2;
constexpr int kSessions = 3;
constexpr int kRecords = 8;

struct Work {
    double opens = 0;
    double resolves = 0;
    double looks = 0;
    double stamps = 0;
    double writes = 0;
    double flushes = 0;
    double removes = 0;
    double renames = 0;
    double locks = 0;
};

std::ostream& operator<<(std::ostream& out, const Work& w)
{
    return out << "opens " << w.opens << ", resolves " << w.resolves << ", looks " << w.looks << ", stamps "
               << w.stamps << ", writes " << w.writes << ", flushes " << w.flushes << ", removes "
               << w.removes << ", renames " << w.renames << ", locks " << w.locks;
}

class WorkBudgetTest : public DataFileTest {
protected:
    enum class Kind {
        kWrittenByTheAbility,  // report type 1: the ability writes the record's file
        kWrittenByTheManager,  // report type 2: the manager wrote the file and names it
    };

    // One record delivered and announced for kSessions sessions; its path.
    std::u16string DeliverOne(Kind kind, int n)
    {
        if (kind == Kind::kWrittenByTheAbility) {
            EXPECT_EQ(Deliver(u"report", kRecordTypeOne), 1);
            return LastAnnouncedPath();
        }
        const std::u16string path = DataDir() + u"\\tg_ext_" + Widen(std::to_string(n)) + u".dat";
        // The manager's own write, not the module's: done before the count starts.
        const std::filesystem::path fs = FsPath(path);
        WriteFileBytes(fs, "record");
        EXPECT_EQ(Announce(path), 1);
        return path;
    }

    // The counts per record of `kRecords` lives, each delivered and completed `completions` times, the
    // counting around the module's calls only (the manager's writes are the manager's).
    Work PerRecord(Kind kind, int completions)
    {
        SetSessions(kSessions);
        // One life first, so that what happens once (the count file's opening) stays out.
        const std::u16string first = DeliverOne(kind, 0);
        for (int i = 0; i < kSessions; ++i)
            Complete(first);
        std::vector<std::u16string> paths;
        for (int r = 1; r <= kRecords; ++r) {
            if (kind == Kind::kWrittenByTheManager) {
                const std::u16string path = DataDir() + u"\\tg_ext_" + Widen(std::to_string(r)) + u".dat";
                WriteFileBytes(FsPath(path), "record");
                paths.push_back(path);
            }
        }
        orv::platform::StartCountingFsCalls();
        for (int r = 1; r <= kRecords; ++r) {
            std::u16string path;
            if (kind == Kind::kWrittenByTheAbility) {
                EXPECT_EQ(Deliver(u"report", kRecordTypeOne), 1);
                path = LastAnnouncedPath();
            } else {
                path = paths[static_cast<size_t>(r - 1)];
                EXPECT_EQ(Announce(path), 1);
            }
            for (int i = 0; i < completions; ++i)
                Complete(path);
        }
        const orv::platform::FsCallCounts counts = orv::platform::CountedFsCalls();
        orv::platform::StopCountingFsCalls();
        auto per = [&counts](FsCall call) {
            return static_cast<double>(counts[static_cast<size_t>(call)]) / kRecords;
        };
        Work work;
        work.opens = per(FsCall::kOpen);
        work.resolves = per(FsCall::kResolve);
        work.looks = per(FsCall::kLook);
        work.stamps = per(FsCall::kStamp);
        work.writes = per(FsCall::kWrite);
        work.flushes = per(FsCall::kFlush);
        work.removes = per(FsCall::kRemove);
        work.renames = per(FsCall::kRename);
        work.locks = per(FsCall::kLock);
        return work;
    }
};

// A record's whole life: announced, completed by every session, deleted. The count changes: the
// announcement, one per completion, and the section's removal after the deletion.
TEST_F(WorkBudgetTest, ARecordsLifeStaysWithinItsBudget)
{
    for (const Kind kind : {Kind::kWrittenByTheAbility, Kind::kWrittenByTheManager}) {
        SCOPED_TRACE(kind == Kind::kWrittenByTheAbility ? "report type 1" : "report type 2");
        const Work work = PerRecord(kind, kSessions);
        std::cout << (kind == Kind::kWrittenByTheAbility ? "type 1" : "type 2") << " record, " << kSessions
                  << " sessions: " << work << "\n";
        const uint64_t rawOpens = kind == Kind::kWrittenByTheAbility ? kRawOpens : kRawOpens - 1;
        EXPECT_LE(work.opens, rawOpens + kExtraOpens) << work;
        EXPECT_LE(work.resolves, 1) << "one path resolution per deletion: " << work;
        EXPECT_LE(work.stamps, kSessions + 2) << "one stamp check per count change at most: " << work;
        EXPECT_EQ(work.removes, 1) << work;
        EXPECT_LE(work.flushes, kSessions + 2) << "one flush per count change at most: " << work;
    }
}

// A completion that leaves the count above 0 deletes nothing and resolves no path: one count change.
TEST_F(WorkBudgetTest, ACompletionThatDeletesNothingIsOneCountChange)
{
    const Work announced = PerRecord(Kind::kWrittenByTheAbility, 0);
    const Work once = PerRecord(Kind::kWrittenByTheAbility, 1);
    Work completion;
    completion.opens = once.opens - announced.opens;
    completion.resolves = once.resolves - announced.resolves;
    completion.looks = once.looks - announced.looks;
    completion.stamps = once.stamps - announced.stamps;
    completion.flushes = once.flushes - announced.flushes;
    completion.removes = once.removes - announced.removes;
    std::cout << "a completion that deletes nothing: " << completion << "\n";
    EXPECT_EQ(completion.opens, 0) << completion;
    EXPECT_EQ(completion.resolves, 0) << completion;
    EXPECT_LE(completion.stamps, 1) << completion;
    EXPECT_LE(completion.flushes, 1) << completion;
    EXPECT_EQ(completion.removes, 0) << completion;
}

}  // namespace
}  // namespace orv::test
