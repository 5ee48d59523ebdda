// What only Windows shows: sharing, attributes beyond read-only, and a write that fails on a device.
#include "support/files.h"

#include <gtest/gtest.h>

#include "platform/win32/windows_include.h"
#include "tests/common/temp_dir.h"
#include "tests/common/files_test_support.h"
#include "tests/common/os_codes.h"

namespace {

using orv::test::ReadFileBytes;
using orv::test::TempDir;
using orv::test::WriteFileBytes;

const wchar_t* W(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

TEST(WriteBufferToFileWin32, OpensWithoutSharingRestriction)
{
    TempDir dir;
    const std::u16string path = dir.wide(u"shared.dat");
    WriteFileBytes(dir.fs() / "shared.dat", "old contents");
    HANDLE other = CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other) << GetLastError();
    EXPECT_TRUE(WriteBufferToFile(path, "new", 3)) << "another process may hold the file open meanwhile";
    CloseHandle(other);
    EXPECT_EQ("new", ReadFileBytes(dir.fs() / "shared.dat"));
}

// Wine reports no attributes for a device (error 87), so its presence is probed by opening it.
bool DeviceOpens(const std::u16string& path)
{
    HANDLE h = CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

TEST(WriteBufferToFileWin32, FailedWriteOnADeviceIsReportedAndTheDeviceKept)
{
    // Wine maps Z: to the Unix root; /dev/full accepts the open and fails every write (ERROR_DISK_FULL).
    const std::u16string device = u"Z:\\dev\\full";
    if (!DeviceOpens(device)) GTEST_SKIP() << "no Z:\\dev\\full here";
    orv::platform::OsError error;
    EXPECT_FALSE(WriteBufferToFile(device, "x", 1, &error));
    EXPECT_EQ(error.code, orv::test::kDiskFull);
    EXPECT_TRUE(DeviceOpens(device)) << "a device is never removed";
}

TEST(DeleteOnRebootWin32, ClearsHiddenSystemAndReadOnly)
{
    TempDir dir;
    orv::test::ScheduledDeletions scheduled;
    const std::u16string path = dir.wide(u"attrs.dat");
    WriteFileBytes(dir.fs() / "attrs.dat", "x");
    const DWORD set = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesW(W(path), set));
    ASSERT_EQ(set, GetFileAttributesW(W(path)) & set);
    EXPECT_TRUE(DeleteOnReboot(path));
    EXPECT_EQ(0u, GetFileAttributesW(W(path)) & set);
    EXPECT_EQ(std::vector<std::u16string>{path}, scheduled.Paths());
}

}  // namespace
