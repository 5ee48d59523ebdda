#include "platform/locked_file.h"

#include <atomic>
#include <chrono>
#include <new>
#include <string>

#include "platform/fault_hook.h"
#include "platform/os_error.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/counted_calls.h"
#include "platform/win32/windows_include.h"

namespace orv::platform {
namespace {

using win32::ScopedFile;

constexpr uint64_t kMaxReadable = 0x7FFFFFFF;
// A reader of the profile functions may hold the file for a moment; the replacement waits that out.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplaceRetryMs = 5;

const wchar_t* W(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool Refused(FileOp op, const std::u16string& path, OsError* error)
{
    const uint32_t fault = FileOpFault(op, path);
    if (fault == 0) return false;
    SetLastError(fault);
    Failed(error, fault);
    return true;
}

// The result of a Win32 call that returns a BOOL, its last error stored on failure.
bool Checked(BOOL ok, OsError* error)
{
    return ok != FALSE || Failed(error, GetLastError());
}

// Another program's open without sharing, or its byte-range lock over what a read or write touches (the
// profile functions of Windows lock around theirs), lasts for that program's one call: `attempt` is tried
// again for up to the bound while it fails for one of them (its last error says), with its last error kept.
template <typename Attempt> bool RetriedWhileBusy(Attempt attempt)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(LockedFile::kBusyWaitMs);
    for (;;) {
        if (attempt()) return true;
        const DWORD code = GetLastError();
        const bool busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        if (!busy || std::chrono::steady_clock::now() >= deadline) {
            SetLastError(code);
            return false;
        }
        Sleep(1);
    }
}

std::u16string ParentOf(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string(u".") : path.substr(0, slash);
}

std::u16string NameOf(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Size and last-write time only: GetFileInformationByHandle would give the file's identity too, but costs
// more than the write and flush it would guard under Wine, and the held file cannot be replaced anyway.
bool HandleStamp(HANDLE handle, FileStamp& stamp, OsError* error)
{
    LARGE_INTEGER size;
    FILETIME written;
    if (!Checked(GetFileSizeEx(handle, &size), error) ||
        !Checked(GetFileTime(handle, nullptr, nullptr, &written), error)) {
        return false;
    }
    stamp = FileStamp{};
    stamp.size = static_cast<uint64_t>(size.QuadPart);
    stamp.modified =
        static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    return true;
}

// Positioned by moving the handle's position, not by an OVERLAPPED offset: Wine answers a write or read
// given an OVERLAPPED with a completion request to its server, a round trip that costs more than the
// write itself; Windows does the same work either way.
bool SeekTo(HANDLE handle, uint64_t offset, OsError* error)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return Checked(SetFilePointerEx(handle, at, nullptr, FILE_BEGIN), error);
}

bool WriteAllAt(HANDLE handle, const char* p, size_t size, uint64_t offset, OsError* error)
{
    if (!SeekTo(handle, offset, error)) return false;
    while (size > 0) {
        const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!Checked(win32::CountedWriteFile(handle, p, chunk, &written, nullptr), error)) return false;
        if (written == 0) return Failed(error, ERROR_WRITE_FAULT);
        p += written;
        size -= written;
    }
    return true;
}

// Shared with every reader and writer (the profile functions of other programs), and with deletion and
// renaming (another store's replacement of the file). A reparse point (a symbolic link, a junction) is
// opened as itself and refused: the file must be the one the path names.
ScopedFile OpenShared(const std::u16string& path, bool create, bool writable, LockedFileOpen& result,
                      OsError* error)
{
    result = LockedFileOpen::kFailed;
    if (path.empty()) {
        Failed(error, ERROR_PATH_NOT_FOUND);
        return ScopedFile();
    }
    if (create && Refused(FileOp::kOpen, path, error)) return ScopedFile();
    ScopedFile handle;
    RetriedWhileBusy([&] {
        handle = ScopedFile(win32::CountedCreateFileW(W(path), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                                      nullptr));
        return handle.valid();
    });
    if (!handle.valid()) {
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION) result = LockedFileOpen::kHeldElsewhere;
        if (code == ERROR_FILE_NOT_FOUND && !create) result = LockedFileOpen::kMissing;
        Failed(error, code);
        return ScopedFile();
    }
    if (!create && Refused(FileOp::kOpen, path, error)) return ScopedFile();
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
        Failed(error, ERROR_INVALID_PARAMETER);
        return ScopedFile();
    }
    // Not GetFileInformationByHandle, which under Wine asks for the volume as well, at many times the cost.
    FILE_BASIC_INFO basic;
    if (!Checked(GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic), error))
        return ScopedFile();
    if ((basic.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        Failed(error, ERROR_ACCESS_DENIED);
        return ScopedFile();
    }
    result = LockedFileOpen::kOpened;
    return handle;
}

std::atomic<unsigned> g_tempCounter{0};

std::u16string Decimal(unsigned long value)
{
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

}  // namespace

bool LockedFileHandleTraits::Close(Handle handle)
{
    return CloseHandle(handle) != FALSE;
}

void LockedFile::Close()
{
    _handle.Close();
    _locked = false;
}

bool LockedFile::TryLock(LockKind kind, bool& heldElsewhere, OsError* error)
{
    heldElsewhere = false;
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    OVERLAPPED whole = {};
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (win32::CountedLockFileEx(_handle.get(), flags, 0, MAXDWORD, MAXDWORD, &whole)) return true;
    const DWORD code = GetLastError();
    heldElsewhere = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
    return Failed(error, code);
}

void LockedFile::Unlock()
{
    if (_locked && held()) {
        OVERLAPPED whole = {};
        win32::CountedUnlockFileEx(_handle.get(), 0, MAXDWORD, MAXDWORD, &whole);
    }
    _locked = false;
}

bool LockedFile::SetModified(int64_t modified, OsError* error)
{
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(modified));
    written.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(modified) >> 32);
    return Checked(SetFileTime(_handle.get(), nullptr, nullptr, &written), error);
}

bool LockedFile::PathNamesHeldFile() const
{
    if (!held()) return false;
    const ScopedFile named(win32::CountedCreateFileW(
        W(_path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!named.valid()) return false;
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    const bool same = GetFileInformationByHandle(_handle.get(), &a) &&
                      GetFileInformationByHandle(named.get(), &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    return same;
}

bool LockedFile::held() const
{
    return _handle.valid();
}

bool LockedFile::Reopen(bool create, LockedFileOpen* result, OsError* error)
{
    LockedFileOpen ignored;
    Close();
    ScopedFile handle = OpenShared(_path, create, _writable, result != nullptr ? *result : ignored, error);
    if (!handle.valid()) return false;
    _handle = Handle(handle.Release());
    return true;
}

namespace {

bool ReadAllOnce(HANDLE handle, std::string& bytes, OsError* error)
{
    LARGE_INTEGER size;
    if (!Checked(GetFileSizeEx(handle, &size), error)) return false;
    if (static_cast<uint64_t>(size.QuadPart) >= kMaxReadable) return Failed(error, ERROR_FILE_TOO_LARGE);
    bytes.clear();
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    if (!SeekTo(handle, 0, error)) return false;
    for (uint64_t offset = 0;;) {
        DWORD n = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) return true;
            Failed(error, code);
            SetLastError(code);
            return false;
        }
        if (n == 0) return true;
        if (offset + n >= kMaxReadable) return Failed(error, ERROR_FILE_TOO_LARGE);
        bytes.append(buffer, n);
        offset += n;
    }
}

bool ReadAtOnce(HANDLE handle, uint64_t offset, size_t size, std::string& bytes, OsError* error)
{
    bytes.assign(size, '\0');
    size_t done = 0;
    if (!SeekTo(handle, offset, error)) return false;
    while (done < size) {
        DWORD n = 0;
        if (!ReadFile(handle, &bytes[done], static_cast<DWORD>(size - done), &n, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            Failed(error, code);
            SetLastError(code);
            return false;
        }
        if (n == 0) break;
        done += n;
    }
    bytes.resize(done);
    return true;
}

}  // namespace

bool LockedFile::ReadAll(std::string& bytes, OsError* error)
{
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    try {
        return RetriedWhileBusy([&] { return ReadAllOnce(_handle.get(), bytes, error); });
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
}

bool LockedFile::ReadAt(uint64_t offset, size_t size, std::string& bytes, OsError* error)
{
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    if (offset > kMaxReadable || size > kMaxReadable) return Failed(error, ERROR_FILE_TOO_LARGE);
    try {
        return RetriedWhileBusy([&] { return ReadAtOnce(_handle.get(), offset, size, bytes, error); });
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
}

bool LockedFile::WriteAt(uint64_t offset, std::string_view bytes, OsError* error)
{
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    if (offset > kMaxReadable) return Failed(error, ERROR_FILE_TOO_LARGE);
    return RetriedWhileBusy([&] {
        return !Refused(FileOp::kWrite, _path, error) &&
               WriteAllAt(_handle.get(), bytes.data(), bytes.size(), offset, error);
    });
}

bool LockedFile::Truncate(uint64_t size, OsError* error)
{
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    if (size > kMaxReadable) return Failed(error, ERROR_FILE_TOO_LARGE);
    if (Refused(FileOp::kTruncate, _path, error)) return false;
    return SeekTo(_handle.get(), size, error) && Checked(SetEndOfFile(_handle.get()), error);
}

bool LockedFile::Flush(OsError* error)
{
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    if (Refused(FileOp::kFlush, _path, error)) return false;
    return Checked(win32::CountedFlushFileBuffers(_handle.get()), error);
}

bool LockedFile::OpenStamp(FileStamp& stamp, OsError* error) const
{
    NoteFsCall(FsCall::kStamp);
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    return HandleStamp(_handle.get(), stamp, error);
}

// The held file's own stamp: other programs change it in place (the profile functions rewrite it through
// a handle of their own), and a replacement by another store shows in PathNamesHeldFile.
bool LockedFile::PathStamp(FileStamp& stamp, OsError* error) const
{
    return OpenStamp(stamp, error);
}

bool LockedFile::Replace(std::string_view bytes, OsError* error)
{
    if (!held()) return Failed(error, ERROR_INVALID_HANDLE);
    try {
        if (Refused(FileOp::kOpen, _path, error)) return false;
        std::u16string temp;
        ScopedFile handle;
        for (int attempt = 0; attempt < 100 && !handle.valid(); ++attempt) {
            temp = ParentOf(_path) + u"\\." + NameOf(_path) + u"." + Decimal(GetCurrentProcessId()) + u"-" +
                   Decimal(g_tempCounter++) + u".tmp";
            // Not hidden: the attributes come along with the rename, and the count file must keep the usual ones.
            handle = ScopedFile(win32::CountedCreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!handle.valid() && GetLastError() != ERROR_FILE_EXISTS) return Failed(error, GetLastError());
        }
        if (!handle.valid()) return Failed(error, ERROR_FILE_EXISTS);
        bool ok = !Refused(FileOp::kWrite, _path, error) &&
                  WriteAllAt(handle.get(), bytes.data(), bytes.size(), 0, error);
        ok = ok && !Refused(FileOp::kFlush, _path, error) &&
             Checked(win32::CountedFlushFileBuffers(handle.get()), error);
        if (!handle.Close() && ok) ok = Failed(error, GetLastError());
        // The held file refuses to be replaced; it is let go for the rename and taken again after it.
        if (ok && !Refused(FileOp::kRename, _path, error)) {
            const bool locked = _locked;
            const LockKind kind = _lockKind;
            Close();
            bool moved = false;
            DWORD code = ERROR_SUCCESS;
            for (int attempt = 0; attempt < kReplaceAttempts && !moved; ++attempt) {
                moved = win32::CountedMoveFileExW(
                            W(temp), W(_path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
                if (!moved) code = GetLastError();
                if (!moved && code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) break;
                if (!moved) Sleep(kReplaceRetryMs);
            }
            // Once moved, the new file is in place whether or not it can be held (held() tells) and locked
            // again (locked() tells).
            Reopen(true);
            if (locked && held()) Lock(kind, _lockWaitMs);
            if (moved) return true;
            ok = Failed(error, code);
        } else {
            ok = false;
        }
        win32::CountedDeleteFileW(W(temp));
        return ok;
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
}

int RemoveLeftoverTemporaries(const std::u16string& path)
{
    try {
        const std::u16string dir = ParentOf(path);
        const std::u16string pattern = dir + u"\\." + NameOf(path) + u".*.tmp";
        WIN32_FIND_DATAW found;
        HANDLE search = win32::CountedFindFirstFileW(W(pattern), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        int removed = 0;
        do {
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
                continue;
            const std::u16string leftover = dir + u"\\" + reinterpret_cast<const char16_t*>(found.cFileName);
            SetFileAttributesW(W(leftover), FILE_ATTRIBUTE_NORMAL);
            if (!Refused(FileOp::kDelete, path, nullptr) && win32::CountedDeleteFileW(W(leftover))) ++removed;
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return removed;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace orv::platform
