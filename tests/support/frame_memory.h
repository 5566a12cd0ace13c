#pragma once
// Frame memory for the tests' video modes, on 64-byte lines as the real
// modes give it: the span drawers step the perspective at the screen's
// 64-byte runs, so a frame on another alignment draws its textures a texel
// apart here and there, and the same scene would draw other pixels as the
// heap happens to place the frame.
//
//   FramePixels pixels(width * height, 0u);
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

template <class T>
struct FrameAllocator {
    using value_type = T;
    static constexpr std::align_val_t LINE{64};
    FrameAllocator() = default;
    template <class U>
    FrameAllocator(const FrameAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), LINE)); }
    void deallocate(T* p, size_t) { ::operator delete(p, LINE); }
    template <class U>
    bool operator==(const FrameAllocator<U>&) const { return true; }
};

using FramePixels = std::vector<uint32_t, FrameAllocator<uint32_t>>;
