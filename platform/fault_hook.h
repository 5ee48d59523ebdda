// A test's say in the module's file operations: the one place where fault tests make chosen operations
// fail (a full disk, an I/O error) and crash tests end a process at a chosen point. The held-file facility
// (locked_file.h: the count file's opening, writes, flushes, truncation and replacement, and the deletion of
// its leftovers) asks the hook before each such operation, on both backends; the other facilities do not,
// and a test that wants their points calls FileOpFault itself before them. Production code never sets a
// hook, and with none set an operation costs one load of a pointer more.
#pragma once

#include <cstdint>
#include <string>

namespace orv::platform {

enum class FileOp {
    kOpen,  // opening or creating a file that will be written
    kWrite,  // writing bytes: a whole new file, or bytes at an offset
    kFlush,  // fdatasync / FlushFileBuffers
    kTruncate,  // cutting a file back to a length
    kRename,  // a rename, the atomic replacement of a file included
    kDelete,  // deleting a file
};

// Called before the operation `op` on `path` (a Windows-style path, as the caller gave it; for a
// replacement, the file being replaced). Returns 0 to let the operation run, or an error code (an errno
// value on POSIX, a Win32 error code on Windows) that the operation then fails with, without running: it
// is the code the operation reports (os_error.h).
// It may also end the process. The hook runs on whatever thread performs the operation.
using FileOpHook = uint32_t (*)(FileOp op, const std::u16string& path);

// Installs `hook` for the whole process (null removes it). Set it before the operations it should see
// start, not while another thread performs one.
void SetFileOpHook(FileOpHook hook);

// What the installed hook says about `op` on `path`: 0 when there is no hook. For the backends.
uint32_t FileOpFault(FileOp op, const std::u16string& path);

}  // namespace orv::platform
