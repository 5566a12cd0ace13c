/*
 * Draws the pictures of generated textures in memory and writes them out as PNG files.
 * make_picture fills an RGBA buffer row by row: the checker is fixed grey squares, and every other
 * pattern is a base colour drawn from the seed plus a shade the pattern gives for the texel plus
 * jitter drawn once per texel from the same random stream. The same size, pattern and seed
 * therefore always give the same pixels. write_pictures saves each picture through
 * stb_image_write, making folders as needed, and stops at the first failure.
 */
#include "tools/levelgen/pictures.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>

namespace levelgen {

Picture make_picture(const std::string& name, int width, int height, Pattern pattern, uint32_t seed)
{
    Picture p{name, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jitter(-18, 18);
    std::uniform_int_distribution<int> hue(60, 200);
    // Three hue draws come first and then one jitter draw for each texel in row order, so changing
    // the draw order changes every picture made from a seed.
    const int base[3] = {hue(rng), hue(rng), hue(rng)};
    const auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int shade = 0;
            switch (pattern) {
            case Pattern::BRICK: {
                const int row = y / 16;
                // Rows are 16 texels high and odd rows shift by 16, so joints alternate: in row 1,
                // x = 16 gives bx = 0 and draws mortar.
                const int bx = (x + (row % 2) * 16) % 32;
                shade = (y % 16 == 0 || bx == 0) ? -70 : 0;
                break;
            }
            case Pattern::PLANKS:
                shade = (x % 16 == 0) ? -60 : static_cast<int>(10 * std::sin(y * 0.3 + x));
                break;
            case Pattern::TILES:
                shade = (x % 32 == 0 || y % 32 == 0) ? -50 : 0;
                break;
            case Pattern::SKY:
                // The sky darkens nothing and brightens by up to 40 toward the bottom row; max
                // keeps the divisor at least 1.
                shade = y * 40 / std::max(1, height);
                break;
            case Pattern::WATER:
                shade = static_cast<int>(20 * std::sin(x * 0.4) * std::cos(y * 0.3));
                break;
            case Pattern::NOISE:
            case Pattern::CHECKER:
                break;
            }
            uint8_t* px = &p.rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            if (pattern == Pattern::CHECKER) {
                // Integer division puts texel (31, 0) in the bright top-left square and (32, 0) in
                // the dark one beside it; the checker takes no jitter draws.
                const bool bright = ((x / CHECKER_SQUARE) + (y / CHECKER_SQUARE)) % 2 == 0;
                px[0] = px[1] = px[2] = bright ? CHECKER_BRIGHT : CHECKER_DARK;
            } else {
                const int n = jitter(rng);
                for (int c = 0; c < 3; ++c) {
                    px[c] = clamp(base[c] + shade + n);
                }
            }
            // Every pattern is fully opaque.
            px[3] = 255;
        }
    }
    return p;
}

bool write_pictures(const std::vector<Picture>& pictures, const std::string& folder, std::string& error)
{
    for (const Picture& p : pictures) {
        const std::filesystem::path path = std::filesystem::path(folder) / (p.name + ".png");
        std::error_code ec;
        // Names with folders, such as "stone/wall.png", need their folders made first; the
        // error_code overload reports failure instead of throwing, and a folder that already
        // exists is no error.
        std::filesystem::create_directories(path.parent_path(), ec);
        // stbi_write_png returns 0 on failure; the stride is width * 4 bytes, one row of RGBA.
        if (ec || stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4) == 0) {
            error = "can't write " + path.string() + (ec ? ": " + ec.message() : std::string());
            return false;
        }
    }
    return true;
}

} // namespace levelgen
