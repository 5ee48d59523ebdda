// The backends' handle owner: every handle it is given is closed exactly once, whichever way it goes.
#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Handles are small numbers, 0 holds nothing; every close is recorded, and handles >= 100 fail to close.
std::vector<int> g_closed;

struct CountingTraits {
    using Handle = int;
    static Handle Invalid() { return 0; }
    static bool Close(Handle handle)
    {
        g_closed.push_back(handle);
        return handle < 100;
    }
};
using Scoped = orv::platform::ScopedHandle<CountingTraits>;

TEST(ScopedHandle, ClosesEachHandleOnce)
{
    const struct {
        const char* name;
        void (*run)();
        std::vector<int> closed;
    } cases[] = {
        {"destruction", [] { Scoped h(1); }, {1}},
        {"nothing held", [] { Scoped h; }, {}},
        {"explicit Close, then destruction",
         [] {
             Scoped h(1);
             EXPECT_TRUE(h.Close());
             EXPECT_FALSE(h.valid());
             EXPECT_TRUE(h.Close());
         },
         {1}},
        {"a failing close is reported and not retried",
         [] {
             Scoped h(100);
             EXPECT_FALSE(h.Close());
         },
         {100}},
        {"move construction",
         [] {
             Scoped a(1);
             Scoped b(std::move(a));
             EXPECT_FALSE(a.valid());
             EXPECT_EQ(b.get(), 1);
         },
         {1}},
        {"move assignment closes what was held first",
         [] {
             Scoped a(1);
             Scoped b(2);
             b = std::move(a);
             EXPECT_EQ(g_closed, std::vector<int>{2});
             EXPECT_EQ(b.get(), 1);
         },
         {2, 1}},
        {"receive closes what was held first",
         [] {
             Scoped h(1);
             *h.receive() = 2;
             EXPECT_EQ(g_closed, std::vector<int>{1});
         },
         {1, 2}},
        {"Release gives the handle up",
         [] {
             Scoped h(1);
             EXPECT_EQ(h.Release(), 1);
         },
         {}},
    };
    for (const auto& c : cases) {
        g_closed.clear();
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(g_closed, c.closed);
    }
}

}  // namespace
