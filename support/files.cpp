#include "support/files.h"

#include <exception>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"

namespace {

// "%ld" of a 32-bit value: a tick count of 2^31 or more comes out negative.
std::u16string LongText(int32_t value)
{
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

bool PathExists(const std::u16string& path)
{
    return orv::platform::PathHasAttributes(path);
}

bool IsDirectory(const std::u16string& path)
{
    return orv::platform::PathIsDirectory(path);
}

bool RenamePath(const std::u16string& oldPath, const std::u16string& newPath, orv::platform::OsError* error)
{
    return orv::platform::MovePath(oldPath, newPath, error);
}

bool DeleteOnReboot(const std::u16string& path, orv::platform::OsError* error)
{
    orv::platform::SetNormalAttributes(path);
    return orv::platform::ScheduleDeletionAtRestart(path, error);
}

std::u16string MakeUniqueName(const std::u16string& base)
{
    return MakeUniqueName(base, orv::platform::TickCount());
}

std::u16string MakeUniqueName(const std::u16string& base, uint32_t tickCount)
{
    std::u16string candidate = base + LongText(static_cast<int32_t>(tickCount));
    for (int32_t i = 0; i < 100; ++i) {
        if (!PathExists(candidate)) return candidate;
        candidate += LongText(i);
    }
    return candidate;
}

bool DeletePath(const std::u16string& path)
{
    return DeletePath(path, &orv::platform::TickCount);
}

bool DeletePath(const std::u16string& path, uint32_t (*tickCount)())
{
    if (!PathExists(path)) return true;
    bool removed =
        IsDirectory(path) ? orv::platform::RemoveEmptyDirectory(path) : orv::platform::DeleteFileAt(path);
    if (removed) return true;

    std::u16string freshName;
    bool haveName = false;
    try {
        freshName = MakeUniqueName(path + u".bk", tickCount());
        haveName = true;
    } catch (const std::exception&) {
        try {
            freshName = path + u".bk";
            haveName = true;
        } catch (const std::exception&) { }
    }

    // A directory is never moved; it stays where it is until the restart.
    if (IsDirectory(path)) {
        DeleteOnReboot(path);
        return true;
    }
    if (haveName && RenamePath(path, freshName)) {
        DeleteOnReboot(freshName);
        return true;
    }
    return false;
}

bool LiesBelowOnDisk(const std::u16string& dir, const std::u16string& path)
{
    return orv::platform::FindEntryBelow(dir, path) != orv::platform::EntryBelow::kNotBelow;
}

DeleteBelowOutcome DeletePathBelow(const std::u16string& dir, const std::u16string& path)
{
    return DeletePathBelow(dir, path, &orv::platform::TickCount);
}

DeleteBelowOutcome DeletePathBelow(const std::u16string& dir, const std::u16string& path,
                                   uint32_t (*tickCount)())
{
    using orv::platform::EntryBelow;
    EntryBelow entry = EntryBelow::kNotBelow;
    if (orv::platform::RemoveEntryBelow(dir, path, entry)) return DeleteBelowOutcome::Done;
    if (entry == EntryBelow::kNotBelow) return DeleteBelowOutcome::Refused;
    if (entry == EntryBelow::kMissing) return DeleteBelowOutcome::Done;

    // A directory is never moved; it stays where it is until the restart.
    if (entry == EntryBelow::kDirectory) {
        orv::platform::SetNormalAttributesBelow(dir, path);
        orv::platform::ScheduleDeletionAtRestartBelow(dir, path);
        return DeleteBelowOutcome::Done;
    }
    try {
        // The fresh name is taken in the entry's own directory, wherever the text of `path` leads.
        const std::u16string moved = MakeUniqueName(path + u".bk", tickCount());
        const size_t separator = moved.find_last_of(u"\\/");
        const std::u16string newName =
            separator == std::u16string::npos ? moved : moved.substr(separator + 1);
        if (!orv::platform::RenameEntryBelow(dir, path, newName)) return DeleteBelowOutcome::Failed;
        orv::platform::SetNormalAttributesBelow(dir, moved);
        orv::platform::ScheduleDeletionAtRestartBelow(dir, moved);
        return DeleteBelowOutcome::Done;
    } catch (const std::exception&) {
        return DeleteBelowOutcome::Failed;
    }
}

bool CreateDirTree(const std::u16string& path, orv::platform::OsError* error)
{
    if (PathExists(path)) return true;
    try {
        std::u16string prefix;
        prefix.reserve(path.size());
        for (char16_t c : path) {
            prefix += c;
            // A prefix that exists, a drive root or a server name simply fails.
            if (c == u'\\' || c == u'/') orv::platform::CreateOneDirectory(prefix);
        }
    } catch (const std::exception&) { }
    orv::platform::OsError last;
    orv::platform::CreateOneDirectory(path, &last);
    if (PathExists(path)) return true;
    return orv::platform::Failed(error, last.code);
}

bool WriteBufferToFile(const std::u16string& path, const void* data, int32_t length,
                       orv::platform::OsError* error)
{
    if (path.empty() || data == nullptr || length < 1) {
        return orv::platform::Failed(error, orv::platform::kInvalidArgument);
    }
    return orv::platform::WriteWholeFile(path, data, static_cast<size_t>(length), error);
}

NewFileResult WriteBufferToNewFile(const std::u16string& path, const void* data, int32_t length,
                                   orv::platform::OsError* error)
{
    if (path.empty() || data == nullptr || length < 1) {
        orv::platform::Failed(error, orv::platform::kInvalidArgument);
        return NewFileResult::Failed;
    }
    return orv::platform::WriteNewFile(path, data, static_cast<size_t>(length), error);
}
