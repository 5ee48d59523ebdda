#include "tests/common/files_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/win32/windows_include.h"
#include "tests/common/temp_dir.h"

namespace orv::test {
namespace {

constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPending[] = L"PendingFileRenameOperations";

// The value's UTF-16 units; empty when it does not exist.
std::u16string ReadPending(bool* exists = nullptr)
{
    if (exists != nullptr) *exists = false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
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

std::vector<std::u16string> Split(const std::u16string& units)
{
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

ScheduledDeletions::ScheduledDeletions() : _state(new State)
{
    _state->saved = ReadPending(&_state->existed);
}

ScheduledDeletions::~ScheduledDeletions()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot open the Session Manager key to restore PendingFileRenameOperations";
        return;
    }
    LONG rc = _state->existed ? RegSetValueExW(key, kPending, 0, REG_MULTI_SZ,
                                               reinterpret_cast<const BYTE*>(_state->saved.data()),
                                               static_cast<DWORD>(_state->saved.size() * 2))
                              : RegDeleteValueW(key, kPending);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        ADD_FAILURE() << "restoring PendingFileRenameOperations: " << rc;
    RegCloseKey(key);
}

std::vector<std::u16string> ScheduledDeletions::Paths() const
{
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

PinnedFile::PinnedFile(const std::u16string& path) : _state(new State)
{
    _state->handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (_state->handle == INVALID_HANDLE_VALUE)
        ADD_FAILURE() << "cannot hold the file open: " << GetLastError();
}

PinnedFile::~PinnedFile()
{
    if (_state->handle != INVALID_HANDLE_VALUE) CloseHandle(_state->handle);
}

namespace {

using UnixNameFunction = char*(__cdecl*)(const wchar_t*);

// Wine's own export for the POSIX name of a path; null outside Wine.
UnixNameFunction WineUnixName()
{
    HMODULE kernel32 = GetModuleHandleW(L"kernel32");
    return kernel32 != nullptr ? reinterpret_cast<UnixNameFunction>(reinterpret_cast<void*>(
                                     GetProcAddress(kernel32, "wine_get_unix_file_name")))
                               : nullptr;
}

std::string UnixName(UnixNameFunction toUnix, const std::filesystem::path& path)
{
    char* name = toUnix(path.c_str());
    if (name == nullptr) return std::string();
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Runs `script` with the POSIX shell outside Wine and waits for it: Wine starts a POSIX program without
// a process handle to wait on, so the script leaves its exit status in a file of its own.
bool RunShell(UnixNameFunction toUnix, const std::string& script, std::string& why)
{
    TempDir work;
    const std::string dir = UnixName(toUnix, work.fs());
    if (dir.empty()) {
        why = "no POSIX name for " + work.fs().u8string();
        return false;
    }
    {
        std::ofstream out(work.fs() / "script.sh", std::ios::binary);
        out << "(\nset -e\n"
            << script << ") > " << Quoted(dir + "/log") << " 2>&1\n"
            << "echo $? > " << Quoted(dir + "/status.tmp") << "\n"
            << "mv " << Quoted(dir + "/status.tmp") << " " << Quoted(dir + "/status") << "\n";
    }
    std::wstring command = L"/bin/sh \"" + std::filesystem::u8path(dir + "/script.sh").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        why = "cannot start /bin/sh through Wine: error " + std::to_string(GetLastError());
        return false;
    }
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    const std::filesystem::path status = work.fs() / "status";
    // A generous bound for a few dozen file operations; only reached when the shell never ran.
    for (int i = 0; i < 6000 && GetFileAttributesW(status.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
    const std::string code = ReadFileBytes(status);
    if (code == "0\n") return true;
    why = code.empty() ? std::string("the POSIX shell did not finish")
                       : "the POSIX shell failed: " + ReadFileBytes(work.fs() / "log");
    return false;
}

std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool Plant(const std::filesystem::path& root, const std::vector<Planted>& entries, std::string& why)
{
    namespace fs = std::filesystem;
    const UnixNameFunction toUnix = WineUnixName();
    if (toUnix != nullptr) {
        const std::string base = UnixName(toUnix, root);
        if (base.empty()) {
            why = "no POSIX name for " + root.u8string();
            return false;
        }
        std::ostringstream script;
        script << "cd " << Quoted(base) << "\n";
        for (const Planted& entry : entries) {
            const size_t slash = entry.path.rfind('/');
            if (slash != std::string::npos)
                script << "mkdir -p " << Quoted(entry.path.substr(0, slash)) << "\n";
            switch (entry.kind) {
                case Planted::Kind::kDirectory: script << "mkdir -p " << Quoted(entry.path) << "\n"; break;
                case Planted::Kind::kFile:
                    script << "printf '%s' " << Quoted(entry.text) << " > " << Quoted(entry.path) << "\n";
                    break;
                case Planted::Kind::kLink:
                    script << "ln -s " << Quoted(base + "/" + entry.text) << " " << Quoted(entry.path)
                           << "\n";
                    break;
                case Planted::Kind::kHardLink:
                    script << "ln " << Quoted(entry.text) << " " << Quoted(entry.path) << "\n";
                    break;
            }
        }
        for (const Planted& entry : entries) {
            if (entry.readOnly) script << "chmod a-w " << Quoted(entry.path) << "\n";
        }
        return RunShell(toUnix, script.str(), why);
    }

    // Windows proper: no link without a privilege, and no two names that differ only in case.
    std::set<std::string> exact;
    std::set<std::string> folded;
    for (const Planted& entry : entries) {
        if (entry.kind == Planted::Kind::kLink) {
            why = "symbolic links need a privilege on Windows";
            return false;
        }
        for (size_t end = entry.path.find('/');; end = entry.path.find('/', end + 1)) {
            const std::string prefix = entry.path.substr(0, end);
            if (exact.insert(prefix).second && !folded.insert(Lowered(prefix)).second) {
                why = "the file system takes " + prefix + " for a name it already has";
                return false;
            }
            if (end == std::string::npos) break;
        }
    }
    std::error_code ec;
    for (const Planted& entry : entries) {
        const fs::path path = root / fs::u8path(entry.path);
        fs::create_directories(path.parent_path(), ec);
        if (entry.kind == Planted::Kind::kDirectory) fs::create_directories(path, ec);
        if (entry.kind == Planted::Kind::kFile) WriteFileBytes(path, entry.text);
        if (entry.kind == Planted::Kind::kHardLink)
            fs::create_hard_link(root / fs::u8path(entry.text), path, ec);
        if (ec || !EntryExists(path)) {
            why = "cannot lay out " + entry.path + ": " + ec.message();
            return false;
        }
    }
    for (const Planted& entry : entries) {
        if (entry.readOnly) {
            const fs::path path = root / fs::u8path(entry.path);
            SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY);
        }
    }
    return true;
}

void Unplant(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    const UnixNameFunction toUnix = WineUnixName();
    if (toUnix != nullptr) {
        const std::string base = UnixName(toUnix, root);
        std::string why;
        if (base.empty() ||
            !RunShell(toUnix,
                      "chmod -R u+w " + Quoted(base) + "\nfind " + Quoted(base) + " -mindepth 1 -delete\n",
                      why)) {
            ADD_FAILURE() << "cannot clear " << root.u8string() << ": " << why;
        }
        return;
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    for (const auto& entry : fs::directory_iterator(root, ec))
        fs::remove_all(entry.path(), ec);
}

bool EntryExists(const std::filesystem::path& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace orv::test
