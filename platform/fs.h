// File-system primitives with the results of the Win32 calls the file helpers are built on. Paths are
// Windows-style UTF-16 text; the POSIX backend turns them into UTF-8 with every `\` made a `/`.
//
// POSIX mapping of attributes: an entry without the owner's write bit is read-only, like
// FILE_ATTRIBUTE_READONLY, and a directory without it refuses changes to its entries (create, delete,
// rename into or out of it), as if its ACL denied them. The backend checks the mode bits itself, so the
// answers are the same for root, whom the kernel would let do anything.
//
// None of these functions throws; every failure, memory included, is a false result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::platform {

// GetFileAttributesW succeeds: the path names a file or a directory that can be reached.
bool PathHasAttributes(const std::u16string& path);

// GetFileAttributesExW at the standard level succeeds and reports FILE_ATTRIBUTE_DIRECTORY.
bool PathIsDirectory(const std::u16string& path);

// DeleteFileW: removes a file, never a directory; fails for a read-only file.
bool DeleteFileAt(const std::u16string& path);

// RemoveDirectoryW: removes an empty directory only.
bool RemoveEmptyDirectory(const std::u16string& path);

// MoveFileW: renames a file or a directory; fails when `to` exists, never replaces it.
bool MovePath(const std::u16string& from, const std::u16string& to);

// SetFileAttributesW(FILE_ATTRIBUTE_NORMAL): clears read-only, hidden and system.
bool SetNormalAttributes(const std::u16string& path);

// MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT): records the path, as a full path, for deletion
// at the next start of the machine. The path need not exist. Win32 appends to the Session Manager's
// PendingFileRenameOperations; POSIX appends one UTF-8 line to the pending-deletion list named by
// ORV_PENDING_DELETIONS (/var/lib/orv/pending-deletions when unset or empty), creating its directory,
// and refuses a path holding a line break.
bool ScheduleDeletionAtRestart(const std::u16string& path);

// CreateDirectoryW with default security: one directory whose parent exists.
bool CreateOneDirectory(const std::u16string& path);

// Creates the file or truncates it, writes `size` bytes and closes it; while it is open others may
// read, write and delete it. False when it cannot be opened, written whole or closed; after a failed
// write or close a regular file is removed again (a device such as /dev/full is left alone).
bool WriteWholeFile(const std::u16string& path, const void* data, size_t size);

enum class NewFileResult { Written, AlreadyExists, Failed };
// As WriteWholeFile, but only when no entry of that name exists: the creation and the test for
// existence are one step (O_EXCL / CREATE_NEW), so two writers can never share a file.
NewFileResult WriteNewFile(const std::u16string& path, const void* data, size_t size);

}  // namespace orv::platform
