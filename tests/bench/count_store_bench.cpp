// Cost of the count store's changes, each beside the floor of writing one count in place in a file of the
// same size and flushing it (pwrite + fdatasync; WriteFile + FlushFileBuffers), at 10 to 100,000
// sections in the file:
//   - announcement: Set of a new section;
//   - decrement: Set of an existing section to a lower count;
//   - removal: MarkPendingDeletion + FinishDeletion of a count reaching 0, as a completion does; and a
//     plain Remove;
//   - a record's whole life with three sessions (announced at 3, counted down twice, removed), long
//     enough to include the store's compactions (counter "compactions");
//   - one compaction: a removal from a file whose blanked sections already outweigh the live ones.
// The ratio counters are the figures that matter; absolute times follow the disk's load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "countstore/count_file.h"
#include "countstore/count_store.h"
#include "sandbox/floor_io.h"
#include "tests/bench/count_file_maker.h"
#include "tests/bench/paired.h"
#include "tests/common/temp_dir.h"

namespace {

using orv::bench::CountFileShape;
using orv::bench::Fail;
using orv::bench::Paired;
using orv::countstore::CountStore;

constexpr char kDataDir[] = "c:\\prog\\rveng\\collectinfo\\data\\";

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

orv::test::TempDir& Dir()
{
    static orv::test::TempDir dir;
    return dir;
}

// A loaded store of a count file with `sections` sections, and beside it the floor: a copy of the same
// bytes held open, written at the middle section's count.
class Rig {
public:
    // The directory is made first, so that it is removed after the rig let go of its files.
    Rig() { Dir(); }

    bool Prepare(benchmark::State& state, const CountFileShape& shape)
    {
        store.reset();
        floorFile.Close();
        const std::string name = "counts_" + std::to_string(++_files) + ".ini";
        const std::filesystem::path path = Dir().fs() / name;
        const std::filesystem::path floorPath = Dir().fs() / "floor.ini";
        orv::bench::MadeCountFile made;
        if (!orv::bench::MakeCountFile(path, shape, &made) || !orv::bench::MakeCountFile(floorPath, shape)) {
            Fail(state, "cannot write the count files");
            return false;
        }
        std::error_code ec;
        std::filesystem::remove(Dir().fs() / ("counts_" + std::to_string(_files - 1) + ".ini"), ec);
        store = CountStore::ForFile(Dir().wide(Wide(name)));
        if (store == nullptr || !store->Load() || !floorFile.Open(floorPath)) {
            Fail(state, "cannot load the count file or open the floor's");
            return false;
        }
        fileBytes = made.bytes;
        middle = made.middle;
        floorField = made.middleField;
        return true;
    }

    // The floor: one count written over the middle section's and flushed.
    bool Floor()
    {
        std::string field = orv::countstore::CountField(--_floorCount, false);
        field.resize(orv::countstore::kCountFieldWidth, ' ');
        return floorFile.WriteAt(floorField, field) && floorFile.Flush();
    }

    std::u16string NewName()
    {
        return Wide(std::string(kDataDir) + "new_" + std::to_string(++_names) + ".dat");
    }

    std::shared_ptr<CountStore> store;
    sandbox::InPlaceFile floorFile;
    uint64_t fileBytes = 0;
    std::u16string middle;
    uint64_t floorField = 0;

private:
    int64_t _files = 0;
    int64_t _names = 0;
    int32_t _floorCount = 1000000000;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

CountFileShape Shape(int64_t sections)
{
    CountFileShape shape;
    shape.sections = sections;
    shape.prefix = std::string(kDataDir) + "bench_";
    return shape;
}

void Finish(benchmark::State& state, Paired& paired, Rig& rig)
{
    paired.Report();
    state.counters["file_kb"] = static_cast<double>(rig.fileBytes) / 1024;
}

void BM_Announce(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.Prepare(state, Shape(state.range(0)))) return;
    Paired paired(state);
    for (auto _ : state) {
        const std::u16string name = rig.NewName();
        if (!paired.Pair(
                "Set of a new section", [&] { return rig.store->Set(name, 3); }, [&] { return rig.Floor(); }))
            break;
        paired.EndIteration();
        // Back to the same number of sections, outside the time.
        if (!rig.store->Remove(name)) {
            Fail(state, "Remove failed");
            break;
        }
    }
    Finish(state, paired, rig);
}

void BM_Decrement(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.Prepare(state, Shape(state.range(0)))) return;
    Paired paired(state);
    int32_t count = Shape(0).count;
    for (auto _ : state) {
        --count;
        if (!paired.Pair(
                "Set to a lower count", [&] { return rig.store->Set(rig.middle, count); },
                [&] { return rig.Floor(); }))
            break;
        paired.EndIteration();
    }
    Finish(state, paired, rig);
}

// What a completion does to a count reaching 0: the mark, then (after the data file's deletion) the end.
void BM_Removal(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.Prepare(state, Shape(state.range(0)))) return;
    Paired paired(state);
    for (auto _ : state) {
        const std::u16string name = rig.NewName();
        if (!rig.store->Set(name, 1)) {
            Fail(state, "Set failed");
            break;
        }
        const auto remove = [&] {
            return rig.store->MarkPendingDeletion(name, 0) && rig.store->FinishDeletion(name);
        };
        if (!paired.Pair("MarkPendingDeletion + FinishDeletion", remove, [&] { return rig.Floor(); })) break;
        paired.EndIteration();
    }
    Finish(state, paired, rig);
}

void BM_Remove(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.Prepare(state, Shape(state.range(0)))) return;
    Paired paired(state);
    for (auto _ : state) {
        const std::u16string name = rig.NewName();
        if (!rig.store->Set(name, 1)) {
            Fail(state, "Set failed");
            break;
        }
        if (!paired.Pair(
                "Remove", [&] { return rig.store->Remove(name); }, [&] { return rig.Floor(); }))
            break;
        paired.EndIteration();
    }
    Finish(state, paired, rig);
}

// One record with three sessions per iteration: four changes, each paired with one floor write. The
// ratio of the totals is the long-run average, compactions included.
void BM_RecordLife(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.Prepare(state, Shape(state.range(0)))) return;
    const uint64_t compactionsBefore = rig.store->figures().compactions;
    Paired paired(state);
    const auto floor = [&] { return rig.Floor(); };
    for (auto _ : state) {
        const std::u16string name = rig.NewName();
        CountStore& store = *rig.store;
        if (!paired.Pair(
                "announcement", [&] { return store.Set(name, 3); }, floor) ||
            !paired.Pair(
                "decrement", [&] { return store.Set(name, 2); }, floor) ||
            !paired.Pair(
                "decrement", [&] { return store.Set(name, 1); }, floor) ||
            !paired.Pair(
                "removal", [&] { return store.MarkPendingDeletion(name, 0) && store.FinishDeletion(name); },
                floor))
            break;
        paired.EndIteration();
    }
    Finish(state, paired, rig);
    const double compactions = static_cast<double>(rig.store->figures().compactions - compactionsBefore);
    state.counters["compactions"] = compactions;
    if (compactions > 0)
        state.counters["records_per_compaction"] = static_cast<double>(state.iterations()) / compactions;
}

// A removal from a file whose blanked sections already weigh as much as its live ones (at least 64 KiB),
// which a long run reaches just before each compaction: the removal's time is the compaction's.
void BM_Compaction(benchmark::State& state)
{
    Rig& rig = TheRig();
    Paired paired(state);
    for (auto _ : state) {
        CountFileShape shape = Shape(state.range(0));
        CountFileShape live = shape;
        orv::bench::MadeCountFile made;
        // The live sections' size first, for the blanks to match it.
        if (!orv::bench::MakeCountFile(Dir().fs() / "measure.ini", live, &made)) {
            Fail(state, "cannot write the count file");
            break;
        }
        shape.blankBytes = std::max<uint64_t>(made.bytes, 64 * 1024);
        if (!rig.Prepare(state, shape)) break;
        const uint64_t before = rig.store->figures().compactions;
        if (!paired.Pair(
                "Remove with a compaction", [&] { return rig.store->Remove(rig.middle); },
                [&] { return rig.Floor(); }))
            break;
        paired.EndIteration();
        if (rig.store->figures().compactions != before + 1) {
            Fail(state, "the removal did not compact the file");
            break;
        }
    }
    Finish(state, paired, rig);
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Announce)->Apply(Sizes);
BENCHMARK(BM_Decrement)->Apply(Sizes);
BENCHMARK(BM_Removal)->Apply(Sizes);
BENCHMARK(BM_Remove)->Apply(Sizes);
BENCHMARK(BM_RecordLife)->Apply(Sizes);
BENCHMARK(BM_Compaction)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv)
{
    return orv::bench::RunBenchmarks(argc, argv);
}
