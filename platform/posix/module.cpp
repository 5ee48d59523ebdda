#include "platform/module.h"

#include <cerrno>

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/posix/native_io.h"
#include "platform/posix/native_path.h"

namespace orv::platform {

namespace {

// dlopen searches the library path for a bare name; a path is always meant as a file here, so a name
// without a directory part is taken relative to the current directory, as the existence check took it.
std::string ModuleFile(const std::u16string& path)
{
    std::string file = posix::NativePath(path);
    if (!file.empty() && file.find('/') == std::string::npos) file.insert(0, "./");
    return file;
}

// Why dlopen refused `file`: it documents no errno, so the file itself is looked at.
uint32_t RefusalCode(const std::string& file)
{
    struct stat st;
    if (posix::Stat(file.c_str(), &st) != 0) return static_cast<uint32_t>(errno);
    return S_ISDIR(st.st_mode) ? EISDIR : ENOEXEC;
}

}  // namespace

void* LoadModule(const std::u16string& path, OsError* error)
{
    std::string file = ModuleFile(path);
    if (file.empty()) {
        Failed(error, ENOENT);
        return nullptr;
    }
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) Failed(error, RefusalCode(file));
    return module;
}

void* FindLoadedModule(const std::u16string& path)
{
    std::string file = ModuleFile(path);
    if (file.empty()) return nullptr;
    // RTLD_NOLOAD matches the name a module was loaded under, then the file's identity (device and
    // inode); it takes a reference, which is never dropped, as nothing loaded is ever unloaded.
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

void* ModuleExport(void* module, const char* name)
{
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

}  // namespace orv::platform
