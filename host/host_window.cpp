#include "host/host_window.h"

#include "host/host_display.h"
#include "host/host_display_loss.h"
#include "host/host_events.h"
#include "host/host_picture_fit.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {
namespace {

SDL_Window* window = nullptr;
bool video_started = false;
bool repaint = false;
bool quit_requested = false;
// Windows are made OpenGL windows once the OpenGL program asked for a pixel format.
bool opengl_windows = false;
// The picture the window shows: the size the last shape asked for, fitted
// into the window when it is full screen, else at the window's corner.
int picture_width = 0;
int picture_height = 0;
bool picture_fitted = false;
// The black around a fitted picture is drawn again into a new surface and
// after the window was shaped or exposed.
bool bars_stale = true;
SDL_Surface* bars_surface = nullptr;
// Frame-buffer column of each window column of the rectangle being shown.
std::vector<int> source_columns;

Uint32 window_flags()
{
    return static_cast<Uint32>(SDL_WINDOW_SHOWN) | (opengl_windows ? static_cast<Uint32>(SDL_WINDOW_OPENGL) : 0u);
}

int clamp_to(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Window pixels that show the picture, from the window's top left.
SDL_Rect picture_place(int window_width, int window_height)
{
    if (!picture_fitted) {
        return {0, 0, picture_width, picture_height};
    }
    const PictureFit fit = fit_picture(picture_width, picture_height, window_width, window_height);
    return {fit.x, picture_top(fit, window_height), fit.width, fit.height};
}

// Rounds towards minus infinity, for points left of or above the picture.
int floor_divide(int64_t n, int64_t d) { return static_cast<int>(n >= 0 ? n / d : -((-n + d - 1) / d)); }

// Blackens the surface outside the picture's place; the rectangles drawn are
// added to rects.
void draw_bars(SDL_Surface* surface, const SDL_Rect& place, SDL_Rect* rects, int& count)
{
    const int right = place.x + place.w;
    const int bottom = place.y + place.h;
    const SDL_Rect bars[4] = {
        {0, 0, surface->w, place.y},
        {0, bottom, surface->w, surface->h - bottom},
        {0, place.y, place.x, place.h},
        {right, place.y, surface->w - right, place.h},
    };
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    for (const SDL_Rect& bar : bars) {
        SDL_Rect cut = {};
        const SDL_Rect whole = {0, 0, surface->w, surface->h};
        if (SDL_IntersectRect(&bar, &whole, &cut) == SDL_TRUE && SDL_FillRect(surface, &cut, black) == 0) {
            rects[count++] = cut;
        }
    }
}

} // namespace

bool window_open(const char* title, int width, int height, bool& init_failed)
{
    init_failed = false;
    if (window != nullptr) {
        return true;
    }
    if (!video_started) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            init_failed = true;
            return false;
        }
        video_started = true;
        watch_display_loss();
    }
    stamp_input_on_arrival();
    // A click that comes just after the window gained focus reaches the engine
    // like any other: SDL would drop it as the click that focused the window.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Every shape puts the window at the screen's corner, and it is made
    // there: SDL makes the window again when its surface is first asked for
    // (an OpenGL window, for the texture behind the surface) in the place it
    // was made, which undoes any move before.
    window = SDL_CreateWindow(title, 0, 0, width, height, window_flags());
    if (window == nullptr) {
        return false;
    }
    picture_width = width;
    picture_height = height;
    picture_fitted = false;
    bars_stale = true;
    repaint = false;
    quit_requested = false;
    return true;
}

void window_close()
{
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    if (video_started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started = false;
    }
}

bool window_exists() { return window != nullptr; }

bool window_recreate_opengl()
{
    opengl_windows = true;
    if (window == nullptr) {
        return false;
    }
    // A GL window takes its pixel format when it is created: the old window
    // gives way to one of the same title, place and size.
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    const Uint32 kept = SDL_GetWindowFlags(window) & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    char title[256];
    SDL_strlcpy(title, SDL_GetWindowTitle(window), sizeof title);
    SDL_DestroyWindow(window);
    window = SDL_CreateWindow(title, x, y, w, h, window_flags() | kept);
    repaint = true;
    bars_stale = true;
    if (window == nullptr) {
        // A video driver without OpenGL: the engine keeps a plain window.
        opengl_windows = false;
        window = SDL_CreateWindow(title, x, y, w, h, window_flags() | kept);
        return false;
    }
    return true;
}

SDL_Window* window_sdl() { return window; }

bool window_set_shape(int width, int height, bool full_screen)
{
    if (window == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    // The display can't be switched to the mode's size: a full-screen window
    // covers the desktop instead and shows the mode's picture scaled over it.
    picture_width = width;
    picture_height = height;
    picture_fitted = full_screen;
    bars_stale = true;
    int32_t desktop_width = 0;
    int32_t desktop_height = 0;
    if (full_screen && desktop_size(desktop_width, desktop_height) == DESKTOP_OK && desktop_width > 0 &&
        desktop_height > 0) {
        width = desktop_width;
        height = desktop_height;
    }
    SDL_SetWindowBordered(window, full_screen ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowAlwaysOnTop(window, full_screen ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowPosition(window, 0, 0);
    int old_width = 0;
    int old_height = 0;
    SDL_GetWindowSize(window, &old_width, &old_height);
    SDL_SetWindowSize(window, width, height);
    repaint = true;
    // An OpenGL window's drawing surface may keep the size it was made with
    // (an offscreen one does), so that a larger mode would draw into the old
    // corner only: the window is made again at its new size.
    if (opengl_windows && (old_width != width || old_height != height)) {
        return window_recreate_opengl();
    }
    return true;
}

bool window_client_rect(int& x, int& y, int& width, int& height)
{
    if (window == nullptr) {
        return false;
    }
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    return true;
}

void window_point_to_picture(int& x, int& y)
{
    if (window == nullptr || !picture_fitted || picture_width <= 0 || picture_height <= 0) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const SDL_Rect place = picture_place(width, height);
    if (place.w > 0 && place.h > 0) {
        x = floor_divide(static_cast<int64_t>(x - place.x) * picture_width, place.w);
        y = floor_divide(static_cast<int64_t>(y - place.y) * picture_height, place.h);
    }
}

bool window_present(const uint32_t* framebuffer, int line_width, int x0, int x1, int y0, int y1, int xscale,
                    int yscale)
{
    if (window == nullptr || framebuffer == nullptr || xscale < 1 || yscale < 1 || x1 <= x0 || y1 <= y0 ||
        x0 < 0 || y0 < 0 || x1 > line_width) {
        return false;
    }
    SDL_Surface* const surface = SDL_GetWindowSurface(window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        return false;
    }
    const SDL_Rect place = picture_place(surface->w, surface->h);
    if (place.w <= 0 || place.h <= 0) {
        return true;
    }
    SDL_Rect rects[5];
    int count = 0;
    if (bars_stale || bars_surface != surface) {
        draw_bars(surface, place, rects, count);
        bars_stale = false;
        bars_surface = surface;
    }
    // Picture pixels [x0 * xscale, x1 * xscale) fall on these window pixels;
    // window pixel x shows frame-buffer column ((x - place.x) * picture_width / place.w) / xscale.
    const int left = std::max(place.x, 0);
    const int top = std::max(place.y, 0);
    const int right = std::min(place.x + place.w, surface->w);
    const int bottom = std::min(place.y + place.h, surface->h);
    const int dx0 = clamp_to(place.x + fit_start(x0 * xscale, picture_width, place.w), left, right);
    const int dx1 = clamp_to(place.x + fit_start(x1 * xscale, picture_width, place.w), left, right);
    const int dy0 = clamp_to(place.y + fit_start(y0 * yscale, picture_height, place.h), top, bottom);
    const int dy1 = clamp_to(place.y + fit_start(y1 * yscale, picture_height, place.h), top, bottom);
    if (dx1 > dx0 && dy1 > dy0) {
        const bool native = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                            surface->format->format == SDL_PIXELFORMAT_ARGB8888;
        const int columns = dx1 - dx0;
        source_columns.resize(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            const int64_t px = static_cast<int64_t>(dx0 + i - place.x) * picture_width / place.w;
            source_columns[static_cast<size_t>(i)] = std::min(static_cast<int>(px / xscale), x1 - 1);
        }
        // One to one: whole rows copied.
        const bool copy_rows = native && xscale == 1 && place.w == picture_width;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
            return false;
        }
        uint8_t* const pixels = static_cast<uint8_t*>(surface->pixels);
        const uint32_t* shown_row = nullptr;
        const uint32_t* shown_at = nullptr;
        for (int dy = dy0; dy < dy1; ++dy) {
            const int64_t py = static_cast<int64_t>(dy - place.y) * picture_height / place.h;
            const uint32_t* const src =
                framebuffer + static_cast<size_t>(std::min(static_cast<int>(py / yscale), y1 - 1)) *
                                  static_cast<size_t>(line_width);
            uint32_t* const dst = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(dy) * surface->pitch) + dx0;
            if (src == shown_row) {
                // A frame-buffer row shown on several window rows is converted once.
                std::memcpy(dst, shown_at, static_cast<size_t>(columns) * sizeof(uint32_t));
                continue;
            }
            if (copy_rows) {
                std::memcpy(dst, src + source_columns[0], static_cast<size_t>(columns) * sizeof(uint32_t));
            } else {
                for (int i = 0; i < columns; ++i) {
                    const uint32_t p = src[source_columns[static_cast<size_t>(i)]];
                    dst[i] = native ? p
                                    : SDL_MapRGB(surface->format, static_cast<uint8_t>(p >> 16),
                                                 static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
                }
            }
            shown_row = src;
            shown_at = dst;
        }
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
        rects[count++] = {dx0, dy0, dx1 - dx0, dy1 - dy0};
    }
    return count == 0 || SDL_UpdateWindowSurfaceRects(window, rects, count) == 0;
}

void window_set_repaint()
{
    repaint = true;
    bars_stale = true;
}

bool window_take_repaint()
{
    const bool was = repaint;
    repaint = false;
    return was;
}

VideoKeeper::VideoKeeper() : held_(SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}

VideoKeeper::~VideoKeeper()
{
    if (held_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void request_quit() { quit_requested = true; }

bool take_quit_request()
{
    const bool was = quit_requested;
    quit_requested = false;
    return was;
}

} // namespace host
