// File-system primitives with the results of the Win32 calls the file helpers are built on. Paths are
// Windows-style UTF-16 text; the POSIX backend turns them into UTF-8 with every `\` made a `/`.
//
// POSIX mapping of attributes: an entry without the owner's write bit is read-only, like
// FILE_ATTRIBUTE_READONLY, and a directory without it refuses changes to its entries (create, delete,
// rename into or out of it), as if its ACL denied them. The backend checks the mode bits itself, so the
// answers are the same for root, whom the kernel would let do anything.
//
// None of these functions throws; every failure, memory included, is a false result. Those that change
// the file system say why they failed through their last parameter (os_error.h); the two questions
// PathHasAttributes and PathIsDirectory, and FindEntryBelow, answer only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os_error.h"

namespace orv::platform {

// True where the file system tells apart names that differ only in ASCII case (POSIX), false where both
// name one entry (Windows).
bool NamesDifferInCase();

// GetFileAttributesW succeeds: the path names a file or a directory that can be reached.
bool PathHasAttributes(const std::u16string& path);

// GetFileAttributesExW at the standard level succeeds and reports FILE_ATTRIBUTE_DIRECTORY.
bool PathIsDirectory(const std::u16string& path);

// DeleteFileW: removes a file, never a directory; fails for a read-only file.
bool DeleteFileAt(const std::u16string& path, OsError* error = nullptr);

// RemoveDirectoryW: removes an empty directory only.
bool RemoveEmptyDirectory(const std::u16string& path, OsError* error = nullptr);

// MoveFileW: renames a file or a directory; fails when `to` exists, never replaces it.
bool MovePath(const std::u16string& from, const std::u16string& to, OsError* error = nullptr);

// SetFileAttributesW(FILE_ATTRIBUTE_NORMAL): clears read-only, hidden and system.
bool SetNormalAttributes(const std::u16string& path, OsError* error = nullptr);

// MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT): records the path, as a full path, for deletion
// at the next start of the machine. The path need not exist. Win32 appends to the Session Manager's
// PendingFileRenameOperations; POSIX appends one UTF-8 line to the pending-deletion list named by
// ORV_PENDING_DELETIONS (/var/lib/orv/pending-deletions when unset or empty), creating its directory,
// and refuses a path holding a line break.
bool ScheduleDeletionAtRestart(const std::u16string& path, OsError* error = nullptr);

// CreateDirectoryW with default security: one directory whose parent exists.
bool CreateOneDirectory(const std::u16string& path, OsError* error = nullptr);

// Creates the file or truncates it, writes `size` bytes and closes it; while it is open others may
// read, write and delete it. False when it cannot be opened, written whole or closed; after a failed
// write or close a regular file is removed again (a device such as /dev/full is left alone), and
// `error` holds the code of the open, write or close, not of the removal.
bool WriteWholeFile(const std::u16string& path, const void* data, size_t size, OsError* error = nullptr);

// Entries below a directory, decided by the file system rather than by the text of the paths. `dir` is
// taken where it really is (every link on the way followed). Of `path`, every name but the last is
// resolved as the system resolves it: POSIX follows symbolic links, and a ".." after a link leads up
// from where the link points; Windows makes the path full as Win32 does (".." and "." applied to the
// text, trailing dots and blanks of names dropped, `/` read as `\`) and then follows junctions and
// symbolic links. The last name is the entry itself and is never followed. The entry lies below `dir`
// when its directory is `dir` or one below it: letter case counts as the file system counts it (POSIX:
// "rveng" is not "RVEng"; Windows: it is, unless the two are really two directories, as Wine can have).
//
// None of the functions below follows a link out of `dir`: a link that is the entry is removed, moved
// or left alone as a link. Windows under Wine (8.0) cannot act on a link itself: Wine follows a POSIX
// symbolic link even when asked not to. There an entry that opens as something other than itself is not
// below `dir`, and is left alone; a link that leads nowhere looks missing.
enum class EntryBelow {
    kNotBelow,  // outside `dir`, or where it lies cannot be told (a missing directory, no access)
    kMissing,  // below `dir`, no such entry
    kFile,  // below `dir`: a file, or anything else that is neither a directory nor a link
    kDirectory,  // below `dir`: a directory
    kLink,  // below `dir`: a symbolic link, a junction or another reparse point, whatever it leads to
};

// What `path` is below `dir`. kNotBelow as well for a path whose last name is empty (a trailing
// separator), "." or "..".
EntryBelow FindEntryBelow(const std::u16string& dir, const std::u16string& path);

// The functions below report an entry that is not below `dir` as EACCES / ERROR_ACCESS_DENIED (a
// directory on the way that cannot be opened: that opening's code), and a path without a last name as
// EINVAL / ERROR_INVALID_PARAMETER.
//
// DeleteFileAt of the entry, or RemoveEmptyDirectory when it is a directory; a link is removed itself.
// False when the entry is not below `dir`, is missing, or cannot be removed.
bool RemoveEntryBelow(const std::u16string& dir, const std::u16string& path, OsError* error = nullptr);
// The same, telling in `found` what FindEntryBelow would have said of the entry, from the one resolution of
// the path both need: kNotBelow (nothing touched), kMissing, or the kind of an entry that could not be
// removed. Of a removed entry it says only that it was below `dir` (Windows: kFile, whatever it was).
bool RemoveEntryBelow(const std::u16string& dir, const std::u16string& path, EntryBelow& found,
                      OsError* error = nullptr);

// MovePath of the entry to `newName` (a name, no separator) in its own directory, never replacing an
// entry of that name; a link is moved itself.
bool RenameEntryBelow(const std::u16string& dir, const std::u16string& path, const std::u16string& newName,
                      OsError* error = nullptr);

// SetNormalAttributes of the entry. A link is left as it is (POSIX: true, a link has no mode of its
// own; Windows: the link's own attributes). False for a file with other names (hard links), which
// share its attributes and may lie outside `dir` (EACCES / ERROR_ACCESS_DENIED).
bool SetNormalAttributesBelow(const std::u16string& dir, const std::u16string& path,
                              OsError* error = nullptr);

// ScheduleDeletionAtRestart of the entry under its real location (its directory's real path and its
// name), so that no link on the way is followed again at the restart. A missing entry is recorded too.
bool ScheduleDeletionAtRestartBelow(const std::u16string& dir, const std::u16string& path,
                                    OsError* error = nullptr);

enum class NewFileResult { Written, AlreadyExists, Failed };
// As WriteWholeFile, but only when no entry of that name exists: the creation and the test for
// existence are one step (O_EXCL / CREATE_NEW), so two writers can never share a file. `error` is set
// for AlreadyExists as well (EEXIST / ERROR_FILE_EXISTS).
NewFileResult WriteNewFile(const std::u16string& path, const void* data, size_t size,
                           OsError* error = nullptr);

}  // namespace orv::platform
