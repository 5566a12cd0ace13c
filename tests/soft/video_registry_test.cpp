/*
 * Checks the video driver registry and the shared parts of a mode object. The registry starts with
 * three windowed rows and holds at most 32. Names are matched without regard to case, and the
 * first registration of a name wins. video_create_mode checks the index, calls the row's factory,
 * and gives back null both for a failed factory and for a mode whose mode_count is zero. Other
 * tests cover desktop measuring, start_video, and frame-buffer allocation, alignment and clearing.
 * The fixture zeroes the counting statics before each test, so every count starts from nothing.
 */
#include "platform/video_mode.h"
#include "platform/video_registry.h"
#include "video_fixture.h"

#include <cstdint>
#include <string>

namespace {

// A mode object whose sizes a test chooses; counts its creations and deaths.
class CountingMode final : public KVideoMode {
public:
    // Puts the chosen count into mode_count, which video_create_mode looks at to keep or delete
    // the object, and counts the creation.
    explicit CountingMode(int32_t count)
    {
        mode_count = count;
        ++created;
    }
    // Counting deaths lets a test prove that video_create_mode or video_destroy_mode really
    // deleted the object.
    ~CountingMode() override { ++destroyed; }
    // init_mode always reports success; the other overrides do nothing, so only the counts and
    // mode_count matter.
    int init_mode(int32_t, int32_t) override { return 1; }
    void close_mode() override {}
    int begin_frame() override { return 0; }
    void present(const VideoRect&) override {}
    void end_frame() override {}

    // Shared by all instances and reset in SetUp, so counts from an earlier test never leak into
    // the next.
    static int created;
    static int destroyed;
};
int CountingMode::created = 0;
int CountingMode::destroyed = 0;

// Incremented by all three factories; a count still at zero proves a bad index was refused before
// any factory ran.
int factory_calls = 0;
KVideoMode* usable_factory()
{
    ++factory_calls;
    return new CountingMode(1);
}
// Makes a mode with no sizes, which video_create_mode deletes and answers with null.
KVideoMode* empty_factory()
{
    ++factory_calls;
    return new CountingMode(0);
}
// Stands for a factory that cannot make a mode; its null is passed straight back by
// video_create_mode.
KVideoMode* failing_factory()
{
    ++factory_calls;
    return nullptr;
}

class VideoRegistryTest : public VideoTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, then the counters are zeroed.
        VideoTest::SetUp();
        factory_calls = 0;
        CountingMode::created = 0;
        CountingMode::destroyed = 0;
    }
};

} // namespace

TEST_F(VideoRegistryTest, StartsWithTheThreeWindowedRows)
{
    // A fresh registry holds exactly the three windowed rows, all at 32 bits per pixel.
    ASSERT_EQ(video_driver_count(), 3);
    EXPECT_EQ(driver_names(), (std::vector<std::string>{"WIN", "WIN_V", "WIN_D"}));
    EXPECT_STREQ(video_driver(0)->description, "Windowed DIB");
    EXPECT_STREQ(video_driver(1)->description, "Windowed DIB, vertical doubling");
    EXPECT_STREQ(video_driver(2)->description, "Windowed DIB, pixel doubling");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(video_driver(i)->bits_per_pixel, 32u);
    }
    // Both the index equal to the count and a negative index give null rather than a row.
    EXPECT_EQ(video_driver(3), nullptr);
    EXPECT_EQ(video_driver(-1), nullptr);
}

TEST_F(VideoRegistryTest, FirstRegistrationOfANameWins)
{
    // "win" matches "WIN" without regard to case, so the call still answers 1 but adds no row and
    // keeps the first description and depth.
    EXPECT_EQ(video_register_driver("win", "Something else", 16, usable_factory), 1);
    EXPECT_EQ(video_driver_count(), 3);
    EXPECT_STREQ(video_driver(0)->description, "Windowed DIB");
    EXPECT_EQ(video_driver(0)->bits_per_pixel, 32u);
}

TEST_F(VideoRegistryTest, TheThirtyThirdNameIsRefused)
{
    // Static so the name strings outlive the test body for as long as the registry could point at
    // them.
    static char names[40][16];
    // Three built-in rows plus these 29 fill all 32 slots, so T28 lands at index 3 + 28 = 31.
    for (int i = 0; i < 29; ++i) {
        std::snprintf(names[i], sizeof names[i], "T%d", i);
        ASSERT_EQ(video_register_driver(names[i], "test", 32, usable_factory), 1) << i;
    }
    ASSERT_EQ(video_driver_count(), 32);
    // The 33rd distinct name returns 0 and leaves no trace: the count stays 32 and the name is not
    // found.
    EXPECT_EQ(video_register_driver("ONE_TOO_MANY", "test", 32, usable_factory), 0);
    EXPECT_EQ(video_driver_count(), 32);
    EXPECT_EQ(video_find_driver("ONE_TOO_MANY"), -1);
    EXPECT_EQ(video_find_driver("T28"), 31);
    EXPECT_EQ(video_register_driver("t28", "again", 32, usable_factory), 1); // known names still answer 1
}

TEST_F(VideoRegistryTest, FindsNamesWithoutRegardToCase)
{
    // With three built-in rows, the new name takes index 3; it is then found by its lower-case
    // spelling.
    ASSERT_EQ(video_register_driver("FS16_V", "FullScreen DIB, 16bpp, vertical doubling", 16, usable_factory), 1);
    EXPECT_EQ(video_find_driver("fs16_v"), 3);
    EXPECT_EQ(video_find_driver("Win_D"), 2);
    EXPECT_EQ(video_find_driver("WIN_X"), -1);
    // An empty name matches no row.
    EXPECT_EQ(video_find_driver(""), -1);
}

TEST_F(VideoRegistryTest, CreateRefusesBadIndicesWithoutCallingAFactory)
{
    ASSERT_EQ(video_register_driver("TEST", "test", 32, usable_factory), 1);
    // An index of -1 and one equal to the count are both refused before any factory runs, so
    // factory_calls stays 0.
    EXPECT_EQ(video_create_mode(-1), nullptr);
    EXPECT_EQ(video_create_mode(video_driver_count()), nullptr);
    EXPECT_EQ(factory_calls, 0);

    KVideoMode* const mode = video_create_mode(video_find_driver("TEST"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(factory_calls, 1);
    // A freshly created mode has no mode chosen yet: mode_index is -1 and xres is 0 until
    // init_mode runs.
    EXPECT_EQ(mode->mode_index, -1);
    EXPECT_EQ(mode->xres, 0);
    video_destroy_mode(mode);
    EXPECT_EQ(CountingMode::destroyed, 1);
}

TEST_F(VideoRegistryTest, CreateDeletesAModeWithoutSizesAndPassesOnAFailedFactory)
{
    ASSERT_EQ(video_register_driver("EMPTY", "test", 32, empty_factory), 1);
    ASSERT_EQ(video_register_driver("FAILS", "test", 32, failing_factory), 1);
    // The EMPTY mode was made once and deleted once, so the null comes from create discarding it,
    // not from the factory.
    EXPECT_EQ(video_create_mode(video_find_driver("EMPTY")), nullptr);
    EXPECT_EQ(CountingMode::created, 1);
    EXPECT_EQ(CountingMode::destroyed, 1);
    EXPECT_EQ(video_create_mode(video_find_driver("FAILS")), nullptr);
    // Both factories ran, so FAILS reached its factory and its null was passed on.
    EXPECT_EQ(factory_calls, 2);
}

TEST_F(VideoRegistryTest, WindowedDriverIsUnusableOnATinyDesktop)
{
    // These globals are the desktop size the windowed driver works with; at 150x100, creating
    // driver 0 yields null.
    desktop_width = 150;
    desktop_height = 100;
    EXPECT_EQ(video_create_mode(0), nullptr);
}

TEST_F(VideoRegistryTest, MeasuresTheDesktop)
{
    struct Case {
        const char* why;
        host::DesktopResult result;
        int expected_return;
        int32_t width;
        int32_t height;
        const char* message;
    };
    // One row per host result: measured sizes are copied, an unreadable rect still succeeds with a
    // 640x480 guess, and a missing desktop window fails and leaves the sizes alone.
    const Case cases[] = {
        {"measured", host::DESKTOP_OK, 1, 1280, 1024, nullptr},
        {"size unreadable: guess", host::DESKTOP_NO_RECT, 1, 640, 480,
         "measure_desktop(): Can't measure desktop size, guessing for 640x480"},
        {"no desktop: fail", host::DESKTOP_NO_WINDOW, 0, 7, 7, "GetDesktopWindow(): Where's the desktop window?"},
    };
    for (const Case& c : cases) {
        debug_console_clear();
        display.desktop_result = c.result;
        display.width = 1280;
        display.height = 1024;
        // Starting every case at 7x7 makes an untouched size visible, as in the failing row.
        desktop_width = 7;
        desktop_height = 7;
        EXPECT_EQ(measure_desktop(), c.expected_return) << c.why;
        EXPECT_EQ(desktop_width, c.width) << c.why;
        EXPECT_EQ(desktop_height, c.height) << c.why;
        // Only the cases that print something check the debug console.
        if (c.message != nullptr) {
            EXPECT_TRUE(shown(c.message)) << c.why;
        }
    }
}

TEST_F(VideoRegistryTest, StartUpContinuesOnAnUnreadableDesktop)
{
    display.desktop_result = host::DESKTOP_NO_RECT;
    // An unreadable desktop does not stop start-up; the guessed 640x480 is kept.
    EXPECT_EQ(start_video(), 1);
    EXPECT_EQ(desktop_width, 640);
    EXPECT_EQ(desktop_height, 480);
    display.desktop_result = host::DESKTOP_NO_WINDOW;
    // Video is stopped before starting again, and with no desktop window the second start returns
    // 0.
    stop_video();
    EXPECT_EQ(start_video(), 0);
}

namespace {

// A mode with rows wider than its picture, over a buffer of its own.
class PaddedMode final : public KVideoMode {
public:
    int init_mode(int32_t, int32_t) override { return 1; }
    void close_mode() override {}
    int begin_frame() override { return 0; }
    void present(const VideoRect&) override {}
    void end_frame() override {}
    // Line offsets are freed here; the frame buffer is left to the base, as the later test shows.
    ~PaddedMode() override { free_line_offsets(); }
};

} // namespace

TEST_F(VideoRegistryTest, ClearLeavesRowPaddingAlone)
{
    // A 5-pixel picture in rows of 8 words: each row has 3 padding words, so line_offset[y] is y *
    // 8.
    PaddedMode mode;
    mode.xres = 5;
    mode.yres = 3;
    mode.line_width = 8;
    ASSERT_EQ(mode.alloc_framebuffer(), 1);
    ASSERT_EQ(mode.init_line_offsets(), 1);
    EXPECT_EQ(mode.line_offset[0], 0);
    EXPECT_EQ(mode.line_offset[1], 8);
    EXPECT_EQ(mode.line_offset[2], 16);
    // Every word, padding included, gets a distinct marker before clear runs.
    for (int i = 0; i < 24; ++i) {
        mode.framebuffer[i] = 0xAB000000u + static_cast<uint32_t>(i);
    }
    mode.clear();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Worked example: at y=1, x=6, the word index is 14, a padding word, so it must still
            // hold 0xAB00000E; x=0..4 must be 0.
            const uint32_t expected = x < 5 ? 0u : 0xAB000000u + static_cast<uint32_t>(y * 8 + x);
            EXPECT_EQ(mode.framebuffer[y * 8 + x], expected) << x << "," << y;
        }
    }
    // The default rgb_layout entries of the base mode are checked as well.
    EXPECT_EQ(mode.rgb_layout[0], 16);
    EXPECT_EQ(mode.rgb_layout[1], 8);
    EXPECT_EQ(mode.rgb_layout[2], 0);
    EXPECT_EQ(mode.rgb_layout[3], 24);
}

// The drawers write whole 64-byte pieces from the start of the frame
// buffer: it starts on such a boundary whatever its size, every pixel of
// it can be written, and freeing it (or closing the mode) leaves none.
TEST_F(VideoRegistryTest, AFrameBufferOfTheModesOwnStartsOnA64ByteBoundary)
{
    const struct {
        int32_t line_width;
        int32_t yres;
    } sizes[] = {{1, 1}, {5, 3}, {17, 1}, {320, 200}, {641, 479}, {1920, 1080}};
    for (const auto& size : sizes) {
        PaddedMode mode;
        mode.xres = size.line_width;
        mode.line_width = size.line_width;
        mode.yres = size.yres;
        ASSERT_EQ(mode.alloc_framebuffer(), 1) << size.line_width << "x" << size.yres;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mode.framebuffer) % 64, 0u) << size.line_width << "x" << size.yres;
        // Writing all line_width * yres words lets the sanitizer catch a buffer shorter than the
        // picture.
        for (int32_t i = 0; i < size.line_width * size.yres; ++i) {
            mode.framebuffer[i] = static_cast<uint32_t>(i);
        }
        mode.free_framebuffer();
        EXPECT_EQ(mode.framebuffer, nullptr);
        ASSERT_EQ(mode.alloc_framebuffer(), 1);
        // reset_mode_fields frees the buffer and leaves framebuffer null.
        mode.reset_mode_fields();
        EXPECT_EQ(mode.framebuffer, nullptr) << "closing the mode frees it";
        // A mode left with its buffer frees it as it goes (the sanitizer's
        // leak check sees it).
        mode.line_width = size.line_width;
        mode.yres = size.yres;
        // This buffer is left allocated and goes when the mode is destroyed at the end of the
        // iteration.
        ASSERT_EQ(mode.alloc_framebuffer(), 1);
    }
}
