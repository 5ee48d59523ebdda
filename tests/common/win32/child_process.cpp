#include "tests/common/child_process.h"

#include <filesystem>

#include "platform/win32/windows_include.h"

namespace orv::test {
namespace {

// One argument as the C runtime splits a command line: quoted, a backslash run doubled before a quote.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

}  // namespace

int RunChildProgram(const std::u16string& program, const std::vector<std::string>& args,
                    const std::u16string& workingDir) {
    const std::wstring exe = std::filesystem::path(program).wstring();
    std::wstring commandLine = Quoted(exe);
    for (const std::string& arg : args) commandLine += L" " + Quoted(std::filesystem::u8path(arg).wstring());
    const std::wstring dir = std::filesystem::path(workingDir).wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &code) != FALSE;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(code) : -1;
}

}  // namespace orv::test
