// The Win32 file calls that fs_calls.h counts, each noting itself: the same arguments and results as the
// calls they are named after. A call that opens the entry on the way (DeleteFileW, MoveFileW: the system
// opens it, and under Wine it is a server request of its own) counts as an open too.
#pragma once

#include "platform/fs_calls.h"
#include "platform/win32/windows_include.h"

namespace orv::platform::win32 {

inline HANDLE CountedCreateFileW(const wchar_t* path, DWORD access, DWORD share,
                                 SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                                 HANDLE templateFile)
{
    NoteFsCall(FsCall::kOpen);
    return CreateFileW(path, access, share, security, disposition, flags, templateFile);
}

inline HANDLE CountedFindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found)
{
    NoteFsCall(FsCall::kOpen);
    return FindFirstFileW(pattern, found);
}

inline DWORD CountedGetFinalPathNameByHandleW(HANDLE handle, wchar_t* buffer, DWORD size, DWORD flags)
{
    NoteFsCall(FsCall::kResolve);
    return GetFinalPathNameByHandleW(handle, buffer, size, flags);
}

inline DWORD CountedGetFileAttributesW(const wchar_t* path)
{
    NoteFsCall(FsCall::kLook);
    return GetFileAttributesW(path);
}

inline BOOL CountedGetFileAttributesExW(const wchar_t* path, GET_FILEEX_INFO_LEVELS level, void* data)
{
    NoteFsCall(FsCall::kLook);
    return GetFileAttributesExW(path, level, data);
}

inline BOOL CountedDeleteFileW(const wchar_t* path)
{
    NoteFsCall(FsCall::kOpen);
    NoteFsCall(FsCall::kRemove);
    return DeleteFileW(path);
}

inline BOOL CountedRemoveDirectoryW(const wchar_t* path)
{
    NoteFsCall(FsCall::kOpen);
    NoteFsCall(FsCall::kRemove);
    return RemoveDirectoryW(path);
}

inline BOOL CountedMoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags)
{
    // Recording a deletion at the restart neither opens nor renames anything now.
    if (to != nullptr || (flags & MOVEFILE_DELAY_UNTIL_REBOOT) == 0) {
        NoteFsCall(FsCall::kOpen);
        NoteFsCall(FsCall::kRename);
    }
    return MoveFileExW(from, to, flags);
}

inline BOOL CountedMoveFileW(const wchar_t* from, const wchar_t* to)
{
    return CountedMoveFileExW(from, to, 0);
}

inline BOOL CountedSetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, void* info,
                                              DWORD size)
{
    if (kind == FileDispositionInfo) NoteFsCall(FsCall::kRemove);
    if (kind == FileRenameInfo) NoteFsCall(FsCall::kRename);
    return SetFileInformationByHandle(handle, kind, info, size);
}

inline BOOL CountedWriteFile(HANDLE handle, const void* data, DWORD size, DWORD* written, OVERLAPPED* at)
{
    NoteFsCall(FsCall::kWrite);
    return WriteFile(handle, data, size, written, at);
}

inline BOOL CountedFlushFileBuffers(HANDLE handle)
{
    NoteFsCall(FsCall::kFlush);
    return FlushFileBuffers(handle);
}

inline BOOL CountedLockFileEx(HANDLE handle, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                              OVERLAPPED* at)
{
    NoteFsCall(FsCall::kLock);
    return LockFileEx(handle, flags, reserved, low, high, at);
}

inline BOOL CountedUnlockFileEx(HANDLE handle, DWORD reserved, DWORD low, DWORD high, OVERLAPPED* at)
{
    NoteFsCall(FsCall::kLock);
    return UnlockFileEx(handle, reserved, low, high, at);
}

}  // namespace orv::platform::win32
