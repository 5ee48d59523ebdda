#include "platform/locked_file.h"

#include <atomic>
#include <new>
#include <string>

#include "platform/fault_hook.h"
#include "platform/win32/windows_include.h"

namespace orv::platform {
namespace {

constexpr uint64_t kMaxReadable = 0x7FFFFFFF;
// A reader of the profile functions may hold the file for a moment; the replacement waits that out.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplaceRetryMs = 5;

const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool Refused(FileOp op, const std::u16string& path) {
    const uint32_t fault = FileOpFault(op, path);
    if (fault == 0) return false;
    SetLastError(fault);
    return true;
}

std::u16string ParentOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string(u".") : path.substr(0, slash);
}

std::u16string NameOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Size and last-write time only: GetFileInformationByHandle would give the file's identity too, but costs
// more than the write and flush it would guard under Wine, and the held file cannot be replaced anyway.
bool HandleStamp(HANDLE handle, FileStamp& stamp) {
    LARGE_INTEGER size;
    FILETIME written;
    if (!GetFileSizeEx(handle, &size) || !GetFileTime(handle, nullptr, nullptr, &written)) return false;
    stamp = FileStamp{};
    stamp.size = static_cast<uint64_t>(size.QuadPart);
    stamp.modified =
        static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    return true;
}

bool WriteAllAt(HANDLE handle, const char* p, size_t size, uint64_t offset) {
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, p, chunk, &written, &at) || written == 0) return false;
        p += written;
        size -= written;
        offset += written;
    }
    return true;
}

// Readers keep FILE_SHARE_READ; no other writer, and no deletion or rename while it is held. A reparse
// point (a symbolic link, a junction) is opened as itself and refused: the file must be the one the path
// names.
HANDLE OpenLocked(const std::u16string& path, bool create, LockedFileOpen& result) {
    result = LockedFileOpen::kFailed;
    if (path.empty() || (create && Refused(FileOp::kOpen, path))) return INVALID_HANDLE_VALUE;
    HANDLE handle = CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) result = LockedFileOpen::kHeldElsewhere;
        if (error == ERROR_FILE_NOT_FOUND && !create) result = LockedFileOpen::kMissing;
        return INVALID_HANDLE_VALUE;
    }
    if (!create && Refused(FileOp::kOpen, path)) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    result = LockedFileOpen::kOpened;
    return handle;
}

std::atomic<unsigned> g_tempCounter{0};

std::u16string Decimal(unsigned long value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

}  // namespace

void LockedFile::Close() {
    if (_handle != -1) CloseHandle(H(_handle));
    _handle = -1;
}

bool LockedFile::held() const { return _handle != -1; }

bool LockedFile::Reopen(bool create, LockedFileOpen* result) {
    LockedFileOpen ignored;
    Close();
    HANDLE handle = OpenLocked(_path, create, result != nullptr ? *result : ignored);
    if (handle == INVALID_HANDLE_VALUE) return false;
    _handle = reinterpret_cast<intptr_t>(handle);
    return true;
}

bool LockedFile::ReadAll(std::string& bytes) {
    if (!held()) return false;
    try {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(H(_handle), &size) || static_cast<uint64_t>(size.QuadPart) >= kMaxReadable) return false;
        bytes.clear();
        bytes.reserve(static_cast<size_t>(size.QuadPart));
        char buffer[65536];
        for (uint64_t offset = 0;;) {
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD n = 0;
            if (!ReadFile(H(_handle), buffer, sizeof buffer, &n, &at)) return GetLastError() == ERROR_HANDLE_EOF;
            if (n == 0) return true;
            if (offset + n >= kMaxReadable) return false;
            bytes.append(buffer, n);
            offset += n;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LockedFile::ReadAt(uint64_t offset, size_t size, std::string& bytes) {
    if (!held() || offset > kMaxReadable || size > kMaxReadable) return false;
    try {
        bytes.assign(size, '\0');
        size_t done = 0;
        while (done < size) {
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(offset + done);
            at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
            DWORD n = 0;
            if (!ReadFile(H(_handle), &bytes[done], static_cast<DWORD>(size - done), &n, &at)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                return false;
            }
            if (n == 0) break;
            done += n;
        }
        bytes.resize(done);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LockedFile::WriteAt(uint64_t offset, std::string_view bytes) {
    if (!held() || offset > kMaxReadable) return false;
    if (Refused(FileOp::kWrite, _path)) return false;
    return WriteAllAt(H(_handle), bytes.data(), bytes.size(), offset);
}

bool LockedFile::Truncate(uint64_t size) {
    if (!held() || size > kMaxReadable) return false;
    if (Refused(FileOp::kTruncate, _path)) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(H(_handle), at, nullptr, FILE_BEGIN) && SetEndOfFile(H(_handle));
}

bool LockedFile::Flush() {
    if (!held() || Refused(FileOp::kFlush, _path)) return false;
    return FlushFileBuffers(H(_handle)) != FALSE;
}

bool LockedFile::OpenStamp(FileStamp& stamp) const { return held() && HandleStamp(H(_handle), stamp); }

// The sharing mode keeps every other writer, and every deletion and rename, away from the held file: the
// path names it for as long as it is held.
bool LockedFile::PathStamp(FileStamp& stamp) const { return OpenStamp(stamp); }

bool LockedFile::Replace(std::string_view bytes) {
    if (!held()) return false;
    try {
        if (Refused(FileOp::kOpen, _path)) return false;
        std::u16string temp;
        HANDLE handle = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
            temp = ParentOf(_path) + u"\\." + NameOf(_path) + u"." + Decimal(GetCurrentProcessId()) + u"-" +
                   Decimal(g_tempCounter++) + u".tmp";
            // Not hidden: the attributes come along with the rename, and the count file must keep the usual ones.
            handle = CreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
        }
        if (handle == INVALID_HANDLE_VALUE) return false;
        bool ok = !Refused(FileOp::kWrite, _path) && WriteAllAt(handle, bytes.data(), bytes.size(), 0);
        ok = ok && !Refused(FileOp::kFlush, _path) && FlushFileBuffers(handle);
        ok = CloseHandle(handle) && ok;
        // The held file refuses to be replaced; it is let go for the rename and taken again after it.
        if (ok && !Refused(FileOp::kRename, _path)) {
            Close();
            bool moved = false;
            for (int attempt = 0; attempt < kReplaceAttempts && !moved; ++attempt) {
                moved = MoveFileExW(W(temp), W(_path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
                if (!moved && GetLastError() != ERROR_SHARING_VIOLATION && GetLastError() != ERROR_ACCESS_DENIED)
                    break;
                if (!moved) Sleep(kReplaceRetryMs);
            }
            // Once moved, the new file is in place whether or not it can be held again (held() tells).
            Reopen(true);
            if (moved) return true;
            ok = false;
        } else {
            ok = false;
        }
        DeleteFileW(W(temp));
        return ok;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int RemoveLeftoverTemporaries(const std::u16string& path) {
    try {
        const std::u16string dir = ParentOf(path);
        const std::u16string pattern = dir + u"\\." + NameOf(path) + u".*.tmp";
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(W(pattern), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        int removed = 0;
        do {
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
            const std::u16string leftover = dir + u"\\" + reinterpret_cast<const char16_t*>(found.cFileName);
            SetFileAttributesW(W(leftover), FILE_ATTRIBUTE_NORMAL);
            if (!Refused(FileOp::kDelete, path) && DeleteFileW(W(leftover))) ++removed;
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return removed;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace orv::platform
