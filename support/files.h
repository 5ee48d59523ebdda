// File-system helpers. No state, no logging, no locks; every failure is reported only by the result.
// Paths are Windows-style wide text; `\` and `/` both separate.
#pragma once

#include <cstdint>
#include <string>

bool PathExists(const std::u16string& path);
bool IsDirectory(const std::u16string& path);
// Never replaces an existing `newPath`.
bool RenamePath(const std::u16string& oldPath, const std::u16string& newPath);
// Clears the attributes, then schedules deletion at the next restart.
bool DeleteOnReboot(const std::u16string& path);
// base + tick count ("%ld"), then counters 0..99 appended while the candidate exists.
std::u16string MakeUniqueName(const std::u16string& base);
// The same with the tick count given; tests use it to know the names.
std::u16string MakeUniqueName(const std::u16string& base, uint32_t tickCount);
// True when the path is gone, or moved aside and scheduled, or (a directory) scheduled.
bool DeletePath(const std::u16string& path);
// The same with the tick count read from `tickCount` when a fresh name is needed; for tests.
bool DeletePath(const std::u16string& path, uint32_t (*tickCount)());
bool CreateDirTree(const std::u16string& path);
// False when nothing could be written whole; a partial file is removed then.
bool WriteBufferToFile(const std::u16string& path, const void* data, int32_t length);

enum class NewFileOutcome { Written, AlreadyExists, Failed };
// As WriteBufferToFile, but never replaces anything: a path that exists gives AlreadyExists and is
// left as it was.
NewFileOutcome WriteBufferToNewFile(const std::u16string& path, const void* data, int32_t length);
