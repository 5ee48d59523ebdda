#include "countstore/flush_group.h"

#include <algorithm>

namespace orv::countstore {

FlushGroup::Ticket FlushGroup::Written(Change change)
{
    const Ticket ticket = ++_written;
    if (!change.kept) _lastTakeable = ticket;
    _log.push_back(Logged{ticket, std::move(change)});
    return ticket;
}

bool FlushGroup::Commit(std::unique_lock<std::mutex>& lock, Ticket ticket, orv::platform::LockedFile* file,
                        orv::platform::OsError* error)
{
    // Put on the disk by a replacement of the file.
    if (ticket <= _flushed) return true;
    // The first flush to end after the change was written decides it, whether or not this caller is
    // awake by then: later flushes move `_flushed` past a change a failed one took back.
    Waiter self;
    self.ticket = ticket;
    self.next = _waiters;
    // It leaves the list before this call returns: the flush that decides it unlinks it, its ticket is at
    // most `_written`, so the flush it runs itself decides it, and otherwise it unlinks itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    _waiters = &self;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    while (_flushing && !self.decided)
        _done.wait(lock);
    // Settled without a flush while this caller waited: the file was replaced holding it (AllOnDisk) or let
    // go (Abandon), and `file` may be gone.
    if (!self.decided && (ticket <= _flushed || ticket <= _failed)) {
        Unlink(&self);
        return ticket <= _flushed;
    }
    if (!self.decided) RunFlush(lock, file);
    if (!self.stored && error != nullptr) *error = self.error;
    return self.stored;
}

void FlushGroup::RunFlush(std::unique_lock<std::mutex>& lock, orv::platform::LockedFile* file)
{
    _flushing = true;
    const Ticket upTo = _written;
    lock.unlock();
    orv::platform::OsError flushError;
    const bool flushed = file != nullptr && file->Flush(&flushError);
    lock.lock();
    _flushing = false;
    if (flushed) {
        _flushed = upTo;
        while (!_log.empty() && _log.front().ticket <= upTo)
            _log.pop_front();
    } else {
        TakeBack(file);
        _failed = _written;
        ++_failures;
    }
    // Every waiter's change was written before this flush began, or fails with it. A decided waiter leaves
    // the list: later flushes must not answer it again.
    for (Waiter** link = &_waiters; *link != nullptr;) {
        Waiter* waiter = *link;
        if (flushed && waiter->ticket > upTo) {
            link = &waiter->next;
            continue;
        }
        waiter->decided = true;
        waiter->stored = flushed || Stayed(waiter->ticket);
        waiter->error = flushError;
        *link = waiter->next;
    }
    _done.notify_all();
}

void FlushGroup::Unlink(const Waiter* waiter)
{
    for (Waiter** link = &_waiters; *link != nullptr; link = &(*link)->next) {
        if (*link == waiter) {
            *link = waiter->next;
            return;
        }
    }
}

void FlushGroup::WaitIdle(std::unique_lock<std::mutex>& lock)
{
    while (_flushing)
        _done.wait(lock);
}

bool FlushGroup::Stayed(Ticket ticket) const
{
    return std::any_of(_log.begin(), _log.end(),
                       [ticket](const Logged& l) { return l.stayed && l.ticket == ticket; });
}

// The only place that takes changes back. Latest first, each change's old bytes restored: that gives the
// file as it was before all of them. A kept change is left, and so are the bytes before its end: an append
// taken back before it is blanked (its line breaks kept, so it reads as blank lines) instead of cut off. A
// change that cannot be taken back becomes a kept one.
void FlushGroup::TakeBack(orv::platform::LockedFile* file)
{
    // The bytes before this offset hold a kept change: what lies there stays in place.
    uint64_t keptEnd = 0;
    auto takeBack = [&](const Change& change) {
        if (file == nullptr) return false;
        if (change.appended.empty()) return file->WriteAt(change.offset, change.before);
        if (change.offset >= keptEnd) return file->Truncate(change.offset);
        std::string blank = change.appended;
        for (char& c : blank) {
            if (c != '\r' && c != '\n') c = ' ';
        }
        return file->WriteAt(change.offset, blank);
    };
    for (auto it = _log.rbegin(); it != _log.rend(); ++it) {
        Change& change = it->change;
        if (!change.kept) {
            if (takeBack(change)) continue;
            change.kept = true;
            it->stayed = true;
        }
        keptEnd = std::max(keptEnd, change.offset + std::max(change.before.size(), change.appended.size()));
    }
    _log.erase(std::remove_if(_log.begin(), _log.end(), [](const Logged& l) { return !l.change.kept; }),
               _log.end());
}

void FlushGroup::AllOnDisk()
{
    _flushed = _written;
    _log.clear();
}

void FlushGroup::Abandon()
{
    _failed = std::max(_failed, _written);
    _log.clear();
}

}  // namespace orv::countstore
