#include "platform/directory.h"

#include <cerrno>
#include <new>

#include <dirent.h>

#include "platform/codepage.h"
#include "platform/posix/native_io.h"
#include "platform/posix/native_path.h"

namespace orv::platform {

bool ListDirectory(const std::u16string& dir, std::vector<std::u16string>& names, OsError* error)
{
    names.clear();
    DIR* handle = nullptr;
    try {
        handle = posix::OpenDir(posix::NativePath(dir).c_str());
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
    if (handle == nullptr) return Failed(error, static_cast<uint32_t>(errno));
    bool ok = true;
    try {
        while (const dirent* entry = readdir(handle)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Names are UTF-8 on this side, as NativePath writes them.
            const auto length = static_cast<int32_t>(name.size());
            const Conversion measured = MultiByteToWide(65001, name.data(), length, nullptr, 0);
            std::u16string wide(static_cast<size_t>(measured.count), u'\0');
            if (measured.count > 0) MultiByteToWide(65001, name.data(), length, wide.data(), measured.count);
            names.push_back(std::move(wide));
        }
    } catch (const std::bad_alloc&) {
        ok = Failed(error, ENOMEM);
    }
    closedir(handle);
    return ok;
}

}  // namespace orv::platform
