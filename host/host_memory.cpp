/*
 * Thin Linux wrappers over anonymous mappings. reserve_zeroed maps private memory with
 * MAP_NORESERVE, so no swap is set aside up front. prefer_large_pages and zero_pages advise the
 * kernel about such a mapping, and release_reserved unmaps it with the same size. zero_pages and
 * resident_bytes both scale by the page size, which is read once.
 */
#include "host/host_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

size_t page_size()
{
    // Computed on the first call only; 4096 is used when sysconf gives no positive answer.
    static const size_t size = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    return size;
}

} // namespace

void* reserve_zeroed(size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void release_reserved(void* base, size_t size)
{
    if (base != nullptr) {
        munmap(base, size);
    }
}

void prefer_large_pages(void* base, size_t size)
{
    if (base != nullptr) {
        (void)madvise(base, size, MADV_HUGEPAGE);
    }
}

void zero_pages(void* p, size_t size)
{
    uint8_t* begin = static_cast<uint8_t*>(p);
    uint8_t* end = begin + size;
    const uintptr_t mask = page_size() - 1;
    // first rounds begin up and last rounds end down to a page boundary. With 4096-byte pages,
    // begin 0x1100 and size 0x3000 give first 0x2000 and last 0x4000, so that page range is
    // discarded and only the 0xF00 bytes before it and the 0x100 after it are written.
    uint8_t* first = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(begin) + mask) & ~mask);
    uint8_t* last = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(end) & ~mask);
    // A range inside a single page, or a refused madvise, falls back to writing every byte.
    if (first >= last || madvise(first, static_cast<size_t>(last - first), MADV_DONTNEED) != 0) {
        std::memset(begin, 0, size);
        return;
    }
    std::memset(begin, 0, static_cast<size_t>(first - begin));
    std::memset(last, 0, static_cast<size_t>(end - last));
}

size_t resident_bytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) {
        return 0;
    }
    unsigned long total = 0;
    unsigned long resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &total, &resident);
    std::fclose(f);
    // The second field of statm counts resident pages, not bytes.
    return n == 2 ? static_cast<size_t>(resident) * page_size() : 0;
}

size_t physical_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    return pages > 0 ? static_cast<size_t>(pages) * page_size() : 0;
}

} // namespace host
