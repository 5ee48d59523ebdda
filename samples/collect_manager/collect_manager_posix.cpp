#include <dlfcn.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix_settings.h"
#include "platform/utf8.h"
#include "collect_manager_platform.h"

namespace sample_manager {
namespace {

std::string Utf8(const std::u16string& text)
{
    return orv::Utf8(text);
}

// iconv's name of the ANSI code page that the collection module's POSIX backend uses.
std::string AnsiCodePageName()
{
    const uint32_t codePage = orv::platform::AnsiCodePageSetting();
    return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// False when some character has no form in the code page.
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi)
{
    iconv_t cd = iconv_open(AnsiCodePageName().c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = &out[0];
    size_t outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    if (!ok) return false;
    out.resize(out.size() - outLeft);
    ansi = out;
    return true;
}

std::string DataDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&WriteReportFile), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/data";
}

}  // namespace

bool WriteReportFile(const std::u16string& name, const std::string& bytes, std::string& ansiPath)
{
    const std::string dir = DataDirectory();
    if (dir.empty() || (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)) return false;
    const std::string path = dir + "/" + Utf8(name);
    std::string ansi;
    if (!Utf8ToAnsi(path, ansi)) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::remove(path.c_str());
        return false;
    }
    ansiPath = ansi;
    return true;
}

}  // namespace sample_manager
