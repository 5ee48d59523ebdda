#include "platform/locked_file.h"

#include <new>

namespace orv::platform {

std::unique_ptr<LockedFile> LockedFile::Open(const std::u16string& path, bool create, LockedFileOpen* result,
                                             OsError* error)
{
    LockedFileOpen ignored;
    LockedFileOpen& outcome = result != nullptr ? *result : ignored;
    outcome = LockedFileOpen::kFailed;
    try {
        std::unique_ptr<LockedFile> file(new LockedFile(path));
        if (!file->Reopen(create, &outcome, error)) return nullptr;
        return file;
    } catch (const std::bad_alloc&) {
        Failed(error, kOutOfMemory);
        return nullptr;
    }
}

LockedFile::~LockedFile()
{
    Close();
}

}  // namespace orv::platform
