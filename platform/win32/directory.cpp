#include "platform/directory.h"

#include <new>

#include "platform/win32/counted_calls.h"
#include "platform/win32/windows_include.h"

namespace orv::platform {

bool ListDirectory(const std::u16string& dir, std::vector<std::u16string>& names, OsError* error)
{
    names.clear();
    std::u16string pattern;
    try {
        pattern = dir + u"\\*";
    } catch (const std::bad_alloc&) {
        return Failed(error, ERROR_OUTOFMEMORY);
    }
    WIN32_FIND_DATAW found;
    HANDLE search = win32::CountedFindFirstFileW(reinterpret_cast<const wchar_t*>(pattern.c_str()), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || Failed(error, code);
    }
    bool ok = true;
    try {
        do {
            const std::u16string name = reinterpret_cast<const char16_t*>(found.cFileName);
            if (name != u"." && name != u"..") names.push_back(name);
        } while (FindNextFileW(search, &found));
    } catch (const std::bad_alloc&) {
        ok = Failed(error, ERROR_OUTOFMEMORY);
    }
    FindClose(search);
    return ok;
}

}  // namespace orv::platform
