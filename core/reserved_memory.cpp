/*
 * Forwards reservation, release and page zeroing to the host layer, and ties a reservation's
 * release to a ReservedBlock's lifetime.
 */
#include "core/reserved_memory.h"

#include "host/host_memory.h"

void* memory_reserve_zeroed(size_t size)
{
    return host::reserve_zeroed(size);
}

void memory_release_reserved(void* base, size_t size)
{
    host::release_reserved(base, size);
}

void memory_zero_pages(void* p, size_t size)
{
    host::zero_pages(p, size);
}

ReservedBlock::ReservedBlock(size_t size, bool large_pages) : base_(memory_reserve_zeroed(size)), size_(size)
{
    if (large_pages) {
        host::prefer_large_pages(base_, size_);
    }
}
