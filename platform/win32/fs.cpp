#include "platform/fs.h"

#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/counted_calls.h"
#include "platform/win32/windows_include.h"

namespace orv::platform {
namespace {

using win32::ScopedFile;

const wchar_t* W(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The result of a Win32 call that returns a BOOL, its last error stored on failure.
bool Checked(BOOL ok, OsError* error)
{
    return ok != FALSE || Failed(error, GetLastError());
}

}  // namespace

bool NamesDifferInCase()
{
    return false;
}

bool PathHasAttributes(const std::u16string& path)
{
    return win32::CountedGetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

bool PathIsDirectory(const std::u16string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!win32::CountedGetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFileAt(const std::u16string& path, OsError* error)
{
    return Checked(win32::CountedDeleteFileW(W(path)), error);
}

bool RemoveEmptyDirectory(const std::u16string& path, OsError* error)
{
    return Checked(win32::CountedRemoveDirectoryW(W(path)), error);
}

bool MovePath(const std::u16string& from, const std::u16string& to, OsError* error)
{
    return Checked(win32::CountedMoveFileW(W(from), W(to)), error);
}

bool SetNormalAttributes(const std::u16string& path, OsError* error)
{
    return Checked(SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL), error);
}

bool ScheduleDeletionAtRestart(const std::u16string& path, OsError* error)
{
    return Checked(win32::CountedMoveFileExW(W(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT), error);
}

bool CreateOneDirectory(const std::u16string& path, OsError* error)
{
    return Checked(CreateDirectoryW(W(path), nullptr), error);
}

namespace {

NewFileResult WriteFileAt(const std::u16string& path, const void* data, size_t size, bool createNew,
                          OsError* error)
{
    ScopedFile file(win32::CountedCreateFileW(
        W(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        createNew ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        Failed(error, code);
        bool exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return createNew && exists ? NewFileResult::AlreadyExists : NewFileResult::Failed;
    }
    bool regular = GetFileType(file.get()) == FILE_TYPE_DISK;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (ok && size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        ok = Checked(win32::CountedWriteFile(file.get(), p, chunk, &written, nullptr), error);
        // A write that takes less than it was given without a reason makes no more progress.
        if (ok && written != chunk) ok = Failed(error, ERROR_WRITE_FAULT);
        p += written;
        size -= written;
    }
    if (!file.Close() && ok) ok = Failed(error, GetLastError());
    if (!ok && regular) win32::CountedDeleteFileW(W(path));
    return ok ? NewFileResult::Written : NewFileResult::Failed;
}

}  // namespace

bool WriteWholeFile(const std::u16string& path, const void* data, size_t size, OsError* error)
{
    return WriteFileAt(path, data, size, false, error) == NewFileResult::Written;
}

NewFileResult WriteNewFile(const std::u16string& path, const void* data, size_t size, OsError* error)
{
    return WriteFileAt(path, data, size, true, error);
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or a directory for `access`; with `itself`, a link is opened as the link (Windows; Wine
// still follows it).
HANDLE OpenEntry(const std::wstring& path, DWORD access, bool itself)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return win32::CountedCreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Where an open file really is: every link and junction resolved, names spelled as stored, "\\?\"
// form. Empty on failure.
std::wstring FinalPath(HANDLE h)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n = win32::CountedGetFinalPathNameByHandleW(
            h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::wstring();
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
    return std::wstring();
}

// Empty on failure, `code` telling why.
std::wstring FinalPathOf(const std::wstring& path, DWORD& code)
{
    ScopedFile file(OpenEntry(path, 0, false));
    std::wstring final = file.valid() ? FinalPath(file.get()) : std::wstring();
    if (final.empty()) code = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_PATH_NOT_FOUND;
    return final;
}

// GetFullPathNameW: the path made full as Win32 makes it; empty on failure (GetLastError tells why).
std::wstring FullPathOf(const wchar_t* path)
{
    const DWORD need = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (need == 0) return std::wstring();
    std::vector<wchar_t> buffer(need + 1);
    const DWORD n = GetFullPathNameW(path, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::wstring();
    if (n >= buffer.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::wstring();
    }
    return std::wstring(buffer.data(), n);
}

// The directory part of a full path up to the separator at `slash`, a drive's root with its separator
// (`C:\x` and `\\?\C:\x` give `C:\` and `\\?\C:\`, as their final paths spell them).
std::wstring DirectoryPart(const std::wstring& full, size_t slash)
{
    std::wstring parent = full.substr(0, slash);
    if (!parent.empty() && parent.back() == L':') parent += L'\\';
    return parent;
}

// Final paths name each directory one way only, in the case it is stored in, so comparing them as
// text is comparing directories; two that differ only in case are two (as under Wine on a POSIX file
// system). No prefix of a name counts: "data2" is not below "data".
bool IsAtOrBelow(const std::wstring& final, const std::wstring& dirFinal)
{
    if (dirFinal.empty() || final.compare(0, dirFinal.size(), dirFinal) != 0) return false;
    return final.size() == dirFinal.size() || dirFinal.back() == L'\\' || final[dirFinal.size()] == L'\\';
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// An entry open as itself, and where it is. `handle` is not valid when the entry is missing.
struct EntryAt {
    ScopedFile handle;
    std::wstring parentFinal;  // the real location of the entry's directory
    std::wstring name;  // the entry's name there
};

std::optional<EntryAt> Refuse(OsError* error, DWORD code)
{
    Failed(error, code);
    return std::nullopt;
}

// Where the data directory really is, asked of the system once for its many entries. Only an entry of the
// directory's own spelling relies on it, and only when the entry's own final path confirms it: the entry
// was reached through the directory's path, so its real directory is where that path leads now.
class RememberedFinalPath {
public:
    // The final path of `dir`, remembered from before unless `fresh`; empty on failure, `code` telling why.
    std::wstring Of(const std::wstring& dir, bool fresh, DWORD& code)
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            if (!fresh && !_final.empty() && _dir == dir) return _final;
        }
        std::wstring final = FinalPathOf(dir, code);
        std::lock_guard<std::mutex> guard(_mutex);
        _dir = dir;
        _final = final;
        return final;
    }

private:
    std::mutex _mutex;
    std::wstring _dir;
    std::wstring _final;
};

RememberedFinalPath g_directoryFinal;

// What was opened as the entry `name` of the directory `parentFinal` really is that entry: under Wine a
// link opens as what it leads to, and acting on the handle would change that. The entry's name as stored.
bool OpenedAsItself(HANDLE handle, const std::wstring& parentFinal, std::wstring& name)
{
    const std::wstring final = FinalPath(handle);
    const size_t finalSlash = final.rfind(L'\\');
    if (finalSlash == std::wstring::npos || DirectoryPart(final, finalSlash) != parentFinal ||
        !SameNameIgnoringCase(final.substr(finalSlash + 1), name)) {
        return false;
    }
    name = final.substr(finalSlash + 1);
    return true;
}

// The entry `path` names when it lies below `dir` (see FindEntryBelow), open for `access`. nullopt
// when it does not, or when it cannot be opened for `access` (a sharing violation among others), and
// `error` says why (fs.h); `below`, when given, tells the second case from the first.
std::optional<EntryAt> OpenEntryBelow(const std::u16string& dir, const std::u16string& path, DWORD access,
                                      OsError* error, bool* below = nullptr)
{
    if (below != nullptr) *below = false;
    if (path.empty() || dir.empty()) return Refuse(error, ERROR_INVALID_PARAMETER);
    const std::wstring full = FullPathOf(W(path));
    const size_t slash = full.rfind(L'\\');
    if (full.empty() || slash == std::wstring::npos || slash + 1 == full.size()) {
        return Refuse(error, full.empty() ? GetLastError() : ERROR_INVALID_PARAMETER);
    }
    const std::wstring dirText = reinterpret_cast<const wchar_t*>(dir.c_str());

    EntryAt entry;
    entry.name = full.substr(slash + 1);
    DWORD code = ERROR_SUCCESS;
    // An entry of `dir` spelt as `dir` is: one open, and the entry's own final path for the check.
    std::wstring dirFull = FullPathOf(dirText.c_str());
    while (dirFull.size() > 3 && dirFull.back() == L'\\')
        dirFull.pop_back();
    if (!dirFull.empty() && DirectoryPart(full, slash) == dirFull) {
        entry.handle = ScopedFile(OpenEntry(full, access, true));
        for (int fresh = 0; entry.handle.valid() && fresh < 2; ++fresh) {
            entry.parentFinal = g_directoryFinal.Of(dirText, fresh == 1, code);
            if (entry.parentFinal.empty()) return Refuse(error, code);
            std::wstring name = entry.name;
            if (OpenedAsItself(entry.handle.get(), entry.parentFinal, name)) {
                entry.name = name;
                if (below != nullptr) *below = true;
                return entry;
            }
        }
        // Missing, not openable for `access`, or not itself: the full look below tells which.
        entry.handle = ScopedFile();
    }

    const std::wstring dirFinal = FinalPathOf(dirText, code);
    if (dirFinal.empty()) return Refuse(error, code);
    entry.parentFinal = FinalPathOf(DirectoryPart(full, slash), code);
    if (entry.parentFinal.empty()) return Refuse(error, code);
    if (!IsAtOrBelow(entry.parentFinal, dirFinal)) return Refuse(error, ERROR_ACCESS_DENIED);

    entry.handle = ScopedFile(OpenEntry(full, access, true));
    if (!entry.handle.valid()) {
        code = GetLastError();
        if (below != nullptr) *below = true;
        if (code != ERROR_FILE_NOT_FOUND) return Refuse(error, code);
        return entry;
    }
    if (!OpenedAsItself(entry.handle.get(), entry.parentFinal, entry.name))
        return Refuse(error, ERROR_ACCESS_DENIED);
    if (below != nullptr) *below = true;
    return entry;
}

std::wstring PathIn(const EntryAt& entry, const std::wstring& name)
{
    return entry.parentFinal.back() == L'\\' ? entry.parentFinal + name : entry.parentFinal + L'\\' + name;
}

// The attributes of an open entry. Not GetFileInformationByHandle: under Wine it asks for the volume too,
// which costs more than the deletion it would guard.
bool Attributes(HANDLE h, DWORD& attributes)
{
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
    attributes = basic.FileAttributes;
    return true;
}

EntryBelow KindOf(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryBelow::kLink;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryBelow::kDirectory : EntryBelow::kFile;
}

// An entry that OpenEntryBelow found missing.
bool Missing(OsError* error)
{
    return Failed(error, ERROR_FILE_NOT_FOUND);
}

}  // namespace

EntryBelow FindEntryBelow(const std::u16string& dir, const std::u16string& path)
{
    try {
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, 0, nullptr);
        if (!entry) return EntryBelow::kNotBelow;
        if (!entry->handle.valid()) return EntryBelow::kMissing;
        DWORD attributes = 0;
        if (!Attributes(entry->handle.get(), attributes)) return EntryBelow::kNotBelow;
        return KindOf(attributes);
    } catch (const std::bad_alloc&) {
        return EntryBelow::kNotBelow;
    }
}

bool RemoveEntryBelow(const std::u16string& dir, const std::u16string& path, EntryBelow& found,
                      OsError* error)
{
    found = EntryBelow::kNotBelow;
    try {
        bool below = false;
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, DELETE, error, &below);
        if (!entry) {
            // Below, but not to be opened for deletion (held without sharing it, no access): what it is
            // takes a look of its own, on this path that fails anyway.
            if (below) found = FindEntryBelow(dir, path);
            return false;
        }
        if (!entry->handle.valid()) {
            found = EntryBelow::kMissing;
            return Missing(error);
        }
        // Refused for a read-only file and a directory that is not empty, as DeleteFileW and
        // RemoveDirectoryW refuse them; the entry goes when the handle is closed.
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (Checked(win32::CountedSetFileInformationByHandle(entry->handle.get(), FileDispositionInfo,
                                                             &disposition, sizeof disposition),
                    error)) {
            found = EntryBelow::kFile;
            return true;
        }
        const DWORD code = GetLastError();
        DWORD attributes = 0;
        found = Attributes(entry->handle.get(), attributes) ? KindOf(attributes) : EntryBelow::kFile;
        SetLastError(code);
        return false;
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
}

bool RemoveEntryBelow(const std::u16string& dir, const std::u16string& path, OsError* error)
{
    EntryBelow found;
    return RemoveEntryBelow(dir, path, found, error);
}

bool RenameEntryBelow(const std::u16string& dir, const std::u16string& path, const std::u16string& newName,
                      OsError* error)
{
    try {
        const std::wstring name = reinterpret_cast<const wchar_t*>(newName.c_str());
        if (name.empty() || name == L"." || name == L".." ||
            name.find_first_of(L"\\/:") != std::wstring::npos) {
            return Failed(error, ERROR_INVALID_PARAMETER);
        }
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, DELETE, error);
        if (!entry) return false;
        if (!entry->handle.valid()) return Missing(error);
        const std::wstring target = PathIn(*entry, name);
        std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = FALSE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        target.copy(rename->FileName, target.size());
        return Checked(win32::CountedSetFileInformationByHandle(entry->handle.get(), FileRenameInfo, rename,
                                                                static_cast<DWORD>(buffer.size())),
                       error);
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
}

bool SetNormalAttributesBelow(const std::u16string& dir, const std::u16string& path, OsError* error)
{
    try {
        const std::optional<EntryAt> entry =
            OpenEntryBelow(dir, path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, error);
        if (!entry) return false;
        if (!entry->handle.valid()) return Missing(error);
        FILE_STANDARD_INFO standard;
        if (!GetFileInformationByHandleEx(entry->handle.get(), FileStandardInfo, &standard, sizeof standard))
            return Failed(error, GetLastError());
        if (!standard.Directory && standard.NumberOfLinks > 1) return Failed(error, ERROR_ACCESS_DENIED);
        // Times of zero are left as they are.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        return Checked(win32::CountedSetFileInformationByHandle(entry->handle.get(), FileBasicInfo, &basic,
                                                                sizeof basic),
                       error);
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
}

bool ScheduleDeletionAtRestartBelow(const std::u16string& dir, const std::u16string& path, OsError* error)
{
    try {
        const std::optional<EntryAt> entry = OpenEntryBelow(dir, path, 0, error);
        if (!entry) return false;
        return Checked(win32::CountedMoveFileExW(PathIn(*entry, entry->name).c_str(), nullptr,
                                                 MOVEFILE_DELAY_UNTIL_REBOOT),
                       error);
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
}

}  // namespace orv::platform
