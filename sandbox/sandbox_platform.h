// What the sandbox needs from the operating system, one implementation per build (posix/, win32/).
// Texts are UTF-8 unless they are the collection module's wide paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sandbox {

// Console set-up, first thing in main (Windows: output bytes as they are, UTF-8 console).
void InitConsole();
// The program's arguments after its name, as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);
bool StderrIsTerminal();
std::filesystem::path OwnExecutable();

// Runs `exe` with `args` (the arguments after the program name), the standard streams inherited, and
// waits for it to end. Its exit status; 128 + the signal's number when a signal ended it; -1 when it
// could not be started.
int RunChild(const std::filesystem::path& exe, const std::vector<std::string>& args);

// A new, empty directory below the system's temporary directory. Throws std::filesystem::filesystem_error.
std::filesystem::path MakeTemporaryDirectory();

// A path as the collection module spells it (wide; on Windows with its drive letter and backslashes).
std::u16string ModulePath(const std::filesystem::path& path);
// A path the collection module announced or stored, as this program opens it: on POSIX the module's
// backslashes are separators too.
std::filesystem::path FsPath(const std::u16string& modulePath);

// Text in the system ANSI code page as the module uses it (its profile file, its narrow texts) as UTF-8
// for display; a byte that does not convert is shown as \xNN.
std::string AnsiToUtf8(const std::string& ansi);

// Settings of this process that the collection module reads, pointed into the install tree (POSIX: where
// the files it cannot delete are listed for deletion at restart). Call before any thread starts.
void PrepareEnvironment(const std::filesystem::path& tree);

// The registry value "Path" of the App Paths key of InterfaceLayer.exe (HKLM), through which the
// module finds its install directory. POSIX: a .reg file in the tree, named by ORV_REGISTRY_FILE (set
// before any thread starts). Windows: the real registry, 32-bit view; what was there before is put back
// by Restore or the destructor.
class InstallDirRegistration {
public:
    InstallDirRegistration() = default;
    ~InstallDirRegistration() { Restore(); }
    InstallDirRegistration(const InstallDirRegistration&) = delete;
    InstallDirRegistration& operator=(const InstallDirRegistration&) = delete;

    // False with `error` saying why.
    bool Register(const std::filesystem::path& tree, const std::u16string& installDir, std::string& error);
    void Restore();
    // Where the value lives, for people.
    const std::string& Where() const { return _where; }

private:
    bool _registered = false;
    // What Restore puts back; only the Windows registry has a value from before.
    [[maybe_unused]] bool _hadPrevious = false;
    std::u16string _previous;
    std::string _where;
};

// Loads a module the way a host does (dlopen / LoadLibraryW). Null with `error` saying why.
void* LoadModule(const std::filesystem::path& file, std::string& error);
// Null when the module has no such export.
void* FindExport(void* module, const char* name);
// The module that this process already loaded from `file`, without loading it; null when there is none.
void* FindLoadedModule(const std::filesystem::path& file);

// One request to the Wine server that changes nothing and that its trace shows with `code` as the handle
// (call_marks.h); the thread's last error stays as it was. Nothing natively.
void EmitServerMark(uint32_t code);

}  // namespace sandbox
