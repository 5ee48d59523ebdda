// The Windows build is the 32-bit module it claims to be, and its tests run with the ANSI code page
// that the module's narrow texts are written in.
#include <gtest/gtest.h>

#include "platform/win32/windows_include.h"

namespace {

TEST(Toolchain, Win32BuildIs32Bit)
{
    EXPECT_EQ(sizeof(void*), 4u);
    // The module casts char16_t text to wchar_t at every Win32 call.
    EXPECT_EQ(sizeof(wchar_t), sizeof(char16_t));
}

TEST(Toolchain, WineRunsWithCodePage936)
{
    EXPECT_EQ(GetACP(), 936u) << "tests must run through cmake/wine-run.sh (LC_ALL=zh_CN.UTF-8)";
    EXPECT_EQ(GetOEMCP(), 936u);
}

}  // namespace
