#pragma once
// Small images for the importer's tests: made in memory, written in each
// format by stb_image_write into a scratch folder.
#include "fsys/temp_tree.h"
#include "tools/import/image_load.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace image_fixture {

enum class Format { Png, Jpeg, Tga, Bmp };

inline const char* extension(Format f)
{
    switch (f) {
    case Format::Png:
        return ".png";
    case Format::Jpeg:
        return ".jpg";
    case Format::Tga:
        return ".tga";
    case Format::Bmp:
        break;
    }
    return ".bmp";
}

// Pixels from a function of (x, y) giving 0xAABBGGRR.
template <typename Colour>
tools::RgbaImage make_image(int width, int height, Colour colour)
{
    tools::RgbaImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            for (int k = 0; k < 4; ++k) {
                image.rgba.push_back(static_cast<uint8_t>(c >> (8 * k)));
            }
            image.has_alpha = image.has_alpha || (c >> 24) != 255;
        }
    }
    return image;
}

inline uint32_t rgba(int r, int g, int b, int a = 255)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

// A smooth two-way gradient: many colours, none far from its neighbours.
inline tools::RgbaImage gradient(int width, int height)
{
    return make_image(width, height, [&](int x, int y) {
        return rgba(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 128);
    });
}

// Four flat quarters of distinct colours.
inline tools::RgbaImage quarters(int width, int height)
{
    return make_image(width, height, [&](int x, int y) {
        static const uint32_t colours[4] = {rgba(200, 30, 30), rgba(30, 200, 30), rgba(30, 30, 200),
                                            rgba(220, 220, 40)};
        return colours[(x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2)];
    });
}

// Writes the image; the file's path.
inline std::string write_image(const TempTree& tree, const std::string& stem, Format f, const tools::RgbaImage& image)
{
    const std::string path = tree.path(stem + extension(f));
    const void* const data = image.rgba.data();
    int ok = 0;
    switch (f) {
    case Format::Png:
        ok = stbi_write_png(path.c_str(), image.width, image.height, 4, data, 0);
        break;
    case Format::Jpeg:
        ok = stbi_write_jpg(path.c_str(), image.width, image.height, 4, data, 95);
        break;
    case Format::Tga:
        ok = stbi_write_tga(path.c_str(), image.width, image.height, 4, data);
        break;
    case Format::Bmp:
        ok = stbi_write_bmp(path.c_str(), image.width, image.height, 4, data);
        break;
    }
    return ok != 0 ? path : std::string();
}

// The largest difference of any channel of any pixel between two images of one size.
inline int largest_difference(const tools::RgbaImage& a, const tools::RgbaImage& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        largest = std::max(largest, std::abs(a.rgba[i] - b.rgba[i]));
    }
    return largest;
}

} // namespace image_fixture
