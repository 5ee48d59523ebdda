#include "platform/locked_file.h"

#include <chrono>
#include <new>
#include <thread>

namespace orv::platform {

std::unique_ptr<LockedFile> LockedFile::Opened(const std::u16string& path, bool create, bool writable,
                                               LockedFileOpen* result, OsError* error)
{
    LockedFileOpen ignored;
    LockedFileOpen& outcome = result != nullptr ? *result : ignored;
    outcome = LockedFileOpen::kFailed;
    try {
        std::unique_ptr<LockedFile> file(new LockedFile(path, writable));
        if (!file->Reopen(create, &outcome, error)) return nullptr;
        return file;
    } catch (const std::bad_alloc&) {
        Failed(error, kOutOfMemory);
        return nullptr;
    }
}

std::unique_ptr<LockedFile> LockedFile::Open(const std::u16string& path, bool create, LockedFileOpen* result,
                                             OsError* error)
{
    return Opened(path, create, true, result, error);
}

std::unique_ptr<LockedFile> LockedFile::OpenForReading(const std::u16string& path, LockedFileOpen* result,
                                                       OsError* error)
{
    return Opened(path, false, false, result, error);
}

LockedFile::~LockedFile()
{
    Close();
}

bool LockedFile::Lock(LockKind kind, uint32_t waitMs, OsError* error)
{
    if (_locked) Unlock();
    _lockWaitMs = waitMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        bool heldElsewhere = false;
        if (TryLock(kind, heldElsewhere, error)) {
            _locked = true;
            _lockKind = kind;
            return true;
        }
        if (!heldElsewhere || std::chrono::steady_clock::now() >= deadline) return false;
        // Other holders keep it for one change: a flush, a few milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace orv::platform
