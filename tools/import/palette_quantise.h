#pragma once
// Colour reduction to a 256-entry palette: median cut over the image's
// colours (each weighted by its pixels' alpha, so that transparent pixels
// claim no entry), refined by rounds of k-means; and the mapping of images
// to a palette, with optional Floyd-Steinberg error diffusion. Distances
// weigh red, green and blue 3 : 4 : 2, closer to the eye than equal weights.
#include "tools/import/image_load.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tools {

constexpr int PALETTE_ENTRIES = 256;
using Palette = std::array<uint8_t, 3 * PALETTE_ENTRIES>; // r, g, b of each entry

// A palette for the image: its own colours exactly when it has at most 256
// (pixels of alpha 0 aside), else the median cut's. `used` is the number of
// entries it fills; the rest are black.
struct ImagePalette {
    Palette palette = {};
    int used = 0;
    int colours = 0; // distinct colours of the image
};
ImagePalette make_palette(const RgbaImage& image);

// The index of the nearest used entry for every pixel, rows top to bottom.
// Dithering spreads each pixel's error to its unvisited neighbours (rows
// walked in alternate directions); pixels of alpha 0 neither take nor give
// error.
std::vector<uint8_t> map_to_palette(const RgbaImage& image, const ImagePalette& palette, bool dither);

} // namespace tools
