/*
 * Paints the textures of the demo map as square RGBA pictures and saves them as PNG files.
 * demo_level_pictures calls paint once per texture with a lambda that gives each texel's colour.
 * The lambdas mix grain noise, joint masks for mortar and shade. grain is a pure hash, so every
 * run paints identical pictures. write_demo_level_pictures paints them all again and writes each
 * to textures/<name>.png, stopping at the first failure.
 */
#include "tools/assets/level_pictures.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace tools {

namespace {

struct Rgb {
    int r, g, b;
};

// A repeatable grain in [-1, 1] for a texel, so that each run paints the same picture.
float grain(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits map 0 to -1 and 65535 to 1.
    return static_cast<float>(h & 0xFFFF) / 32767.5f - 1.0f;
}

// shade can leave 0-255, so channels are clamped here and then truncated.
uint8_t channel(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

LevelPicture paint(const std::string& name, int side, const std::function<Rgb(int, int)>& texel)
{
    LevelPicture p{name, side, {}};
    p.rgba.reserve(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const Rgb c = texel(x, y);
            p.rgba.insert(p.rgba.end(), {channel(static_cast<float>(c.r)), channel(static_cast<float>(c.g)),
                                         channel(static_cast<float>(c.b)), 255});
        }
    }
    return p;
}

// Blocks of w x h with joints of one texel, every other row shifted by `shift`.
bool joint(int x, int y, int w, int h, int shift)
{
    const int row = y / h;
    const int sx = (x + (row % 2) * shift) % w;
    // For w=h=32 and shift=16, texel (16,40) is in row 1, and (16+16)%32 = 0 puts it on a vertical
    // joint.
    return y % h == 0 || sx == 0;
}

// The amount is truncated toward zero and added to all three channels alike, so 3.7 adds 3.
Rgb shade(Rgb c, float amount) { return {c.r + static_cast<int>(amount), c.g + static_cast<int>(amount), c.b + static_cast<int>(amount)}; }

} // namespace

std::vector<LevelPicture> demo_level_pictures()
{
    std::vector<LevelPicture> out;
    out.push_back(paint("stone/flagstones", 128, [](int x, int y) {
        const float n = 10.0f * grain(x / 2, y / 2, 1) + 5.0f * grain(x, y, 2);
        // The slab term is constant over each 32x32 cell, so each flagstone gets its own overall
        // tone.
        const float slab = 12.0f * grain(x / 32 + (y / 32) * 7, 0, 3);
        return joint(x, y, 32, 32, 16) ? Rgb{70, 70, 72} : shade({128, 126, 122}, n + slab);
    }));
    // Warm blocks: red well above blue, as the light on them keeps.
    out.push_back(paint("stone/wall_sandstone", 128, [](int x, int y) {
        const float n = 12.0f * grain(x / 2, y / 2, 4) + 4.0f * grain(x, y, 5);
        return joint(x, y, 64, 32, 32) ? Rgb{120, 98, 70} : shade({200, 168, 116}, n);
    }));
    out.push_back(paint("wood/planks", 64, [](int x, int y) {
        const float streak = 14.0f * grain(0, y / 2 + (x / 16) * 40, 6) + 4.0f * grain(x, y, 7);
        return x % 16 == 0 ? Rgb{60, 38, 20} : shade({132, 88, 50}, streak);
    }));
    out.push_back(paint("metal/door_panel", 64, [](int x, int y) {
        const int cx = x % 32 - 4;
        const int cy = y % 32 - 4;
        // The test matches the 3x3 texels around offset (4,4) of each 32-texel cell. Rivets are
        // tested before seams, so they win.
        const bool rivet = cx * cx + cy * cy <= 3;
        const float n = 6.0f * grain(x, y, 8);
        return rivet ? Rgb{190, 194, 200} : x % 32 == 0 || y % 32 == 0 ? Rgb{50, 56, 66} : shade({96, 104, 118}, n);
    }));
    out.push_back(paint("roof/clay_tiles", 64, [](int x, int y) {
        // The noise is quantised to -8, -4, 0, 4 or 8.
        const float n = 4.0f * std::round(2.0f * grain(x / 2, y / 2, 9));
        const int rim = y % 16;
        // Red falls 3 per row down each 16-row tile, from 168 to 126, and row 15 is the dark rim.
        return rim == 15 ? Rgb{90, 36, 24} : shade({168 - rim * 3, 70, 48}, n);
    }));
    out.push_back(paint("sky/sky_day", 64, [](int x, int y) { return shade({110, 160, 230}, 10.0f * grain(x / 4, y / 4, 10)); }));
    // Blue-green, well apart from every stone of the level.
    out.push_back(paint("liquids/*water", 64, [](int x, int y) {
        const float n = 16.0f * grain(x / 4, y / 4, 11) + 6.0f * grain(x, y, 12);
        return shade({30, 110, 150}, n);
    }));
    out.push_back(paint("tools/trigger", 16, [](int x, int y) { return (x + y) % 8 < 4 ? Rgb{240, 140, 20} : Rgb{60, 30, 0}; }));
    return out;
}

bool write_demo_level_pictures(const std::string& folder)
{
    for (const LevelPicture& p : demo_level_pictures()) {
        const std::filesystem::path path = std::filesystem::path(folder) / "textures" / (p.name + ".png");
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec || stbi_write_png(path.string().c_str(), p.side, p.side, 4, p.rgba.data(), p.side * 4) == 0) {
            std::fprintf(stderr, "demo_level_pictures: can't write %s\n", path.string().c_str());
            return false;
        }
    }
    return true;
}

} // namespace tools
