/*
 * Tests the DIB video modes: the windowed drivers WIN, WIN_V and WIN_D, and the full-screen FS
 * drivers, named by pixel depth and stretching. Each test sets the desktop size or the display's
 * list of modes, looks up a driver by name, creates a mode and calls init_mode with a requested
 * size. It then draws a position-coded pattern into the frame buffer through line_offset, presents
 * rectangles of it, and reads the window back to compare each pixel with the pattern or with
 * black. Full-screen tests also check how the mode list is filtered, which display settings are
 * requested, how the picture is scaled into a desktop-sized window, and how mouse positions map
 * back to frame-buffer pixels.
 */
#include "host/host_events.h"
#include "host/host_window_pixels.h"
#include "soft/fullscreen_dib.h"
#include "soft/windowed_dib.h"
#include "video_fixture.h"

#include <SDL.h>

#include <string>

namespace {

// Adds helpers to VideoTest that create a mode from a driver name, list a mode's sizes, and look
// up one full-screen record by size.
class VideoDIBTest : public VideoTest {
protected:
    // A failed lookup is only reported, with the driver name, and the index is still passed to
    // video_create_mode, so callers check the result against nullptr.
    KVideoMode* create(const char* driver)
    {
        const int index = video_find_driver(driver);
        EXPECT_GE(index, 0) << driver;
        return video_create_mode(index);
    }
    // Keeps the list order of the mode table and also checks that every listed size is indirect
    // and has one page.
    std::vector<std::pair<int32_t, int32_t>> sizes(const KVideoMode* v) const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t i = 0; i < v->mode_count; ++i) {
            EXPECT_EQ(v->modes[i].direct, 0);
            EXPECT_EQ(v->modes[i].pages, 1);
            out.emplace_back(v->modes[i].width, v->modes[i].height);
        }
        return out;
    }
    // Walks the linked list of full-screen modes for one depth index and returns the first record
    // of the given size, or nullptr if there is none. The tests use index 0 for 32-bit, 2 for
    // 16-bit and 3 for 15-bit.
    const FullScreenModeInfo* fs_record(int depth, uint32_t w, uint32_t h) const
    {
        for (const XModeInfo* m = fullscreen_mode_list(depth); m != nullptr; m = m->next) {
            if (m->width == w && m->height == h) {
                return static_cast<const FullScreenModeInfo*>(m);
            }
        }
        return nullptr;
    }
};

// Red comes from x times 3 and green from y times 5, both cut to a byte, and blue is always 0x40.
// A pattern pixel is therefore never black, so it cannot be mistaken for an unpresented pixel. For
// example, pattern(10, 30) is 0x1E9640.
uint32_t pattern(int32_t x, int32_t y) { return static_cast<uint32_t>((x * 3) & 0xFF) << 16 | static_cast<uint32_t>((y * 5) & 0xFF) << 8 | 0x40u; }

// Rows are addressed through line_offset rather than y times xres, so the pattern follows the
// mode's own row layout.
void draw_pattern(KVideoMode* v)
{
    for (int32_t y = 0; y < v->yres; ++y) {
        for (int32_t x = 0; x < v->xres; ++x) {
            v->framebuffer[v->line_offset[y] + x] = pattern(x, y);
        }
    }
}

// Reads w by h window pixels in rows from x, y. The size is multiplied in size_t so that large
// windows do not overflow int.
std::vector<uint32_t> read_window(int x, int y, int w, int h)
{
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    EXPECT_TRUE(host::window_read_pixels(x, y, w, h, out.data()));
    return out;
}

using Sizes = std::vector<std::pair<int32_t, int32_t>>;

} // namespace

TEST_F(VideoDIBTest, WindowedSizesFitTheDesktop)
{
    desktop_width = 640;
    desktop_height = 480;
    KVideoMode* const d = create("WIN_D");
    ASSERT_NE(d, nullptr);
    // Each listed size is half the window size in both directions, and the largest, 320 x 240,
    // doubles to exactly the 640 x 480 desktop.
    EXPECT_EQ(sizes(d), (Sizes{{80, 60}, {160, 120}, {200, 150}, {256, 192}, {320, 240}}));
    // Asking for 0 x 0 gives 160 x 120, which doubles to a 320 x 240 window, the same size as the
    // undoubled WIN default.
    ASSERT_EQ(d->init_mode(0, 0), 1);
    EXPECT_EQ(d->xres, 160);
    EXPECT_EQ(d->yres, 120);
    video_destroy_mode(d);

    desktop_width = 800;
    desktop_height = 599; // 800 x 600 does not fit
    KVideoMode* const v = create("WIN_V");
    ASSERT_NE(v, nullptr);
    // Vertical doubling gives windows twice as tall, so 720 x 270 needs 720 x 540 and fits, while
    // the next size, 800 x 300, would need 600 rows.
    EXPECT_EQ(sizes(v), (Sizes{{160, 60}, {320, 120}, {400, 150}, {512, 192}, {640, 240}, {720, 270}}));
    video_destroy_mode(v);
}

TEST_F(VideoDIBTest, WindowedInitModeRoundsAndCutsTheSize)
{
    struct Case {
        const char* why;
        const char* driver;
        int32_t desktop_w;
        int32_t desktop_h;
        int32_t w;
        int32_t h;
        int32_t xres;
        int32_t yres;
    };
    // Worked cases: WIN_V width 320 gives 4:3 height 240, halved by the doubling to 120. WIN_D
    // height 150 gives width 200, and the height rounds up to 152. Width 1500 is cut to 1024 with
    // 768 rows. Width -5, read unsigned, is huge and is also cut to 1024.
    const Case cases[] = {
        {"default", "WIN", 1920, 1200, 0, 0, 320, 240},
        {"wide: 1024 and 4:3", "WIN", 1920, 1200, 1500, 0, 1024, 768},
        {"rounded up to 8 x 4", "WIN", 1920, 1200, 100, 50, 104, 52},
        {"height from width, vertical doubling", "WIN_V", 1920, 1200, 320, 0, 320, 120},
        {"width from height, pixel doubling", "WIN_D", 1920, 1200, 0, 150, 200, 152},
        {"cut to the desktop after rounding", "WIN", 640, 480, 1000, 700, 640, 480},
        {"tiny sizes become 8 x 4", "WIN", 1920, 1200, 1, 1, 8, 4},
        {"negative width is taken unsigned", "WIN", 1920, 1200, -5, 16, 1024, 16},
    };
    for (const Case& c : cases) {
        desktop_width = c.desktop_w;
        desktop_height = c.desktop_h;
        KVideoMode* const v = create(c.driver);
        ASSERT_NE(v, nullptr) << c.why;
        ASSERT_EQ(v->init_mode(c.w, c.h), 1) << c.why;
        EXPECT_EQ(v->xres, c.xres) << c.why;
        EXPECT_EQ(v->yres, c.yres) << c.why;
        EXPECT_EQ(v->line_width, c.xres) << c.why;
        EXPECT_EQ(v->pages, 1) << c.why;
        EXPECT_EQ(v->direct, 0) << c.why;
        // The frame buffer must start on a 64-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v->framebuffer) % 64, 0u) << c.why;
        // The last pixel of the last row must be inside the buffer and still zero, because a new
        // mode starts cleared.
        EXPECT_EQ(v->framebuffer[v->line_offset[c.yres - 1] + c.xres - 1], 0u) << c.why;
        const auto* const dib = static_cast<const VideoDIB*>(v);
        // The window is the mode's size times the driver's scale, for example 200 x 152 doubled
        // gives a 400 x 304 window.
        EXPECT_EQ(window_rect().width, c.xres * dib->xscale) << c.why;
        EXPECT_EQ(window_rect().height, c.yres * dib->yscale) << c.why;
        v->close_mode();
        // Closing resets mode_index to -1 and drops the frame buffer, but the mode object stays
        // alive until video_destroy_mode.
        EXPECT_EQ(v->mode_index, -1) << c.why;
        EXPECT_EQ(v->framebuffer, nullptr) << c.why;
        v->close_mode(); // harmless twice
        video_destroy_mode(v);
    }
}

TEST_F(VideoDIBTest, PresentCopiesOneRectangleScaledIntoTheWindow)
{
    struct Case {
        const char* why;
        const char* driver;
        int32_t scale_x;
        int32_t scale_y;
    };
    const Case cases[] = {
        {"1 x 1", "WIN", 1, 1},
        {"vertical doubling", "WIN_V", 1, 2},
        {"pixel doubling", "WIN_D", 2, 2},
    };
    for (const Case& c : cases) {
        KVideoMode* const v = create(c.driver);
        ASSERT_NE(v, nullptr) << c.why;
        ASSERT_EQ(v->init_mode(160, 120), 1) << c.why;
        ASSERT_EQ(v->xres, 160) << c.why;
        ASSERT_EQ(v->yres, 120) << c.why;
        // Black out what an earlier case left in the window.
        v->present({0, 160, 0, 120});
        draw_pattern(v);
        // VideoRect is x0, x1, y0, y1, so only columns 10 to 19 and rows 30 to 39 of the pattern
        // should reach the window.
        v->present({10, 20, 30, 40});
        v->end_frame();
        const int sx = c.scale_x;
        const int sy = c.scale_y;
        const std::vector<uint32_t> shown = read_window(0, 0, 160 * sx, 120 * sy);
        for (int y = 0; y < 120 * sy; ++y) {
            for (int x = 0; x < 160 * sx; ++x) {
                // Each window pixel maps back to a frame pixel by integer division by the scale.
                // With WIN_D, window pixel 25, 61 maps to frame pixel 12, 30, which is inside the
                // rectangle.
                const int fx = x / sx;
                const int fy = y / sy;
                const bool inside = fx >= 10 && fx < 20 && fy >= 30 && fy < 40;
                ASSERT_EQ(shown[static_cast<size_t>(y * 160 * sx + x)], inside ? pattern(fx, fy) : 0u)
                    << c.why << " at " << x << "," << y;
            }
        }
        video_destroy_mode(v);
    }
}

TEST_F(VideoDIBTest, StretchArgumentsCountSourceRowsFromTheBottom)
{
    // The rectangle 10, 20, 30, 40 of a 240-row mode doubled: source x 10,
    // source y 200, 10 x 10 pixels, to the window at 20, 60, 20 x 20.
    KVideoMode* const v = create("WIN_D");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->init_mode(320, 240), 1);
    draw_pattern(v);
    const auto* const dib = static_cast<const VideoDIB*>(v);
    // A negative DIB height marks rows stored top-down. The header size 40 and 32 bits per pixel
    // describe the frame buffer as it is laid out.
    EXPECT_EQ(dib->bitmap_info->header.height, -240);
    EXPECT_EQ(dib->bitmap_info->header.width, 320);
    EXPECT_EQ(dib->bitmap_info->header.size, 40u);
    EXPECT_EQ(dib->bitmap_info->header.bit_count, 32);
    // Source rows are counted from the bitmap's bottom edge. Source y 200 with height 10 therefore
    // covers top-down rows 240 - 200 - 10 = 30 to 39, the rows of the rectangle 30 to 40, doubled
    // to window rows 60 to 79.
    EXPECT_TRUE(stretch_dib_bits(20, 60, 20, 20, 10, 200, 10, 10, v->framebuffer, dib->bitmap_info));
    const std::vector<uint32_t> shown = read_window(20, 60, 20, 20);
    EXPECT_EQ(shown[0], pattern(10, 30));
    EXPECT_EQ(shown[19 * 20 + 19], pattern(19, 39));
    // Outside the bitmap, nothing is shown.
    EXPECT_FALSE(stretch_dib_bits(0, 0, 20, 20, 0, 235, 10, 10, v->framebuffer, dib->bitmap_info));
    video_destroy_mode(v);
}

TEST_F(VideoDIBTest, BeginFrameAsksForOneFullPresentAfterARepaint)
{
    KVideoMode* const v = create("WIN");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->init_mode(320, 240), 1);
    (void)v->begin_frame(); // the new window shape asked for a repaint
    // begin_frame returns 1 once for each repaint request and 0 after that.
    EXPECT_EQ(v->begin_frame(), 0);
    host::window_set_repaint();
    EXPECT_EQ(v->begin_frame(), 1);
    EXPECT_EQ(v->begin_frame(), 0);
    video_destroy_mode(v);
}

TEST_F(VideoDIBTest, FullScreenListsKeepTheHighestRefreshAndTestedSizes)
{
    display.add_mode(16, 640, 480, 60);
    display.add_mode(16, 640, 480, 75);
    display.add_mode(16, 640, 480, 75);
    display.add_mode(16, 800, 600, 60);
    display.add_mode(8, 640, 480, 60);   // no driver for 8 bits
    display.add_mode(32, 400, 300, 70);  // also a fixed size: keeps these data
    display.add_mode(24, 1024, 768, 60);
    display.accept_size(32, 320, 200);
    display.accept_size(15, 512, 384);
    ASSERT_EQ(start_video(), 1);

    // The two 75 Hz entries at enumeration indices 1 and 2 collapse into one record, and the
    // higher rate beats the 60 Hz entry at index 0. The first entry with that rate is the one
    // kept.
    const FullScreenModeInfo* const m = fs_record(2, 640, 480);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->refresh, 75u);
    EXPECT_EQ(m->enum_index, 1);
    EXPECT_EQ(m->pages, 1);
    EXPECT_EQ(m->direct, 0);
    // The 16-bit list holds only 640 x 480 and 800 x 600, because duplicate sizes are merged.
    EXPECT_EQ(XModeInfo::count(fullscreen_mode_list(2)), 2);

    // A size accepted only by a size test has no enumeration index (-1) and no refresh rate (0).
    const FullScreenModeInfo* const fixed = fs_record(0, 320, 200);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->enum_index, -1);
    EXPECT_EQ(fixed->refresh, 0u);
    const FullScreenModeInfo* const listed = fs_record(0, 400, 300);
    ASSERT_NE(listed, nullptr);
    // The enumerated data, index 5 and 70 Hz, are kept for this size.
    EXPECT_EQ(listed->enum_index, 5);
    EXPECT_EQ(listed->refresh, 70u);
    // The 15-bit list is filled only by the accepted 512 x 384 size, and that is enough to install
    // 15-bit drivers.
    ASSERT_NE(fs_record(3, 512, 384), nullptr);

    const std::vector<std::string> names = driver_names();
    for (const char* n : {"FS32", "FS32_V", "FS32_D", "FS24", "FS16", "FS16_V", "FS16_D", "FS15_D"}) {
        EXPECT_GE(video_find_driver(n), 0) << n;
    }
    EXPECT_STREQ(video_driver(video_find_driver("FS16_V"))->description, "FullScreen DIB, 16bpp, vertical doubling");
    EXPECT_EQ(video_driver(video_find_driver("FS15"))->bits_per_pixel, 15u);
    EXPECT_TRUE(shown("FullScreenDIB driver installed: 16 bits per pixel"));
    EXPECT_TRUE(shown(" FullScreen DIB mode: 640x480x16bpp, 75Hz"));
    EXPECT_TRUE(shown(" FullScreen DIB mode: 320x200x32bpp, 0Hz"));
}

TEST_F(VideoDIBTest, ModesWiderThanTheEngineDrawsAreSkippedOnceWithTheReason)
{
    display.add_mode(32, 5120, 2880, 60);
    display.add_mode(32, 8192, 4608, 30);
    display.add_mode(32, 8193, 4608, 30);
    display.add_mode(32, 10240, 4320, 60);
    display.add_mode(32, 10240, 4320, 30);
    display.add_mode(16, 10240, 4320, 60);
    ASSERT_EQ(start_video(), 1);
    // The width limit is inclusive: 8192 pixels is kept and 8193 is dropped.
    EXPECT_NE(fs_record(0, 5120, 2880), nullptr);
    EXPECT_NE(fs_record(0, 8192, 4608), nullptr);
    EXPECT_EQ(fs_record(0, 8193, 4608), nullptr);
    EXPECT_EQ(fs_record(0, 10240, 4320), nullptr);
    // The only 16-bit mode is too wide, so the 16-bit list stays empty and no FS16 driver is
    // installed.
    EXPECT_EQ(fullscreen_mode_list(2), nullptr);
    EXPECT_EQ(video_find_driver("FS16"), -1);
    // Each skipped size and depth is logged once, even though the 32-bit 10240 x 4320 mode is
    // enumerated twice.
    EXPECT_EQ(count_shown(" FullScreen DIB mode: 10240x4320x32bpp skipped, wider than 8192 pixels"), 1);
    EXPECT_EQ(count_shown(" FullScreen DIB mode: 10240x4320x16bpp skipped, wider than 8192 pixels"), 1);
    EXPECT_EQ(count_shown(" FullScreen DIB mode: 8193x4608x32bpp skipped"), 1);
    EXPECT_EQ(count_shown(" FullScreen DIB mode: 5120x2880x32bpp, 60Hz"), 1);
}

TEST_F(VideoDIBTest, NoFullScreenDriversWithoutModes)
{
    ASSERT_EQ(start_video(), 1);
    // With no modes to enumerate, no full-screen driver is installed.
    EXPECT_EQ(video_find_driver("FS32"), -1);
    EXPECT_EQ(fullscreen_mode_list(0), nullptr);
}

namespace {

// A display whose list of modes never ends: every number gives the same mode.
class EndlessDisplay final : public host::Display {
public:
    // Always reports a 1024 x 768 desktop.
    host::DesktopResult desktop_size(int32_t& width, int32_t& height) override
    {
        width = 1024;
        height = 768;
        return host::DESKTOP_OK;
    }
    // Every index gives the same 16-bit 640 x 480 mode, with 60 Hz for even indices and 61 Hz for
    // odd ones. asked counts every call.
    bool enum_mode(uint32_t n, host::DisplayMode& mode) override
    {
        // Gives up long after any bound the installer should keep, so that a test fails instead of hanging.
        if (++asked > (1u << 20)) {
            return false;
        }
        mode = {16, 640, 480, 60 + (n & 1u)};
        return true;
    }
    // Every mode change is accepted.
    int32_t change_mode(const host::DisplayMode*, uint32_t, uint32_t) override
    {
        return host::DISP_CHANGE_SUCCESSFUL;
    }
    uint32_t asked = 0;
};

} // namespace

TEST_F(VideoDIBTest, AModeListThatNeverEndsIsCutShort)
{
    EndlessDisplay endless;
    // The previous display is put back before any assertion, so that a failed assert cannot leave
    // the host pointing at this local object after it goes out of scope.
    host::Display* const previous = host::set_display(&endless);
    const int started = start_video();
    host::set_display(previous);
    ASSERT_EQ(started, 1);
    // The installer must stop enumerating after at most 65536 queries.
    EXPECT_LE(endless.asked, 65536u);
    const FullScreenModeInfo* const m = fs_record(2, 640, 480);
    ASSERT_NE(m, nullptr);
    // Index 1 is the first index with the higher rate, 61 Hz.
    EXPECT_EQ(m->refresh, 61u);
    EXPECT_EQ(m->enum_index, 1); // the first mode of the highest rate wins
}

TEST_F(VideoDIBTest, FullScreenInitModeSwitchesTheDisplay)
{
    display.add_mode(16, 640, 480, 60);
    display.add_mode(16, 640, 480, 85);
    display.accept_size(16, 320, 240);
    ASSERT_EQ(start_video(), 1);
    reopen_console();

    KVideoMode* const v = create("FS16_D");
    ASSERT_NE(v, nullptr);
    // Each size is a display mode halved by pixel doubling: 640 x 480 lists as 320 x 240, and the
    // accepted 320 x 240 lists as 160 x 120.
    EXPECT_EQ(sizes(v), (Sizes{{320, 240}, {160, 120}}));
    ASSERT_EQ(v->init_mode(300, 200), 1);
    // 300 x 200 is raised to the next listed size that holds it.
    EXPECT_EQ(v->xres, 320);
    EXPECT_EQ(v->yres, 240);
    EXPECT_EQ(display.current.width, 640u);
    // The display is switched to the enumerated mode at its highest rate.
    EXPECT_EQ(display.current.frequency, 85u);
    // The fixed 320 x 240 size switched to below sets fewer of these bits (0x1C0000) than the
    // enumerated mode does, and its record has no refresh rate.
    EXPECT_EQ(display.current_fields, 0x7C0000u);
    // The display keeps its mode: the window covers the desktop.
    EXPECT_EQ(window_rect().width, 1024);
    EXPECT_EQ(window_rect().height, 768);

    ASSERT_EQ(v->init_mode(160, 120), 1);
    EXPECT_EQ(display.current.width, 320u);
    EXPECT_EQ(display.current.bits_per_pixel, 16u);
    EXPECT_EQ(display.current_fields, 0x1C0000u);
    EXPECT_EQ(v->xres, 160);

    display.refuse_all = true;
    // A refused switch makes init_mode return 0, logs the failure and leaves no mode selected.
    EXPECT_EQ(v->init_mode(160, 120), 0);
    EXPECT_TRUE(shown("FullScreenDIB::init_mode(): ChangeDisplaySettings() failed"));
    EXPECT_EQ(v->mode_index, -1);
    display.refuse_all = false;
    ASSERT_EQ(v->init_mode(160, 120), 1);

    const int restores = display.restores;
    v->close_mode();
    EXPECT_EQ(display.restores, restores); // closing alone keeps the display mode
    video_destroy_mode(v);
    // Only destroying the mode puts the display back, exactly once.
    EXPECT_EQ(display.restores, restores + 1);
}

namespace {

// Where a mode's picture should lie in its window, from the window's top left.
struct Place {
    // Offset of the picture inside the window, in window pixels.
    int x;
    int y;
    // Size of the scaled picture in window pixels.
    int width;
    int height;
};

// What the window should show of the frame buffer: the frame-buffer pixel
// under each window pixel of the picture's place (nearest pixel), where shown(x, y)
// says that pixel was presented; black elsewhere.
template <typename Shown>
int wrong_pixels(const KVideoMode* v, const std::vector<uint32_t>& window, int window_width, int window_height,
                 const Place& place, Shown shown, std::string& first)
{
    // Each window pixel inside place maps back to a frame pixel by scaling the offset from place
    // to the picture size and then dividing out the driver's pixel stretching. For FS32 320 x 200
    // placed at 0, 64 over 1024 x 640, window pixel 512, 384 maps to frame pixel 160, 100. The
    // products are taken in int64_t to avoid overflow. The function counts mismatches and
    // describes only the first one in first.
    const auto* const dib = static_cast<const VideoDIB*>(v);
    const int64_t picture_width = static_cast<int64_t>(v->xres) * dib->xscale;
    const int64_t picture_height = static_cast<int64_t>(v->yres) * dib->yscale;
    int wrong = 0;
    for (int y = 0; y < window_height; ++y) {
        for (int x = 0; x < window_width; ++x) {
            uint32_t expected = 0;
            if (x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height) {
                const int fx = static_cast<int>((x - place.x) * picture_width / place.width / dib->xscale);
                const int fy = static_cast<int>((y - place.y) * picture_height / place.height / dib->yscale);
                expected = shown(fx, fy) ? pattern(fx, fy) : 0u;
            }
            const uint32_t seen = window[static_cast<size_t>(y) * static_cast<size_t>(window_width) + static_cast<size_t>(x)];
            // The post-increment makes only the first mismatch fill in first.
            if (seen != expected && wrong++ == 0) {
                first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(seen) +
                        ", not " + std::to_string(expected);
            }
        }
    }
    return wrong;
}

} // namespace

// A full-screen mode's window covers the desktop, whatever the mode's size,
// and shows the picture (the frame buffer at the mode's pixel stretching)
// scaled to fit, its shape kept, centred, black around it; the frame buffer
// keeps the mode's size. A windowed mode's window is the picture, one to one.
// Rectangles presented one by one leave no seam between them and show
// nothing of the frame outside themselves.
TEST_F(VideoDIBTest, FullScreenWindowsCoverTheDesktopAndShowThePictureScaled)
{
    struct Case {
        const char* why;
        const char* driver;
        int32_t width;
        int32_t height;
        int32_t desktop_width;
        int32_t desktop_height;
        Place place;
    };
    // Places keep the shape and center the picture. 640 x 480 on 1280 x 1024 scales by 2 to 1280 x
    // 960, leaving 32 rows above. On 1920 x 1080 it scales by 2.25 to 1440 wide, leaving 240
    // columns at each side. 320 x 200 on 1024 x 768 becomes 1024 x 640 with 64 rows above.
    const Case cases[] = {
        {"the same shape: fills the desktop", "FS32", 640, 480, 1024, 768, {0, 0, 1024, 768}},
        {"the desktop's size: one to one", "FS32", 1024, 768, 1024, 768, {0, 0, 1024, 768}},
        {"a taller desktop: bars above and below", "FS32", 640, 480, 1280, 1024, {0, 32, 1280, 960}},
        {"a wider desktop: bars left and right", "FS32", 640, 480, 1920, 1080, {240, 0, 1440, 1080}},
        {"a wider mode: bars above and below", "FS32", 320, 200, 1024, 768, {0, 64, 1024, 640}},
        {"an odd leftover: one black column", "FS32", 400, 300, 1023, 767, {0, 0, 1022, 767}},
        {"pixel doubling: the picture is twice the frame", "FS32_D", 320, 240, 1280, 1024, {0, 32, 1280, 960}},
        {"vertical doubling: the picture is 4:3", "FS32_V", 640, 240, 800, 600, {0, 0, 800, 600}},
        {"windowed: one to one at the corner", "WIN", 400, 300, 1280, 1024, {0, 0, 400, 300}},
        {"windowed, pixel doubling: whole-number stretch", "WIN_D", 160, 120, 1280, 1024, {0, 0, 320, 240}},
    };
    // Lists these 32-bit sizes so that the full-screen cases can open them.
    for (const auto& size : {std::pair{640u, 480u}, std::pair{1024u, 768u}, std::pair{400u, 300u},
                             std::pair{320u, 200u}}) {
        display.add_mode(32, size.first, size.second, 60);
    }
    ASSERT_EQ(start_video(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Sets the desktop size that the display reports for this case, before the mode is
        // created.
        display.width = c.desktop_width;
        display.height = c.desktop_height;
        KVideoMode* const v = create(c.driver);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->init_mode(c.width, c.height), 1);
        EXPECT_EQ(v->xres, c.width);
        EXPECT_EQ(v->yres, c.height);
        // Full-screen driver names start with F, and windowed ones with W.
        const bool full_screen = c.driver[0] == 'F';
        const WindowRect window = window_rect();
        EXPECT_EQ(window.x, 0);
        EXPECT_EQ(window.y, 0);
        ASSERT_EQ(window.width, full_screen ? c.desktop_width : c.place.width);
        ASSERT_EQ(window.height, full_screen ? c.desktop_height : c.place.height);

        // Black first, over whatever the last case left.
        v->clear();
        v->present({0, v->xres, 0, v->yres});
        draw_pattern(v);
        // An odd-sized rectangle away from the edges. For 640 x 480 it covers columns 160 to 320
        // and rows 160 to 242.
        const VideoRect first{v->xres / 4, v->xres / 2 + 1, v->yres / 3, v->yres / 2 + 3};
        v->present(first);
        std::vector<uint32_t> shown(static_cast<size_t>(window.width) * static_cast<size_t>(window.height));
        ASSERT_TRUE(host::window_read_pixels(0, 0, window.width, window.height, shown.data()));
        std::string problem;
        EXPECT_EQ(wrong_pixels(v, shown, window.width, window.height, c.place,
                               [&](int x, int y) { return x >= first.x0 && x < first.x1 && y >= first.y0 && y < first.y1; },
                               problem),
                  0)
            << "one rectangle: " << problem;
        // The rest in uneven strips.
        for (int32_t y0 = 0; y0 < v->yres; y0 += 7) {
            for (int32_t x0 = 0; x0 < v->xres; x0 += 13) {
                v->present({x0, std::min(x0 + 13, v->xres), y0, std::min(y0 + 7, v->yres)});
            }
        }
        v->end_frame();
        ASSERT_TRUE(host::window_read_pixels(0, 0, window.width, window.height, shown.data()));
        EXPECT_EQ(wrong_pixels(v, shown, window.width, window.height, c.place, [](int, int) { return true; }, problem),
                  0)
            << "the whole frame in strips: " << problem;
        video_destroy_mode(v);
    }
}

// The black around the picture is drawn again when the window shows a
// picture of another shape in the same size, and after it was exposed.
TEST_F(VideoDIBTest, TheBlackAroundThePictureIsRedrawnAfterAModeChangeAndAnExpose)
{
    display.add_mode(32, 640, 480, 60);
    display.add_mode(32, 320, 200, 60);
    ASSERT_EQ(start_video(), 1);
    KVideoMode* const v = create("FS32");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->init_mode(640, 480), 1);
    draw_pattern(v);
    // Fills the whole 1024 x 768 window, including the rows that will become black bands at 320 x
    // 200.
    v->present({0, 640, 0, 480}); // fills the window
    ASSERT_EQ(v->init_mode(320, 200), 1);
    ASSERT_EQ(window_rect().width, 1024);
    ASSERT_EQ(window_rect().height, 768);
    draw_pattern(v);
    // Counts the lit pixels in one row of each band and keeps the first lit value in seen for the
    // failure message.
    const auto bar_pixels = [](uint32_t& seen) {
        // A row of the band above the picture (rows 0-63) and of the one below (704-767).
        std::vector<uint32_t> rows(1024 * 2);
        EXPECT_TRUE(host::window_read_pixels(0, 10, 1024, 1, rows.data()));
        EXPECT_TRUE(host::window_read_pixels(0, 750, 1024, 1, rows.data() + 1024));
        int lit = 0;
        for (const uint32_t p : rows) {
            if (p != 0 && lit++ == 0) {
                seen = p;
            }
        }
        return lit;
    };
    uint32_t seen = 0;
    // Presenting a single pixel must already clear the bands left by the 640 x 480 picture.
    v->present({100, 101, 100, 101});
    EXPECT_EQ(bar_pixels(seen), 0) << "after the mode change: " << seen;

    // The desktop paints over the window; the next present redraws the black.
    SDL_Surface* const surface = SDL_GetWindowSurface(host::window_sdl());
    ASSERT_NE(surface, nullptr);
    // Paints the whole window surface white, as if something had drawn over it.
    ASSERT_EQ(SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255)), 0);
    host::window_set_repaint();
    // The repaint request is reported once by begin_frame, and the following present must blacken
    // the bands again.
    EXPECT_EQ(v->begin_frame(), 1);
    v->present({0, 320, 0, 200});
    EXPECT_EQ(bar_pixels(seen), 0) << "after the expose: " << seen;
    video_destroy_mode(v);
}

// Mouse messages carry positions in the picture's pixels, as on a display
// switched to the mode: a full-screen window's pixels are scaled back and a
// point on the black around the picture lies outside it; a windowed window's
// pixels are passed as they are.
TEST_F(VideoDIBTest, MousePositionsAreInThePicturesPixels)
{
    display.add_mode(32, 320, 200, 60);
    ASSERT_EQ(start_video(), 1);
    const struct {
        const char* why;
        const char* driver;
        int32_t width;
        int32_t height;
        int window_x;
        int window_y;
        int x;
        int y;
    } cases[] = {
        // 320 x 200 lies at 0, 64 over 1024 x 640 of the 1024 x 768 desktop.
        {"the picture's centre", "FS32", 320, 200, 512, 384, 160, 100},
        {"its first pixel", "FS32", 320, 200, 3, 66, 0, 0},
        {"its last pixel", "FS32", 320, 200, 1023, 703, 319, 199},
        {"on the band above", "FS32", 320, 200, 10, 10, 3, -17},
        {"on the band below", "FS32", 320, 200, 0, 704, 0, 200},
        {"windowed, pixel doubling: window pixels", "WIN_D", 160, 120, 301, 203, 301, 203},
    };
    host::Message m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        KVideoMode* const v = create(c.driver);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->init_mode(c.width, c.height), 1);
        // Drains the messages left from creating the mode, so that only the pushed click is
        // examined.
        while (host::event_source().next(m)) {
        }
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = SDL_GetWindowID(host::window_sdl());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.x = c.window_x;
        e.button.y = c.window_y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        bool found = false;
        while (host::event_source().next(m)) {
            if (m.type == host::WM_LBUTTONDOWN) {
                found = true;
                // The position is packed into lparam with x in the low 16 bits and y in the high
                // 16 bits, each read as signed so that negative rows survive.
                EXPECT_EQ(static_cast<int16_t>(m.lparam & 0xFFFF), c.x);
                EXPECT_EQ(static_cast<int16_t>(m.lparam >> 16), c.y);
            }
        }
        EXPECT_TRUE(found);
        video_destroy_mode(v);
    }
}
