#include "platform/directory.h"

#include <new>

#include "platform/win32/windows_include.h"

namespace orv::platform {

bool ListDirectory(const std::u16string& dir, std::vector<std::u16string>& names) {
    names.clear();
    const std::u16string pattern = dir + u"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern.c_str()), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    try {
        do {
            const std::u16string name = reinterpret_cast<const char16_t*>(found.cFileName);
            if (name != u"." && name != u"..") names.push_back(name);
        } while (FindNextFileW(search, &found));
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    FindClose(search);
    return ok;
}

}  // namespace orv::platform
