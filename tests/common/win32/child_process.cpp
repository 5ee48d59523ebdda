#include "tests/common/child_process.h"

#include "platform/win32/scoped_handle.h"
#include "platform/win32/windows_include.h"
#include "tests/common/temp_dir.h"

namespace orv::test {
namespace {

using orv::platform::win32::ScopedFile;

// One argument as the C runtime splits a command line: quoted, a backslash run doubled before a quote.
std::wstring Quoted(const std::wstring& arg)
{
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

ScopedFile InheritableFile(const std::filesystem::path& path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return ScopedFile(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The exit status as RunChild reports it.
int StatusOf(const std::wstring& exe, std::wstring commandLine, const ChildOptions& options)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ScopedFile out;
    ScopedFile err;
    if (!options.outputDir.empty()) {
        out = InheritableFile(options.outputDir / "child.out");
        err = InheritableFile(options.outputDir / "child.err");
        if (!out.valid() || !err.valid()) return -1;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
    }
    const std::wstring dir = std::filesystem::path(options.workingDir).wstring();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &startup, &process))
        return -1;
    DWORD code = 0;
    const bool known = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(code) : -1;
}

}  // namespace

ChildResult RunChild(const std::u16string& program, const std::vector<std::string>& args,
                     const ChildOptions& options)
{
    const std::wstring exe = std::filesystem::path(program).wstring();
    std::wstring commandLine = Quoted(exe);
    for (const std::string& arg : args)
        commandLine += L" " + Quoted(std::filesystem::u8path(arg).wstring());

    ChildResult result;
    result.status = StatusOf(exe, commandLine, options);
    if (!options.outputDir.empty()) {
        result.out = ReadFileBytes(options.outputDir / "child.out");
        result.err = ReadFileBytes(options.outputDir / "child.err");
    }
    return result;
}

}  // namespace orv::test
