#pragma once
// Large zeroed reservations for the layers that may not reach the host layer
// themselves (the script arenas): pages cost nothing until they are touched.
#include <cstddef>
#include <utility>

// Null when the address space cannot be had.
void* memory_reserve_zeroed(size_t size);
void memory_release_reserved(void* base, size_t size);
// Makes [p, p + size) of a reservation read as zero again; whole pages go back
// to the system instead of being written.
void memory_zero_pages(void* p, size_t size);

// A reservation released with its owner.
class ReservedBlock {
public:
    ReservedBlock() = default;
    // large_pages: the block is about to be written whole, so large pages
    // save page faults (a hint; the system may not have them).
    ReservedBlock(size_t size, bool large_pages);
    ~ReservedBlock() { memory_release_reserved(base_, size_); }
    ReservedBlock(ReservedBlock&& other) noexcept
        : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    ReservedBlock& operator=(ReservedBlock&& other) noexcept
    {
        std::swap(base_, other.base_);
        std::swap(size_, other.size_);
        return *this;
    }

    // Null when the address space could not be had.
    void* data() const { return base_; }

private:
    void* base_ = nullptr;
    size_t size_ = 0;
};
