// The changes written to the count file that are not yet known to be on the disk, and the flush that puts
// them there. Changes are numbered as they are written (their tickets); one flush puts every change
// written before it on the disk, so callers that commit while one runs wait for it, and the first of them
// starts the next one for all who wrote in the meantime.
//
// A failed flush fails every change not yet on the disk, those written while it ran included, and takes
// them back, the latest first, so that the file reads as before them; only kept changes stay (a
// pending-deletion mark, whose call promised no flush and whose deletion may already have happened), and a
// change whose taking back itself fails: the file holds it, so its call is told it was stored, and the
// next flush carries it (a caller told otherwise would make the change again, twice in the file). The
// store keeps the two kinds apart: it never writes a change over a section whose previous change may
// still be taken back (see CountIndex::Entry::unsettled), so no change builds on one that may fail, and
// a change taken back never covers bytes that a kept change wrote later.
//
// Not thread-safe on its own: every call is made under the store's lock, which Commit and WaitIdle
// release while they wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/locked_file.h"

namespace orv::countstore {

class FlushGroup {
public:
    using Ticket = uint64_t;

    // A change as it was written, and what taking it back needs.
    struct Change {
        uint64_t offset = 0;
        std::string before;  // an overwrite: the bytes it wrote over
        std::string appended;  // an append: the bytes it added at `offset`, then the file's end
        bool kept = false;  // never taken back
    };

    // Records a change just written; returns its ticket.
    Ticket Written(Change change);

    // Puts every change up to `ticket` on the disk through `file` (the file they were written to), or
    // waits for the flush that does. False when that flush failed and the change was taken back. May
    // release `lock`; returns with it held. `ticket` is one not yet settled, or one that a replacement of
    // the file put on the disk (AllOnDisk): the answer for a change settled before is not kept.
    // `error`, when given, receives the failed flush's code.
    bool Commit(std::unique_lock<std::mutex>& lock, Ticket ticket, orv::platform::LockedFile* file,
                orv::platform::OsError* error = nullptr);

    // Waits until no flush runs. May release `lock`; returns with it held.
    void WaitIdle(std::unique_lock<std::mutex>& lock);

    bool idle() const { return !_flushing; }
    // The latest ticket handed out.
    Ticket last() const { return _written; }
    // True when the change of `ticket` is on the disk, or failed and was taken back: it can no longer
    // change. True for 0.
    bool Settled(Ticket ticket) const { return ticket <= _flushed || ticket <= _failed; }
    // True when some change that a failed flush would take back is not settled.
    bool HasUnsettled() const { return !Settled(_lastTakeable); }
    // How many flushes have failed: what was read of the file before a failure no longer matches it.
    uint64_t failures() const { return _failures; }

    // The file was replaced by one that holds every change written so far, on the disk. Only when idle.
    void AllOnDisk();
    // The changes left (kept ones only, when nothing is unsettled) belong to a file that is let go. Only
    // when idle.
    void Abandon();

private:
    struct Logged {
        Ticket ticket = 0;
        Change change;
        bool stayed = false;  // failed, but could not be taken back: kept from then on
    };

    // A caller in Commit: the flush that ends first after its change was written sets the answer.
    struct Waiter {
        Ticket ticket = 0;
        bool decided = false;
        bool stored = false;
        orv::platform::OsError error;
        Waiter* next = nullptr;
    };

    // One flush of every change written so far; it answers the waiters it decides. Releases `lock` while
    // it runs.
    void RunFlush(std::unique_lock<std::mutex>& lock, orv::platform::LockedFile* file);
    void Unlink(const Waiter* waiter);
    void TakeBack(orv::platform::LockedFile* file);
    // True when the change of `ticket` failed but could not be taken back, so the file holds it.
    bool Stayed(Ticket ticket) const;

    Ticket _written = 0;
    Ticket _flushed = 0;
    Ticket _failed = 0;
    Ticket _lastTakeable = 0;
    uint64_t _failures = 0;
    bool _flushing = false;
    std::condition_variable _done;
    std::deque<Logged> _log;  // the changes after `_flushed`, oldest first
    Waiter* _waiters = nullptr;  // the callers in Commit not yet answered, each on its own stack
};

}  // namespace orv::countstore
