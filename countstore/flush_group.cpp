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
    for (;;) {
        if (ticket <= _flushed) return true;
        if (ticket <= _failed) {
            if (std::find(_stayed.begin(), _stayed.end(), ticket) != _stayed.end()) return true;
            if (error != nullptr) *error = _flushError;
            return false;
        }
        if (!_flushing) break;
        _done.wait(lock);
    }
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
        _stayed.clear();
    } else {
        TakeBack(file);
        _failed = _written;
        ++_failures;
        _flushError = flushError;
    }
    _done.notify_all();
    if (flushed || std::find(_stayed.begin(), _stayed.end(), ticket) != _stayed.end()) return true;
    if (error != nullptr) *error = flushError;
    return false;
}

void FlushGroup::WaitIdle(std::unique_lock<std::mutex>& lock)
{
    while (_flushing)
        _done.wait(lock);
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
            _stayed.push_back(it->ticket);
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
    _stayed.clear();
}

void FlushGroup::Abandon()
{
    _failed = std::max(_failed, _written);
    _log.clear();
    _stayed.clear();
}

}  // namespace orv::countstore
