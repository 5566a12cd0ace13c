#include "host/host_display_loss.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace host {
namespace {

// Xlib, as SDL loaded it: the calls used here, in our own words.
struct XDisplay;
using IOErrorHandler = int (*)(XDisplay*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
using DisplayName = char* (*)(XDisplay*);

DisplayLost lost_hook = nullptr;
DisplayName display_name = nullptr;
bool watching = false;
std::atomic<bool> ending{false};

int display_lost(XDisplay* display)
{
    // Another thread that loses a display meanwhile waits for this one's end.
    if (ending.exchange(true)) {
        for (;;) {
            pause();
        }
    }
    const char* const name = display != nullptr && display_name != nullptr ? display_name(display) : "";
    if (lost_hook != nullptr) {
        lost_hook(name != nullptr ? name : "");
    } else {
        std::fprintf(stderr, "Lost the display \"%s\"\n", name != nullptr ? name : "");
    }
    std::fflush(nullptr);
    _exit(1);
}

} // namespace

void on_display_lost(DisplayLost hook) { lost_hook = hook; }

void watch_display_loss()
{
    const char* const driver = SDL_GetCurrentVideoDriver();
    if (watching || driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return;
    }
    // SDL has loaded Xlib for its driver: this finds that library.
    void* const xlib = SDL_LoadObject("libX11.so.6");
    if (xlib == nullptr) {
        return;
    }
    const auto set_handler = reinterpret_cast<SetIOErrorHandler>(SDL_LoadFunction(xlib, "XSetIOErrorHandler"));
    display_name = reinterpret_cast<DisplayName>(SDL_LoadFunction(xlib, "XDisplayString"));
    if (set_handler != nullptr) {
        set_handler(display_lost);
        watching = true;
    }
}

} // namespace host
