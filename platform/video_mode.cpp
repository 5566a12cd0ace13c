/*
 * Holds the driver-independent part of a video mode: the row offset table, an optional
 * 64-byte-aligned frame buffer owned by the mode, and clearing. A driver sets xres, yres and
 * line_width, then calls init_line_offsets and, if it has no buffer of its own, alloc_framebuffer.
 * reset_mode_fields undoes both. Only a buffer the mode allocated itself is freed.
 */
#include "platform/video_mode.h"

#include "core/kassert.h"
#include "platform/video_platform.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t FRAMEBUFFER_ALIGNMENT = 64; // the span drawers' aligned piece

} // namespace

KVideoMode::KVideoMode() = default;

KVideoMode::~KVideoMode() { free_framebuffer(); }

void KVideoMode::clear()
{
    // Rows are reached through line_offset, so pixels between xres and line_width are left
    // untouched. Needs init_line_offsets and a frame buffer first.
    for (int32_t y = 0; y < yres; ++y) {
        uint32_t* const row = framebuffer + line_offset[y];
        for (int32_t x = 0; x < xres; ++x) {
            row[x] = 0;
        }
    }
}

int KVideoMode::init_line_offsets()
{
    K_ASSERT(this->line_offset == 0);
    K_ASSERT(this->yres);
    K_ASSERT(this->line_width);
    line_offset = new (std::nothrow) int32_t[static_cast<size_t>(yres)];
    if (line_offset == nullptr) {
        video_show_error("KVideoMode:init_line_offsets()", "Memory allocation failed");
        return 0;
    }
    for (int32_t y = 0; y < yres; ++y) {
        line_offset[y] = y * line_width;
    }
    return 1;
}

void KVideoMode::free_line_offsets()
{
    delete[] line_offset;
    line_offset = nullptr;
}

void KVideoMode::reset_mode_fields()
{
    free_line_offsets();
    free_framebuffer();
    xres = 0;
    yres = 0;
    pages = 0;
    line_width = 0;
    // This is needed because free_framebuffer leaves framebuffer alone when it points at a buffer
    // the driver supplied.
    framebuffer = nullptr;
}

int KVideoMode::alloc_framebuffer()
{
    K_ASSERT(this->framebuffer == 0);
    K_ASSERT(this->line_width);
    K_ASSERT(this->yres);
    // Example: line_width 641 and yres 1 give 2564 bytes, rounded up to 2624, which is 41 blocks
    // of 64.
    const size_t bytes = static_cast<size_t>(line_width) * static_cast<size_t>(yres) * sizeof(uint32_t);
    // aligned_alloc takes only whole multiples of the alignment.
    const size_t rounded = (bytes + FRAMEBUFFER_ALIGNMENT - 1) / FRAMEBUFFER_ALIGNMENT * FRAMEBUFFER_ALIGNMENT;
    own_framebuffer_ = static_cast<uint32_t*>(std::aligned_alloc(FRAMEBUFFER_ALIGNMENT, rounded));
    if (own_framebuffer_ == nullptr) {
        video_show_error("KVideoMode:alloc_framebuffer()", "Memory allocation failed");
        return 0;
    }
    framebuffer = own_framebuffer_;
    return 1;
}

void KVideoMode::free_framebuffer()
{
    if (own_framebuffer_ == nullptr) {
        return;
    }
    // A framebuffer that a driver pointed elsewhere keeps its value.
    if (framebuffer == own_framebuffer_) {
        framebuffer = nullptr;
    }
    std::free(own_framebuffer_);
    own_framebuffer_ = nullptr;
}
