// Measuring and writing allocate nothing: the logger formats every line with them. Counts every
// allocation of this test program through a replaced operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/format.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

TEST(FormatAllocation, MeasureAndWriteAllocateNothing)
{
    char16_t buffer[64];
    const auto formatAll = [&buffer] {
        const char16_t* format = u"%s add file %s reference  %d %I64d %-8S|%.2S|%05x|%c";
        orv::MeasureWide(format,
                         {u"Fn", u"C:\\x.dat", -5, int64_t{-7}, "narrow", "\xD6\xD0\xCE\xC4", 0xabu, u'z'});
        orv::WriteWide(buffer, 64, format,
                       {u"Fn", u"C:\\x.dat", -5, int64_t{-7}, "narrow", "\xD6\xD0\xCE\xC4", 0xabu, u'z'});
        orv::WriteWide(buffer, 20, format,
                       {u"Fn", u"C:\\x.dat", -5, int64_t{-7}, "narrow", "\xD6\xD0\xCE\xC4", 0xabu, u'z'});
    };
    formatAll();  // the first narrow text may set up the code-page tables once per process
    const long before = g_allocations.load();
    formatAll();
    EXPECT_EQ(g_allocations.load() - before, 0);

    const long beforeWhole = g_allocations.load();
    const std::u16string whole = orv::FormatWide(u"%s=%d", {u"a key longer than a short string", 1});
    EXPECT_EQ(whole, u"a key longer than a short string=1");
    EXPECT_EQ(g_allocations.load() - beforeWhole, 1) << "FormatWide allocates the result only";
}

}  // namespace
