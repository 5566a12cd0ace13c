// The tunables a tool starts again with: large pages added to what is set,
// and a value already set for them left as it stands (so that the tool
// starts again once, and a user can turn them off).
#include "tools/support/large_pages.h"

#include <gtest/gtest.h>

namespace {

TEST(LargePages, TunablesGainLargePagesUnlessTheySayHowTheHeapsTakeThem)
{
    struct Case {
        const char* now;
        const char* then; // nullptr: left as it is
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=1", nullptr},
        {"glibc.malloc.hugetlb=0", nullptr},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> then = tools::tunables_with_large_pages(c.now);
        if (c.then == nullptr) {
            EXPECT_FALSE(then.has_value()) << c.now;
        } else {
            ASSERT_TRUE(then.has_value()) << (c.now != nullptr ? c.now : "(unset)");
            EXPECT_EQ(*then, c.then);
        }
    }
}

} // namespace
