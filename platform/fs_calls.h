// How much file-system work the module does, by kind: the backends note each system call of a kind below
// as they make it, and a test reads the counts to hold a piece of work (a record's life, a count change)
// to its budget. Counting is off unless a test turns it on; off, a call costs one relaxed load more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv::platform {

enum class FsCall {
    kOpen,  // a file or a directory opened or created by its path (a listing's open included)
    kResolve,  // where an open entry really is asked of the system (a final path, /proc/self/fd)
    kLook,  // a path's attributes looked up without opening it (stat, lstat, GetFileAttributesW)
    kStamp,  // the count file's stamp taken, to see whether someone else changed it
    kWrite,  // bytes written
    kFlush,  // fdatasync / FlushFileBuffers
    kRemove,  // a file or directory deleted (unlink, DeleteFileW, a delete disposition)
    kRename,  // renamed or replaced
    kLock,  // a lock of the count file taken or given back
    kCount
};

using FsCallCounts = std::array<uint64_t, static_cast<std::size_t>(FsCall::kCount)>;

// Starts counting in this process from zero; Counted gives the counts since, StopCounting ends it.
// Calls on every thread count, so a test runs nothing else beside the work it counts.
void StartCountingFsCalls();
FsCallCounts CountedFsCalls();
void StopCountingFsCalls();

// For the backends.
void NoteFsCall(FsCall call);

}  // namespace orv::platform
