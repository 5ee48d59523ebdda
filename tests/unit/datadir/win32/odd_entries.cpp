#include "tests/unit/datadir/odd_entries.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/win32/windows_include.h"

namespace orv::test {

const bool kNamesAreBytes = false;

namespace {

// The POSIX path Wine maps `path` to; empty outside Wine.
std::string UnixPath(const std::filesystem::path& path)
{
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const auto convert = kernel32 == nullptr ? nullptr
                                             : reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
                                                   GetProcAddress(kernel32, "wine_get_unix_file_name")));
    if (convert == nullptr) return std::string();
    char* unix = convert(path.wstring().c_str());
    if (unix == nullptr) return std::string();
    std::string text = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return text;
}

// The text as a shell's printf format that makes exactly its bytes.
std::string PrintfBytes(const std::string& bytes)
{
    std::string format;
    for (const char c : bytes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
        format += octal;
    }
    return format;
}

// Runs `script` with Wine's host shell in `dir`, the script's text in a file of its own there. Wine
// starts a POSIX program without a process to wait for (its handle is signalled at once), so the script
// leaves a mark when it is done and this waits for the mark.
bool RunShell(const std::filesystem::path& dir, const std::string& script)
{
    const std::string unixDir = UnixPath(dir);
    if (unixDir.empty() || unixDir.find_first_of("'\"") != std::string::npos) return false;
    const std::filesystem::path file = dir / "orv-odd-entries.sh";
    const std::filesystem::path done = dir / "orv-odd-entries.done";
    {
        std::ofstream out(file, std::ios::binary);
        out << "cd '" << unixDir << "' || exit 1\n" << script << "printf done > orv-odd-entries.done\n";
        if (!out) return false;
    }
    // Wine splits the command line by Windows' rules: double quotes, not single ones.
    const std::string command = "/bin/sh \"" + unixDir + "/orv-odd-entries.sh\"";
    std::wstring commandLine(command.begin(), command.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                        dir.wstring().c_str(), &startup, &process) != 0;
    std::error_code ec;
    bool finished = false;
    if (started) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        for (int i = 0; i < 300 && !finished; ++i) {
            finished = std::filesystem::exists(done, ec);
            if (!finished) Sleep(20);
        }
    }
    std::filesystem::remove(file, ec);
    std::filesystem::remove(done, ec);
    return finished;
}

}  // namespace

// The script lines that set $name to `nameBytes`; a name ending in a line break would lose it to the
// command substitution, which "x" prevents.
std::string NameVariable(const std::string& nameBytes)
{
    return "name=$(printf '" + PrintfBytes(nameBytes) + "x')\nname=${name%x}\n";
}

bool MakeFileNamedByBytes(const std::filesystem::path& dir, const std::string& nameBytes,
                          const std::string& content, int64_t modifiedSeconds)
{
    const std::string script = NameVariable(nameBytes) + "printf '" + PrintfBytes(content) +
                               "' > \"$name\"\n" + "touch -d @" + std::to_string(modifiedSeconds) +
                               " \"$name\"\n";
    return RunShell(dir, script);
}

void RemoveEverythingIn(const std::filesystem::path& dir)
{
    // The script itself goes too, and with it the mark it leaves last: that one is left.
    RunShell(dir,
             "for entry in * .[!.]*; do [ \"$entry\" = orv-odd-entries.sh ] || rm -rf -- \"$entry\"; done\n");
}

bool MakeDirectoryLink(const std::filesystem::path& dir, const std::string& link, const std::string& target)
{
    // Wine's CreateSymbolicLinkW reports success and makes nothing.
    if (!RunShell(dir, "ln -s '" + target + "' '" + link + "'\n")) return false;
    std::error_code ec;
    return std::filesystem::is_directory(dir / link, ec);
}

}  // namespace orv::test
