#include "tests/unit/files/files_test_support.h"

#include <gtest/gtest.h>

#include "platform/win32/windows_include.h"

namespace orv::test {
namespace {

constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPending[] = L"PendingFileRenameOperations";

// The value's UTF-16 units; empty when it does not exist.
std::u16string ReadPending(bool* exists = nullptr) {
    if (exists != nullptr) *exists = false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD size = 0;
    std::u16string units;
    if (RegQueryValueExW(key, kPending, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        units.resize(size / 2 + 1);
        if (RegQueryValueExW(key, kPending, nullptr, &type, reinterpret_cast<BYTE*>(&units[0]), &size) ==
            ERROR_SUCCESS) {
            units.resize(size / 2);
            if (exists != nullptr) *exists = true;
        } else {
            units.clear();
        }
    }
    RegCloseKey(key);
    return units;
}

std::vector<std::u16string> Split(const std::u16string& units) {
    std::vector<std::u16string> strings;
    size_t start = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\0') {
            strings.push_back(units.substr(start, i - start));
            start = i + 1;
        }
    }
    return strings;
}

}  // namespace

struct ScheduledDeletions::State {
    bool existed = false;
    std::u16string saved;
};

ScheduledDeletions::ScheduledDeletions() : _state(new State) { _state->saved = ReadPending(&_state->existed); }

ScheduledDeletions::~ScheduledDeletions() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot open the Session Manager key to restore PendingFileRenameOperations";
        return;
    }
    LONG rc = _state->existed
                  ? RegSetValueExW(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(_state->saved.data()),
                                   static_cast<DWORD>(_state->saved.size() * 2))
                  : RegDeleteValueW(key, kPending);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) ADD_FAILURE() << "restoring PendingFileRenameOperations: " << rc;
    RegCloseKey(key);
}

std::vector<std::u16string> ScheduledDeletions::Paths() const {
    // Pairs of source and target, each NUL-terminated, then a final NUL; an empty target means deletion.
    // The pairs of the saved value come first.
    std::vector<std::u16string> strings = Split(ReadPending());
    size_t skip = Split(_state->saved).size() / 2 * 2;
    std::vector<std::u16string> paths;
    for (size_t i = skip; i + 1 < strings.size(); i += 2) {
        std::u16string source = strings[i];
        if (!strings[i + 1].empty()) continue;
        if (source.compare(0, 4, u"\\??\\") == 0) source.erase(0, 4);
        paths.push_back(source);
    }
    return paths;
}

struct PinnedFile::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

PinnedFile::PinnedFile(const std::u16string& path) : _state(new State) {
    _state->handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (_state->handle == INVALID_HANDLE_VALUE) ADD_FAILURE() << "cannot hold the file open: " << GetLastError();
}

PinnedFile::~PinnedFile() {
    if (_state->handle != INVALID_HANDLE_VALUE) CloseHandle(_state->handle);
}

}  // namespace orv::test
