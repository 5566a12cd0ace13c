// bench_present: a whole frame shown through the software program's video
// drivers into the window (SDL's window surface; on the dummy driver that is
// memory, so the figure is the copy and scaling alone), for windowed modes
// and for full-screen modes on desktops of several sizes. Prints
// "name value unit" lines: the median and 95th percentile of a frame in
// microseconds.
//   bench_present [FRAMES]
#include "bench/support/bench_video.h"
#include "host/host_display.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int WARM_UP = 20;
constexpr int FRAMES = 300;

struct Case {
    const char* driver;
    int32_t width;
    int32_t height;
    int32_t desktop_width;
    int32_t desktop_height;
};

constexpr Case CASES[] = {
    {"WIN", 640, 480, 1024, 768},    {"WIN_D", 320, 240, 1024, 768},  {"FS32", 1024, 768, 1024, 768},
    {"FS32", 512, 384, 1024, 768},   {"FS32", 640, 480, 1024, 768},   {"FS32_D", 320, 240, 1024, 768},
    {"FS32", 640, 480, 1280, 1024},  {"FS32", 640, 480, 1920, 1080},  {"FS32", 1280, 1024, 1920, 1080},
    {"DD32", 640, 480, 1024, 768},   {"DD16", 640, 480, 1920, 1080},
};

constexpr uint32_t MODE_SIZES[][2] = {{320, 240}, {512, 384}, {640, 480}, {1024, 768}, {1280, 1024}, {1920, 1080}};

bool run(const Case& c, host::FakeDisplay& display, int frames)
{
    display.width = c.desktop_width;
    display.height = c.desktop_height;
    const int driver = video_find_driver(c.driver);
    KVideoMode* const mode = driver >= 0 ? video_create_mode(driver) : nullptr;
    if (mode == nullptr || mode->init_mode(c.width, c.height) == 0 || mode->xres != c.width ||
        mode->yres != c.height) {
        std::fprintf(stderr, "bench_present: no %s mode of %dx%d\n", c.driver, c.width, c.height);
        video_destroy_mode(mode);
        return false;
    }
    std::vector<double> frame_us;
    for (int i = 0; i < WARM_UP + frames; ++i) {
        (void)mode->begin_frame();
        // A picture that changes every frame, as a moving view does.
        for (int32_t y = 0; y < mode->yres; ++y) {
            uint32_t* const row = mode->framebuffer + mode->line_offset[y];
            for (int32_t x = 0; x < mode->xres; ++x) {
                row[x] = static_cast<uint32_t>((x + i) * 0x010203 + y * 0x030201) & 0xFFFFFFu;
            }
        }
        const auto t0 = std::chrono::steady_clock::now();
        mode->present({0, mode->xres, 0, mode->yres});
        mode->end_frame();
        const auto t1 = std::chrono::steady_clock::now();
        if (i >= WARM_UP) {
            frame_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    char name[96];
    std::snprintf(name, sizeof name, "present_%s_%dx%d_on_%dx%d", c.driver, c.width, c.height, c.desktop_width,
                  c.desktop_height);
    std::printf("%s_median %.1f us\n", name, percentile(frame_us, 0.5));
    std::printf("%s_p95 %.1f us\n", name, percentile(frame_us, 0.95));
    mode->close_mode();
    video_destroy_mode(mode);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : FRAMES;
    start_bench_state();
    // The full-screen drivers list the display's modes at start-up; the
    // desktop's size is set for each case before its mode shapes the window.
    host::FakeDisplay display;
    display.width = 1920;
    display.height = 1080;
    for (const auto& size : MODE_SIZES) {
        display.add_mode(32, size[0], size[1], 60);
    }
    host::set_display(&display);
    if (os_init("Ostrel -- Win32") == 0 || video_init() == 0) {
        std::fprintf(stderr, "bench_present: no start-up\n");
        return 1;
    }
    bool ok = true;
    for (const Case& c : CASES) {
        ok = run(c, display, frames) && ok;
    }
    video_done();
    os_shutdown();
    host::set_display(nullptr);
    return ok ? 0 : 1;
}
