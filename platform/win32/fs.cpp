#include "platform/fs.h"

#include "platform/win32/windows_include.h"

namespace orv::platform {
namespace {

const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

class ScopedFile {
public:
    explicit ScopedFile(HANDLE h) : _h(h) {}
    ~ScopedFile() { Close(); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    bool valid() const { return _h != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return _h; }
    bool Close() {
        if (_h == INVALID_HANDLE_VALUE) return true;
        BOOL ok = CloseHandle(_h);
        _h = INVALID_HANDLE_VALUE;
        return ok != FALSE;
    }

private:
    HANDLE _h;
};

}  // namespace

bool PathHasAttributes(const std::u16string& path) {
    return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

bool PathIsDirectory(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFileAt(const std::u16string& path) { return DeleteFileW(W(path)) != FALSE; }

bool RemoveEmptyDirectory(const std::u16string& path) { return RemoveDirectoryW(W(path)) != FALSE; }

bool MovePath(const std::u16string& from, const std::u16string& to) {
    return MoveFileW(W(from), W(to)) != FALSE;
}

bool SetNormalAttributes(const std::u16string& path) {
    return SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL) != FALSE;
}

bool ScheduleDeletionAtRestart(const std::u16string& path) {
    return MoveFileExW(W(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool CreateOneDirectory(const std::u16string& path) { return CreateDirectoryW(W(path), nullptr) != FALSE; }

namespace {

NewFileResult WriteFileAt(const std::u16string& path, const void* data, size_t size, bool createNew) {
    ScopedFile file(CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, createNew ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return createNew && exists ? NewFileResult::AlreadyExists : NewFileResult::Failed;
    }
    bool regular = GetFileType(file.get()) == FILE_TYPE_DISK;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (ok && size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        ok = WriteFile(file.get(), p, chunk, &written, nullptr) != FALSE && written == chunk;
        p += written;
        size -= written;
    }
    if (!file.Close()) ok = false;
    if (!ok && regular) DeleteFileW(W(path));
    return ok ? NewFileResult::Written : NewFileResult::Failed;
}

}  // namespace

bool WriteWholeFile(const std::u16string& path, const void* data, size_t size) {
    return WriteFileAt(path, data, size, false) == NewFileResult::Written;
}

NewFileResult WriteNewFile(const std::u16string& path, const void* data, size_t size) {
    return WriteFileAt(path, data, size, true);
}

}  // namespace orv::platform
