#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "script/kcontext.h"
#include "script/krun.h"

namespace {

bool is_page_start(const kpageheap_t& h, uint32_t at)
{
    const uint64_t offset = uint64_t{at} - h.address;
    return at >= h.address && offset < h.size && offset % h.pagesize == 0;
}

// Every address near each page start and each end, and random ones, against
// the plain definition: page sizes odd times small and large powers of two,
// heaps low and high in the address space, up to its last byte.
TEST(PageHeap, HoldsPageTellsExactlyThePageStarts)
{
    struct Shape {
        uint32_t address;
        uint32_t pagesize;
        uint32_t size;
    };
    const Shape shapes[] = {
        {0x10000, 4, 64},          {0x10000, 36, 36 * 7 + 20},   {0x20004, 100, 100 * 64},
        {0x10000, 2048, 2048 * 3}, {0x12344, 0x10000, 0x50000},   {0x10000, 1, 16},
        {0x7FFFFF00, 44, 44 * 5},  {0xFFF00000, 0x300, 0xFFFFF},  {0xFFFFFFF0, 4, 16},
        {0x10000, 12, 0xFFFEFFFF}, {0x80000000, 0x7FFFFFFC, 0x7FFFFFFF},
    };
    std::mt19937 rng(7);
    for (const Shape& s : shapes) {
        kpageheap_t h{};
        h.address = s.address;
        h.pagesize = s.pagesize;
        h.size = s.size;
        pageheap_shape(&h);
        SCOPED_TRACE(testing::Message() << "address " << s.address << ", page size " << h.pagesize);
        ASSERT_EQ(h.size % h.pagesize, 0u);
        ASSERT_LE(uint64_t{h.address} + h.size, uint64_t{1} << 32);
        // The first pages and the last, and the end past them.
        const uint32_t count = h.page_count;
        for (uint32_t page = 0; page <= count; page = page == 2048 && count > 4096 ? count - 2048 : page + 1) {
            const uint32_t start = h.address + page * h.pagesize;
            for (int64_t d = -5; d <= 5; ++d) {
                const uint32_t at = static_cast<uint32_t>(start + d);
                ASSERT_EQ(h.holds_page(at), is_page_start(h, at)) << "at " << at;
            }
        }
        for (int i = 0; i < 20000; ++i) {
            const uint32_t at = static_cast<uint32_t>(rng());
            ASSERT_EQ(h.holds_page(at), is_page_start(h, at)) << "at " << at;
        }
    }
    // A heap without pages holds none, 0 included.
    const kpageheap_t none{};
    EXPECT_FALSE(none.holds_page(0));
    EXPECT_FALSE(none.holds_page(0x10000));
}

} // namespace
