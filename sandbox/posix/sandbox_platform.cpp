#include "sandbox/sandbox_platform.h"

#include <dlfcn.h>
#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/posix_settings.h"
#include "sandbox/utf.h"

extern char** environ;

namespace sandbox {
namespace {

constexpr char kAppPathsKey[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\InterfaceLayer.exe";

std::string RegEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// iconv's name of the ANSI code page that the collection module's POSIX backend uses.
std::string AnsiCodePageName()
{
    const uint32_t codePage = orv::platform::AnsiCodePageSetting();
    return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
}

}  // namespace

void InitConsole() { }

std::vector<std::string> Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool StderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

std::filesystem::path OwnExecutable()
{
    return std::filesystem::read_symlink("/proc/self/exe");
}

int RunChild(const std::filesystem::path& exe, const std::vector<std::string>& args)
{
    std::vector<std::string> all;
    all.push_back(exe.string());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // The child ends on an interrupt as usual; this process waits for it and cleans up after it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInt {
    }, oldTerm{};
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGTERM, &ignore, &oldTerm);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, all[0].c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    int status = -1;
    if (rc == 0) {
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) { }
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return status;
}

std::filesystem::path MakeTemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-sandbox-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::filesystem::filesystem_error("mkdtemp", pattern,
                                                std::error_code(errno, std::generic_category()));
    return pattern;
}

std::u16string ModulePath(const std::filesystem::path& path)
{
    return Utf16(path.string());
}

std::filesystem::path FsPath(const std::u16string& modulePath)
{
    std::string text = Utf8(modulePath);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

std::string AnsiToUtf8(const std::string& ansi)
{
    std::string out;
    iconv_t cd = iconv_open("UTF-8", AnsiCodePageName().c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = nullptr;
    char* in = const_cast<char*>(ansi.data());
    size_t inLeft = ansi.size();
    while (inLeft > 0) {
        char buffer[256];
        char* to = buffer;
        size_t outLeft = sizeof buffer;
        const bool ok = cd != nullptr && iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1);
        out.append(buffer, sizeof buffer - outLeft);
        if (!ok && (cd == nullptr || errno != E2BIG)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(*in));
            out += escape;
            ++in;
            --inLeft;
        }
    }
    if (cd != nullptr) iconv_close(cd);
    return out;
}

void PrepareEnvironment(const std::filesystem::path& tree)
{
    setenv(orv::platform::kPendingDeletionsVariable, (tree / "pending-deletions").c_str(), 1);
}

bool InstallDirRegistration::Register(const std::filesystem::path& tree, const std::u16string& installDir,
                                      std::string& error)
{
    const std::filesystem::path file = tree / "registry.reg";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\r\n\r\n[" << kAppPathsKey << "]\r\n\"Path\"=\""
        << RegEscape(Utf8(installDir)) << "\"\r\n";
    out.close();
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    setenv(orv::platform::kRegistryFileVariable, file.c_str(), 1);
    _registered = true;
    _where = file.string() + " (" + orv::platform::kRegistryFileVariable + ")";
    return true;
}

// The value lives in the tree; nothing else was changed.
void InstallDirRegistration::Restore()
{
    _registered = false;
}

void* LoadModule(const std::filesystem::path& file, std::string& error)
{
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
    }
    return module;
}

void* FindExport(void* module, const char* name)
{
    return module != nullptr ? dlsym(module, name) : nullptr;
}

void* FindLoadedModule(const std::filesystem::path& file)
{
    return dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

void EmitServerMark(uint32_t) { }

}  // namespace sandbox
