// File-system helpers. No state, no logging, no locks; every failure is reported only by the result,
// and by the system's code where a helper takes `error` (platform/os_error.h: the code of the platform
// operation that failed; an argument refused before any, kInvalidArgument). Paths are Windows-style wide
// text; `\` and `/` both separate.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fs.h"
#include "platform/os_error.h"

bool PathExists(const std::u16string& path);
bool IsDirectory(const std::u16string& path);
// Never replaces an existing `newPath`.
bool RenamePath(const std::u16string& oldPath, const std::u16string& newPath,
                orv::platform::OsError* error = nullptr);
// Clears the attributes, then schedules deletion at the next restart; `error` is the scheduling's.
bool DeleteOnReboot(const std::u16string& path, orv::platform::OsError* error = nullptr);
// base + tick count ("%ld"), then counters 0..99 appended while the candidate exists.
std::u16string MakeUniqueName(const std::u16string& base);
// The same with the tick count given; tests use it to know the names.
std::u16string MakeUniqueName(const std::u16string& base, uint32_t tickCount);
// True when the path is gone, or moved aside and scheduled, or (a directory) scheduled.
bool DeletePath(const std::u16string& path);
// The same with the tick count read from `tickCount` when a fresh name is needed; for tests.
bool DeletePath(const std::u16string& path, uint32_t (*tickCount)());

// Whether `path` names an entry that really lies below the directory `dir`, as the file system resolves
// both (see orv::platform::FindEntryBelow): POSIX counts letter case and follows links, also before a
// "..", Windows resolves the text first and then junctions and links. The entry itself, when a link,
// is not followed: a link in `dir` lies below it wherever it leads. A missing entry in a directory
// below `dir` lies below it too.
bool LiesBelowOnDisk(const std::u16string& dir, const std::u16string& path);

enum class DeleteBelowOutcome {
    Done,  // what DeletePath reports as true: gone, or moved aside and scheduled, or (a directory) scheduled
    Failed,  // what DeletePath reports as false: it could be neither deleted nor moved aside
    Refused,  // `path` does not lie below `dir` (LiesBelowOnDisk): nothing was touched
};
// DeletePath's steps for an entry below `dir` only, none of which follows a link out of it: a link is
// deleted or moved aside itself, never what it leads to; its target's attributes are never changed;
// the restart deletion records the entry's real location. A file with other names (hard links) is
// moved aside and scheduled but keeps its attributes, which the other names share.
DeleteBelowOutcome DeletePathBelow(const std::u16string& dir, const std::u16string& path);
// The same with the tick count read from `tickCount` when a fresh name is needed; for tests.
DeleteBelowOutcome DeletePathBelow(const std::u16string& dir, const std::u16string& path,
                                   uint32_t (*tickCount)());

// `error` is that of creating the last directory, the path itself.
bool CreateDirTree(const std::u16string& path, orv::platform::OsError* error = nullptr);
// False when nothing could be written whole; a partial file is removed then.
bool WriteBufferToFile(const std::u16string& path, const void* data, int32_t length,
                       orv::platform::OsError* error = nullptr);

using orv::platform::NewFileResult;
// As WriteBufferToFile, but never replaces anything: a path that exists gives AlreadyExists and is
// left as it was.
NewFileResult WriteBufferToNewFile(const std::u16string& path, const void* data, int32_t length,
                                   orv::platform::OsError* error = nullptr);
