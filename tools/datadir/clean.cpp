#include "tools/datadir/clean.h"

#include <memory>

#include "countstore/count_file.h"
#include "countstore/count_store.h"
#include "support/files.h"
#include "support/text.h"

namespace orv::datadir {
namespace {

std::u16string InDirectory(const std::u16string& directory, const std::u16string& name)
{
    return directory.empty() || directory.back() == u'\\' || directory.back() == u'/'
               ? directory + name
               : directory + u"\\" + name;
}

}  // namespace

CleanOutcome CleanLeftovers(const Report& report, bool dryRun, std::string& out)
{
    CleanOutcome outcome;
    const char* would = dryRun ? "would " : "";
    const std::shared_ptr<orv::countstore::CountStore> store = orv::countstore::CountStore::ForFile(
        InDirectory(report.directory, orv::countstore::kRefCountFileName));

    for (const FileEntry& file : report.uncounted) {
        // A name no path can spell cannot be deleted through one; a directory is not a data file.
        if (file.entry.directory || file.entry.bytesAsSurrogates) continue;
        const std::u16string path = InDirectory(report.directory, file.entry.name);
        // Counted since the report was read (under a spelling of the module's own, too).
        if (!dryRun && store != nullptr && store->Contains(orv::countstore::FoldedName(path))) continue;
        out += std::string(would) + "delete data file without a count: " + ShownText(file.entry.name) + "\n";
        if (dryRun) continue;
        if (DeletePathBelow(report.directory, path) == DeleteBelowOutcome::Done)
            ++outcome.filesDeleted;
        else
            ++outcome.failed;
    }

    for (const StrayCount& stray : report.gone) {
        if (stray.outside || stray.count.pendingDeletion) continue;
        if (stray.count.count && *stray.count.count > 0) continue;
        out +=
            std::string(would) + "remove count whose file is gone: " + ShownText(stray.count.section) + "\n";
        if (dryRun) continue;
        if (store != nullptr && store->RemoveFinished(stray.count.section))
            ++outcome.countsRemoved;
        else
            ++outcome.failed;
    }

    if (report.totals.pendingMarks == 0) return outcome;
    if (dryRun) {
        for (const FileEntry& file : report.counted) {
            if (file.count && file.count->pendingDeletion && !file.inFlight)
                out += "would finish the deletion of: " + ShownText(file.entry.name) + "\n";
        }
        for (const StrayCount& stray : report.gone) {
            if (stray.count.pendingDeletion)
                out += "would finish the deletion of: " + ShownText(stray.count.section) + "\n";
        }
        return outcome;
    }
    if (store == nullptr) return outcome;
    // As the module's own start finishes them: the file the mark names deleted, then the mark.
    outcome.deletionsFinished =
        orv::countstore::FinishPendingDeletions(*store, report.directory, [&](const std::u16string& path) {
            out += "delete data file of a marked count: " + ShownText(path) + "\n";
            DeletePathBelow(report.directory, path);
        });
    out += "finished " + std::to_string(outcome.deletionsFinished) + " marked deletions\n";
    return outcome;
}

}  // namespace orv::datadir
