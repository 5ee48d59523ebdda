#include "sandbox/sandbox_platform.h"

#include "platform/win32/scoped_handle.h"
#include "platform/win32/windows_include.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "sandbox/utf.h"

namespace sandbox {
namespace {

using orv::platform::win32::ScopedKey;

constexpr wchar_t kAppPathsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\InterfaceLayer.exe";

const wchar_t* Api(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string FromApi(const wchar_t* text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// One argument in the form CommandLineToArgvW reads back unchanged.
std::u16string Quoted(const std::u16string& arg)
{
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) return arg;
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    return out + u"\"";
}

LONG SetValue(HKEY key, const std::u16string& value)
{
    return RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

void InitConsole()
{
    // The same bytes as the POSIX build: UTF-8, line feeds not turned into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> Arguments(int, char**)
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i)
        args.push_back(Utf8(FromApi(wide[i])));
    LocalFree(wide);
    return args;
}

bool StderrIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::filesystem::path OwnExecutable()
{
    std::u16string file(32768, u'\0');
    const DWORD n =
        GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(&file[0]), static_cast<DWORD>(file.size()));
    file.resize(n < file.size() ? n : 0);
    return std::filesystem::path(file);
}

int RunChild(const std::filesystem::path& exe, const std::vector<std::string>& args)
{
    const std::u16string program = exe.u16string();
    std::u16string commandLine = Quoted(program);
    for (const std::string& arg : args)
        commandLine += u" " + Quoted(Utf16(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Api(program), reinterpret_cast<wchar_t*>(&commandLine[0]), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

std::filesystem::path MakeTemporaryDirectory()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0;; ++attempt) {
        const std::filesystem::path dir =
            base / ("orv-sandbox-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount()) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(dir)) return dir;
    }
}

std::u16string ModulePath(const std::filesystem::path& path)
{
    return path.u16string();
}

std::filesystem::path FsPath(const std::u16string& modulePath)
{
    return std::filesystem::path(modulePath);
}

std::string AnsiToUtf8(const std::string& ansi)
{
    std::string out;
    size_t i = 0;
    while (i < ansi.size()) {
        // One character at a time, so that a byte that does not convert can be shown on its own.
        const size_t length = IsDBCSLeadByte(static_cast<BYTE>(ansi[i])) && i + 1 < ansi.size() ? 2 : 1;
        wchar_t wide[2];
        const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data() + i,
                                          static_cast<int>(length), wide, 2);
        if (n > 0) {
            out += Utf8(std::u16string(reinterpret_cast<const char16_t*>(wide), static_cast<size_t>(n)));
            i += length;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(ansi[i]));
            out += escape;
            ++i;
        }
    }
    return out;
}

void PrepareEnvironment(const std::filesystem::path&) { }

bool InstallDirRegistration::Register(const std::filesystem::path&, const std::u16string& installDir,
                                      std::string& error)
{
    ScopedKey key;
    LONG rc =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.receive(), nullptr);
    if (rc != ERROR_SUCCESS) {
        error = "RegCreateKeyExW failed with " + std::to_string(rc);
        return false;
    }
    if (!_registered) {
        DWORD type = 0;
        DWORD size = 0;
        _hadPrevious =
            RegQueryValueExW(key.get(), L"Path", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        if (_hadPrevious) {
            std::u16string previous(size / sizeof(char16_t) + 1, u'\0');
            size = static_cast<DWORD>(previous.size() * sizeof(char16_t));
            _hadPrevious = RegQueryValueExW(key.get(), L"Path", nullptr, &type,
                                            reinterpret_cast<BYTE*>(&previous[0]), &size) == ERROR_SUCCESS;
            _previous = previous.c_str();
        }
    }
    rc = SetValue(key.get(), installDir);
    if (rc != ERROR_SUCCESS) {
        error = "RegSetValueExW failed with " + std::to_string(rc);
        return false;
    }
    _registered = true;
    _where =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\InterfaceLayer.exe "
        "\"Path\" (32-bit view)";
    return true;
}

void InstallDirRegistration::Restore()
{
    if (!_registered) return;
    _registered = false;
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.receive()) !=
        ERROR_SUCCESS)
        return;
    if (_hadPrevious)
        SetValue(key.get(), _previous);
    else
        RegDeleteValueW(key.get(), L"Path");
}

void* LoadModule(const std::filesystem::path& file, std::string& error)
{
    HMODULE module = LoadLibraryW(Api(file.u16string()));
    if (module == nullptr) error = "LoadLibraryW failed with " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* FindExport(void* module, const char* name)
{
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void* FindLoadedModule(const std::filesystem::path& file)
{
    return reinterpret_cast<void*>(GetModuleHandleW(Api(file.u16string())));
}

void EmitServerMark(uint32_t code)
{
    // No process has such a handle: the server answers "invalid handle" and closes nothing.
    const DWORD lastError = GetLastError();
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(code)));
    SetLastError(lastError);
}

}  // namespace sandbox
