// orv-datadir --clean: resolves what a report calls left over and older than its minimum age. Data files
// that no count names are deleted, counts whose file is gone and that are at 0 or below are removed, and
// marked deletions are finished. Every change of the count file goes through the count store, under the
// file's lock, so that it is safe beside a running module; every deletion keeps the module's rules (only
// entries of the data directory, links removed as links). A file with a count above 0 is never touched.
#pragma once

#include <string>

#include "tools/datadir/report.h"

namespace orv::datadir {

struct CleanOutcome {
    int filesDeleted = 0;
    int countsRemoved = 0;
    int deletionsFinished = 0;
    int failed = 0;  // steps that could not be done (the file or the count stays)
};

// Cleans up after `report` (of the directory it names), writing one line per step to `out`; with
// `dryRun` it only writes what it would do.
CleanOutcome CleanLeftovers(const Report& report, bool dryRun, std::string& out);

}  // namespace orv::datadir
