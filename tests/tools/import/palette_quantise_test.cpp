// Colour reduction: an image of few colours keeps them exactly, transparent
// pixels claim no entry, many colours come out close, and dithering keeps
// the colour of a region where plain mapping bands.
#include "image_fixture.h"
#include "tools/import/palette_quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using image_fixture::make_image;
using image_fixture::rgba;

// The colour each pixel is given, as an image.
tools::RgbaImage mapped(const tools::RgbaImage& image, const tools::ImagePalette& p, bool dither)
{
    const std::vector<uint8_t> index = tools::map_to_palette(image, p, dither);
    tools::RgbaImage out = image;
    for (size_t i = 0; i < index.size(); ++i) {
        EXPECT_LT(index[i], p.used) << "pixel " << i << " takes an unused entry";
        for (size_t k = 0; k < 3; ++k) {
            out.rgba[4 * i + k] = p.palette[3 * index[i] + k];
        }
    }
    return out;
}

TEST(PaletteQuantise, ImagesOfAtMost256ColoursKeepThemExactly)
{
    struct Case {
        const char* why;
        tools::RgbaImage image;
        int colours;
    };
    const Case cases[] = {
        {"one colour", make_image(16, 16, [](int, int) { return rgba(10, 20, 30); }), 1},
        {"four flat quarters", image_fixture::quarters(32, 32), 4},
        {"exactly 256 colours", make_image(16, 16, [](int x, int y) { return rgba(x * 16, y * 16, x ^ y); }), 256},
        {"transparent pixels of other colours claim no entry", make_image(32, 16, [](int x, int y) {
             return x < 16 ? rgba(x * 16, y * 16, 7) : rgba(255 - x, y, 255, 0);
         }),
         256},
    };
    for (const Case& c : cases) {
        const tools::ImagePalette p = tools::make_palette(c.image);
        EXPECT_EQ(p.used, c.colours) << c.why;
        EXPECT_EQ(p.colours, c.colours) << c.why;
        for (const bool dither : {false, true}) {
            const tools::RgbaImage out = mapped(c.image, p, dither);
            for (size_t i = 0; i < out.rgba.size(); i += 4) {
                if (c.image.rgba[i + 3] != 0) {
                    ASSERT_EQ(out.rgba[i] << 16 | out.rgba[i + 1] << 8 | out.rgba[i + 2],
                              c.image.rgba[i] << 16 | c.image.rgba[i + 1] << 8 | c.image.rgba[i + 2])
                        << c.why << " pixel " << i / 4 << (dither ? " dithered" : "");
                }
            }
        }
    }
}

TEST(PaletteQuantise, ManyColoursComeOutCloseAndUseTheWholePalette)
{
    // 65536 colours of a smooth gradient and of a noisy one.
    const tools::RgbaImage smooth = make_image(256, 256, [](int x, int y) { return rgba(x, y, (x + y) / 2); });
    const tools::RgbaImage noisy = make_image(256, 256, [](int x, int y) {
        const uint32_t h = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
        return rgba(static_cast<int>(h >> 24), static_cast<int>(h >> 16 & 0xFF), static_cast<int>(h >> 8 & 0xFF));
    });
    struct Case {
        const char* why;
        const tools::RgbaImage& image;
        double mean; // largest mean error a channel: 256 entries tile a plane of colours in steps of about 16
    };
    const Case cases[] = {{"smooth", smooth, 4.0}, {"noise over the whole cube", noisy, 16.0}};
    for (const Case& c : cases) {
        const tools::ImagePalette p = tools::make_palette(c.image);
        EXPECT_EQ(p.used, 256) << c.why;
        EXPECT_GT(p.colours, 256) << c.why;
        const tools::RgbaImage out = mapped(c.image, p, false);
        double sum = 0.0;
        for (size_t i = 0; i < out.rgba.size(); i += 4) {
            for (size_t k = 0; k < 3; ++k) {
                sum += std::abs(out.rgba[i + k] - c.image.rgba[i + k]);
            }
        }
        EXPECT_LT(sum / (3.0 * out.rgba.size() / 4), c.mean) << c.why;
    }
}

TEST(PaletteQuantise, DitheringKeepsTheMeanColourOfARegion)
{
    // A grey ramp against a palette of black and white: mapped plainly each
    // half takes one entry; dithered, the mean of each 8 x 8 block follows
    // the ramp.
    const tools::RgbaImage image = make_image(256, 32, [](int x, int) { return rgba(x, x, x); });
    tools::ImagePalette p;
    p.palette.fill(0);
    p.palette[3] = p.palette[4] = p.palette[5] = 255;
    p.used = 2;
    const auto mean_block_error = [&](const tools::RgbaImage& out) {
        double sum = 0.0;
        int blocks = 0;
        for (int by = 0; by < 32; by += 8) {
            for (int bx = 0; bx < 256; bx += 8) {
                double d = 0.0;
                for (int y = by; y < by + 8; ++y) {
                    for (int x = bx; x < bx + 8; ++x) {
                        const size_t i = 4 * static_cast<size_t>(y * 256 + x);
                        d += out.rgba[i] - image.rgba[i];
                    }
                }
                sum += std::abs(d) / 64.0;
                ++blocks;
            }
        }
        return sum / blocks;
    };
    EXPECT_GT(mean_block_error(mapped(image, p, false)), 30.0);
    EXPECT_LT(mean_block_error(mapped(image, p, true)), 4.0);
}

} // namespace
