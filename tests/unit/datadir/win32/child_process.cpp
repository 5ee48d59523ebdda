#include "tests/unit/datadir/child_process.h"

#include "platform/win32/windows_include.h"
#include "tests/common/temp_dir.h"

namespace orv::test {
namespace {

// One argument as CommandLineToArgvW reads it back: quoted, with the backslashes before a quote doubled.
std::wstring Quoted(const std::u16string& arg) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += static_cast<wchar_t>(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE InheritableFile(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildResult RunChild(const std::u16string& exe, const std::vector<std::u16string>& args,
                     const std::filesystem::path& scratch) {
    ChildResult result;
    std::wstring commandLine = Quoted(exe);
    for (const std::u16string& arg : args) commandLine += L" " + Quoted(arg);

    HANDLE out = InheritableFile(scratch / "child.out");
    HANDLE err = InheritableFile(scratch / "child.err");
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process = {};
        if (CreateProcessW(reinterpret_cast<const wchar_t*>(exe.c_str()), commandLine.data(), nullptr, nullptr,
                           TRUE, 0, nullptr, nullptr, &startup, &process)) {
            DWORD code = 0;
            if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &code)) {
                result.status = static_cast<int>(code);
            }
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    result.out = ReadFileBytes(scratch / "child.out");
    result.err = ReadFileBytes(scratch / "child.err");
    return result;
}

UnreadableWhileHeld::UnreadableWhileHeld(const std::filesystem::path& path) : _path(path) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    _ok = handle != INVALID_HANDLE_VALUE;
    if (_ok) _handle = reinterpret_cast<intptr_t>(handle);
}

UnreadableWhileHeld::~UnreadableWhileHeld() {
    if (_ok) CloseHandle(reinterpret_cast<HANDLE>(_handle));
}

}  // namespace orv::test
