// Images made into the engine's forms and read back by the software
// program's own readers: textures, skins and sprites by load_cmt, pictures
// and icons by load_icon; the sizes each form takes and the message for one
// it can't.
#include "image_fixture.h"
#include "render/texture_fixture.h"
#include "reader_fixture.h"
#include "tools/import/image_import.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using image_fixture::make_image;
using image_fixture::rgba;
using tools::ImageForm;

TEST(ImageImport, SizesEachFormTakesAndTheNearestItWouldTake)
{
    // Each case gives the form and source size, whether size_fits accepts that size as it is, and
    // the size fitted_size turns it into. A size that fits must come back unchanged.
    struct Case {
        const char* why;
        ImageForm form;
        int width, height;
        bool fits;
        int fit_width, fit_height;
    };
    // Worked cases. On a log scale, 190 lies 0.43 below 256 and 0.57 above 128, so it goes to 256;
    // 90 lies 0.49 above 64 and 0.51 below 128, so it goes to 64. For the sprite, halving 1024 x
    // 32 twice gives 256 x 8, and the short side is then raised to 16. Scaled down, the icon's 40
    // becomes 40 * 255 / 300 = 34, and the picture's 100 becomes 100 * 32767 / 40000 = 81.9, so
    // the result is rounded, not cut.
    const Case cases[] = {
        {"the smallest texture", ImageForm::Texture, 16, 16, true, 16, 16},
        {"the largest texture", ImageForm::Texture, 256, 256, true, 256, 256},
        {"a long sprite", ImageForm::Sprite, 256, 16, true, 256, 16},
        {"sides not powers of two go to the nearest", ImageForm::Texture, 300, 200, false, 256, 256},
        {"nearest on a log scale: 190 is nearer 256 than 128", ImageForm::Skin, 190, 90, false, 256, 64},
        {"too large halves both sides alike", ImageForm::Texture, 1024, 512, false, 256, 128},
        {"too large, too long: the short side held at 16", ImageForm::Sprite, 1024, 32, false, 256, 16},
        {"too small", ImageForm::Skin, 8, 8, false, 16, 16},
        {"a picture of any size", ImageForm::Picture, 333, 77, true, 333, 77},
        {"an icon up to 255", ImageForm::Icon, 255, 3, true, 255, 3},
        {"a larger icon scaled down, its shape kept", ImageForm::Icon, 300, 40, false, 255, 34},
        {"a picture past 32767", ImageForm::Picture, 40000, 100, false, 32767, 82},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tools::size_fits(c.form, c.width, c.height), c.fits) << c.why;
        int w = 0;
        int h = 0;
        // fitted_size writes through its two reference parameters. w and h start at zero so that a
        // call that writes nothing shows up as a mismatch.
        tools::fitted_size(c.form, c.width, c.height, w, h);
        EXPECT_EQ(w, c.fit_width) << c.why;
        EXPECT_EQ(h, c.fit_height) << c.why;
    }
}

TEST(ImageImport, ASizeTheFormCannotTakeNamesTheSizeAndWhatWouldDo)
{
    // No separate reason field here: the expected message itself is printed when a case goes
    // wrong.
    struct Case {
        ImageForm form;
        int width, height;
        const char* message;
    };
    // Each "would do" size is the one the previous test expects fitted_size to return for the same
    // form and size, e.g. 300 x 40 as an icon gives 255 x 34.
    const Case cases[] = {
        {ImageForm::Texture, 300, 200,
         "is 300 x 200: a texture's sides are powers of two from 16 to 256; 256 x 256 would do"},
        {ImageForm::Sprite, 512, 512, "is 512 x 512: a sprite's sides are powers of two from 16 to 256; 256 x 256 would do"},
        {ImageForm::Skin, 8, 16, "is 8 x 16: a skin's sides are powers of two from 16 to 256; 16 x 16 would do"},
        {ImageForm::Icon, 300, 40, "is 300 x 40: an icon's sides are at most 255; 255 x 34 would do"},
    };
    for (const Case& c : cases) {
        const tools::RgbaImage image = image_fixture::gradient(c.width, c.height);
        std::string error;
        bool ok = true;
        // Icons go through import_picture and the other forms through import_texture. With the
        // second field false, the import is expected to fail rather than return a resized result.
        if (c.form == ImageForm::Icon) {
            tools::ImportedPicture out;
            ok = tools::import_picture(image, {c.form, false, tools::Dither::Auto}, out, error);
        } else {
            tools::ImportedTexture out;
            ok = tools::import_texture(image, {c.form, false, tools::Dither::Auto}, out, error);
        }
        EXPECT_FALSE(ok) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

// The colour a texel shows, from the reader's halved palette: 0xBBGGRR at 7 bits a channel.
uint32_t texel_colour(const Texture& t, int level, int x, int y)
{
    const TexelMap& m = t.levels[level];
    // A level flagged TEXTURE_TRANSPARENT stores two bytes per texel: the palette index, then the
    // alpha (the sprite test checks texels[2 * i + 1] against the source alpha). The index is
    // therefore at byte 2 * i, and at byte i for opaque levels.
    const int bytes = (m.flags & TEXTURE_TRANSPARENT) != 0 ? 2 : 1;
    const uint8_t index = m.texels[static_cast<size_t>((y * m.width + x) * bytes)];
    // The mask keeps the low 7 bits of each of the three colour bytes, so the result can be
    // compared with halved() no matter what the top bit or byte holds.
    return t.palette[index] & 0x7F7F7F;
}

uint32_t halved(const tools::RgbaImage& image, int x, int y)
{
    // Points at the pixel's four bytes R, G, B, A; the row-major offset is y * width + x.
    const uint8_t* p = &image.rgba[4 * static_cast<size_t>(y * image.width + x)];
    // Each channel shifted down one bit to match the reader's 7-bit palette, e.g. 200 becomes 100
    // and 255 becomes 127. Alpha is left out.
    return static_cast<uint32_t>(p[0] >> 1 | (p[1] >> 1) << 8 | (p[2] >> 1) << 16);
}

// Runs the whole path an importer's output takes: it imports to levels, serialises them with
// cmt_bytes, writes the bytes through the base fixture's write, and reads them back with load_cmt
// into texture_.
class ImportedTextureTest : public TextureTest {
protected:
    // Imports, writes and loads the image; false after a failure was reported.
    bool load(const tools::RgbaImage& image, const tools::ImageImport& how)
    {
        std::string error;
        // On failure the error text is passed on as the test failure, and no file is written.
        if (!tools::import_texture(image, how, imported_, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        write("t.cmt", tools::cmt_bytes(imported_.levels));
        // One test may load several images into texture_ in turn, so each load starts from a
        // cleared texture.
        texture_clear(texture_);
        // load_cmt gives 1 on success; any other value counts as a refusal.
        if (load_cmt(texture_, "t.cmt") != 1) {
            ADD_FAILURE() << "load_cmt refused the file";
            return false;
        }
        return true;
    }
    void TearDown() override
    {
        // Clears the last loaded texture before the base fixture's own teardown runs.
        texture_clear(texture_);
        TextureTest::TearDown();
    }
    // Keeps the last import's levels and report so tests can check them after load returns.
    tools::ImportedTexture imported_;
    Texture texture_{};
};

TEST_F(ImportedTextureTest, TexturesAndSkinsAreOpaqueWithEveryLevelInTheImagesOwnColours)
{
    struct Case {
        const char* why;
        ImageForm form;
        tools::RgbaImage image;
        int width, height;
        bool alpha_dropped;
    };
    // In the third case the top-left quarter has alpha 0. As a texture its alpha is dropped, but
    // its red colour stays and is compared at level 0 like any other pixel.
    const Case cases[] = {
        {"a texture", ImageForm::Texture, image_fixture::quarters(64, 32), 64, 32, false},
        {"a skin", ImageForm::Skin, image_fixture::quarters(16, 128), 16, 128, false},
        {"an image with alpha made a texture drops it", ImageForm::Texture,
         make_image(32, 32, [](int x, int y) { return x < 16 && y < 16 ? rgba(200, 30, 30, 0) : rgba(30, 30, 200); }),
         32, 32, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.image, {c.form, false, tools::Dither::Auto})) << c.why;
        EXPECT_EQ(imported_.report.alpha_dropped, c.alpha_dropped) << c.why;
        EXPECT_FALSE(imported_.report.resized) << c.why;
        ASSERT_EQ(texture_.usize, c.width) << c.why;
        ASSERT_EQ(texture_.vsize, c.height) << c.why;
        // Zero flags: nothing marked transparent, for the texture with alpha as well.
        EXPECT_EQ(texture_.flags, 0u) << c.why;
        // levels.index holds one vector per level, so its size is the number of levels written.
        EXPECT_EQ(imported_.levels.index.size(), static_cast<size_t>(tools::whole_chain_levels(c.width, c.height)))
            << c.why << ": the whole chain is stored";
        // Gathers the image's colours, already halved, for the check of the filtered levels below.
        std::set<uint32_t> colours;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                colours.insert(halved(c.image, x, y));
                ASSERT_EQ(texel_colour(texture_, 0, x, y), halved(c.image, x, y)) << c.why << " at " << x << "," << y;
            }
        }
        // Filtered levels take entries of the one palette, so every texel
        // shows one of the image's own colours.
        for (int l = 1; l < TEXTURE_LEVELS; ++l) {
            const TexelMap& m = texture_.levels[l];
            for (int y = 0; y < m.height; ++y) {
                for (int x = 0; x < m.width; ++x) {
                    // A texel whose filtered colour fell between two image colours would need a
                    // new palette entry, and the count would then be 0.
                    ASSERT_EQ(colours.count(texel_colour(texture_, l, x, y)), 1u)
                        << c.why << " level " << l << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ImportedTextureTest, ResizedTexturesReportItAndKeepTheirColoursClose)
{
    const tools::RgbaImage image = image_fixture::gradient(300, 200);
    // The second field true lets a size the form cannot take be resized to the nearest one it can,
    // here 300 x 200 to 256 x 256, rather than refused.
    ASSERT_TRUE(load(image, {ImageForm::Texture, true, tools::Dither::Auto}));
    EXPECT_TRUE(imported_.report.resized);
    EXPECT_EQ(imported_.report.source_width, 300);
    EXPECT_EQ(imported_.report.source_height, 200);
    ASSERT_EQ(texture_.usize, 256);
    ASSERT_EQ(texture_.vsize, 256);
    // The middle of the image, away from the edges that wrap round; 256
    // entries tile the gradient's 65536 colours in steps of about 16.
    const uint32_t middle = texel_colour(texture_, 0, 128, 128);
    // Texel 128 of 256 maps to about source x 150, where red is about 150 * 255 / 299 = 128,
    // halved 64. Green at source y 100 is 128 the same way.
    EXPECT_NEAR(static_cast<int>(middle & 0x7F), 64, 6);
    EXPECT_NEAR(static_cast<int>(middle >> 8 & 0x7F), 64, 6);
    // Blue is a flat 128 across the gradient, halved to 64, so only palette rounding can move it;
    // hence the tighter tolerance.
    EXPECT_NEAR(static_cast<int>(middle >> 16 & 0x7F), 64, 2);
}

// The colour of a texel of level 0 as written, 0xBBGGRR.
uint32_t written_colour(const tools::TextureLevels& levels, int x, int y)
{
    // Reads the importer's own output, not the reader's: level 0 indices into a palette of three
    // bytes R, G, B per entry at full 8 bits, with nothing halved.
    const uint8_t i = levels.index[0][static_cast<size_t>(y * levels.width + x)];
    const uint8_t* c = &levels.palette[3 * static_cast<size_t>(i)];
    return static_cast<uint32_t>(c[0] | c[1] << 8 | c[2] << 16);
}

TEST_F(ImportedTextureTest, FitStretchesCropsOrPadsAnImageOfAnotherShape)
{
    // 96 x 64, 3:2, goes to 128 x 64, 2:1: green with a red band along the
    // top and a blue one along the bottom, 8 rows each.
    const uint32_t red = 30u << 16 | 30u << 8 | 200u;
    const uint32_t green = 30u << 16 | 200u << 8 | 30u;
    const uint32_t blue = 200u << 16 | 30u << 8 | 30u;
    const tools::RgbaImage image = make_image(96, 64, [](int, int y) {
        return y < 8 ? rgba(200, 30, 30) : y >= 56 ? rgba(30, 30, 200) : rgba(30, 200, 30);
    });
    const auto how = [](tools::Fit fit, ImageForm form = ImageForm::Texture) {
        // Dithering is off so flat areas are written in exactly their own colours, which the exact
        // comparisons below need.
        tools::ImageImport h{form, true, tools::Dither::Off};
        h.fit = fit;
        return h;
    };

    // Stretch, the default: the whole image, wider; its bands where they were.
    ASSERT_TRUE(load(image, how(tools::Fit::Stretch)));
    // A default-constructed ImageImport has the fit Stretch.
    EXPECT_EQ(tools::ImageImport{}.fit, tools::Fit::Stretch);
    // Only the stretch changes the image's shape; crop and pad keep it and report the scaled size
    // instead.
    EXPECT_TRUE(imported_.report.shape_changed);
    ASSERT_EQ(imported_.levels.width, 128);
    ASSERT_EQ(imported_.levels.height, 64);
    EXPECT_EQ(written_colour(imported_.levels, 64, 3), red);
    EXPECT_EQ(written_colour(imported_.levels, 64, 32), green);
    EXPECT_EQ(written_colour(imported_.levels, 64, 60), blue);

    // Crop: scaled to 128 x 85 to cover the size, and the middle 64 rows
    // kept, which the bands are not part of.
    ASSERT_TRUE(load(image, how(tools::Fit::Crop)));
    EXPECT_FALSE(imported_.report.shape_changed);
    EXPECT_EQ(imported_.report.scaled_width, 128);
    // To cover 128 x 64, the scale is 128 / 96, and 64 * 128 / 96 = 85.3 rows, kept as 85.
    EXPECT_EQ(imported_.report.scaled_height, 85);
    ASSERT_EQ(imported_.levels.width, 128);
    ASSERT_EQ(imported_.levels.height, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            ASSERT_EQ(written_colour(imported_.levels, x, y), green) << x << "," << y;
        }
    }

    // Pad: as it is (it fits at scale 1), in the middle, 16 black columns on
    // either side.
    ASSERT_TRUE(load(image, how(tools::Fit::Pad)));
    // The pad scale is the smaller of 128 / 96 and 64 / 64, which is 1, so the image keeps its 96
    // x 64. That leaves (128 - 96) / 2 = 16 columns on each side, x < 16 and x >= 112.
    EXPECT_EQ(imported_.report.scaled_width, 96);
    EXPECT_EQ(imported_.report.scaled_height, 64);
    ASSERT_EQ(imported_.levels.width, 128);
    ASSERT_EQ(imported_.levels.height, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            const uint32_t expected = x < 16 || x >= 112 ? 0u : y < 8 ? red : y >= 56 ? blue : green;
            ASSERT_EQ(written_colour(imported_.levels, x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(texture_.flags, 0u) << "a padded texture is opaque";

    // A padded sprite's border is transparent.
    ASSERT_TRUE(load(image, how(tools::Fit::Pad, ImageForm::Sprite)));
    // alpha[0] is level 0's alpha plane, row by row at the fitted width of 128.
    const std::vector<uint8_t>& alpha = imported_.levels.alpha[0];
    // Row 32, column 8 is in the left pad; column 120 is in the right pad; column 64 is inside the
    // image.
    EXPECT_EQ(alpha[32 * 128 + 8], 0);
    EXPECT_EQ(alpha[32 * 128 + 120], 0);
    EXPECT_EQ(alpha[32 * 128 + 64], 255);
    EXPECT_EQ(written_colour(imported_.levels, 64, 3), red);

    // An image whose shape the size keeps is only scaled, whatever the fit.
    ASSERT_TRUE(load(image_fixture::gradient(1024, 512), how(tools::Fit::Crop)));
    EXPECT_EQ(imported_.levels.width, 256);
    EXPECT_EQ(imported_.levels.height, 128);
    EXPECT_EQ(imported_.report.scaled_width, 256);
    EXPECT_EQ(imported_.report.scaled_height, 128);
}

TEST_F(ImportedTextureTest, SeeThroughTexelsTakeTheColourOfWhatShowsNextToThem)
{
    // An orange block on black see-through texels, and one black texel that
    // shows, far off: filtering mixes the texels round the block into its
    // edge, which must not darken.
    const tools::RgbaImage image = make_image(32, 16, [](int x, int y) {
        // The block spans x 16 to 23 and y 4 to 11.
        if (x >= 16 && x < 24 && y >= 4 && y < 12) {
            return rgba(250, 160, 20);
        }
        // (0, 15) is the only opaque pixel outside the block; every other one is fully see-through
        // black.
        return x == 0 && y == 15 ? rgba(0, 0, 0) : rgba(0, 0, 0, 0);
    });
    ASSERT_TRUE(load(image, {ImageForm::Sprite, false, tools::Dither::Auto}));
    // The block's 250, 160, 20 halved, as texel_colour reads it.
    const uint32_t orange = 125u | 80u << 8 | 10u << 16;
    // Points around the block: beside it, above and below it, and the far corner (31, 0). Each is
    // nearer the block than the black texel, and each must show orange, not the black of its own
    // pixel.
    for (const auto& [x, y] : {std::pair{15, 8}, {13, 8}, {24, 4}, {26, 11}, {20, 3}, {20, 14}, {31, 0}}) {
        EXPECT_EQ(texel_colour(texture_, 0, x, y), orange) << x << "," << y;
    }
    // (1, 14) lies beside the shown black texel, so it takes black, not orange.
    EXPECT_EQ(texel_colour(texture_, 0, 1, 14), 0u) << "next to the black texel";
}

TEST_F(ImportedTextureTest, SpritesCarryTheImagesAlphaAndAnOpaqueOneIsWhollyShown)
{
    struct Case {
        const char* why;
        tools::RgbaImage image;
        // Right and bottom are one past the last shown texel: the block x 8 to 23 gives 8 and 24.
        int bounds[4]; // left, right, top, bottom at level 0
    };
    const Case cases[] = {
        {"see-through outside a block, half see-through inside its left part",
         make_image(32, 16,
                    [](int x, int y) {
                        const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
                        // Alpha 128 in the block's first four columns, x 8 to 11, and 255 in the
                        // rest.
                        return inside ? rgba(250, 200, 0, x < 12 ? 128 : 255) : rgba(0, 0, 0, 0);
                    }),
         {8, 24, 4, 12}},
        {"an opaque image is still written with alpha, all of it shown", image_fixture::quarters(16, 16),
         {0, 16, 0, 16}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.image, {ImageForm::Sprite, false, tools::Dither::Auto})) << c.why;
        EXPECT_EQ(texture_.flags & TEXTURE_TRANSPARENT, TEXTURE_TRANSPARENT) << c.why;
        const TexelMap& m = texture_.levels[0];
        ASSERT_EQ(m.flags, TEXTURE_TRANSPARENT) << c.why;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(m.bounds[k], c.bounds[k]) << c.why << " bound " << k;
        }
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width; ++x) {
                const size_t i = static_cast<size_t>(y * m.width + x);
                // The second byte of each texel pair must equal the source alpha exactly,
                // including the 128s.
                ASSERT_EQ(m.texels[2 * i + 1], c.image.rgba[4 * i + 3]) << c.why << " alpha at " << x << "," << y;
                // Colours are compared only where something shows; see-through texels take their
                // neighbours' colour, as the previous test expects.
                if (c.image.rgba[4 * i + 3] != 0) {
                    ASSERT_EQ(texel_colour(texture_, 0, x, y), halved(c.image, x, y)) << c.why << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ImportedTextureTest, AFileOfEachFormatBecomesATexture)
{
    for (const image_fixture::Format f : {image_fixture::Format::Png, image_fixture::Format::Jpeg,
                                          image_fixture::Format::Tga, image_fixture::Format::Bmp}) {
        // quarters(32, 32) is written once in each of the four formats, all under the same stem
        // "image".
        const std::string path = image_fixture::write_image(tree_, "image", f, image_fixture::quarters(32, 32));
        tools::ImportedTexture out;
        std::string error;
        // This overload takes a path, so the file's own reader is part of what is tested.
        ASSERT_TRUE(tools::import_texture(path, {ImageForm::Texture, false, tools::Dither::Auto}, out, error))
            << path << ": " << error;
        write("f.cmt", tools::cmt_bytes(out.levels));
        EXPECT_EQ(load_cmt(texture_, "f.cmt"), 1) << path;
        texture_clear(texture_);
    }
    tools::ImportedTexture out;
    std::string error;
    // The file has a .png name but text contents; the expected message names none of the four
    // forms, so the name does not decide the form.
    tree_.write("bad.png", std::string("no image at all"));
    EXPECT_FALSE(tools::import_texture(tree_.path("bad.png"), {}, out, error));
    EXPECT_EQ(error, "is no image that can be read: it is none of PNG, JPEG, TGA and BMP");
}

using ImportedPictureTest = ReaderTest;

TEST_F(ImportedPictureTest, PicturesAndIconsReadBackWithTheirColoursAndAlpha)
{
    struct Case {
        const char* why;
        ImageForm form;
        tools::RgbaImage image;
    };
    const Case cases[] = {
        {"a picture of any size", ImageForm::Picture, image_fixture::quarters(37, 23)},
        {"an icon with an alpha byte a pixel", ImageForm::Icon,
         make_image(20, 12, [](int x, int y) { return rgba(x * 12, y * 20, 99, (x * 13 + y) & 0xFF); })},
    };
    int n = 0;
    for (const Case& c : cases) {
        tools::ImportedPicture out;
        std::string error;
        ASSERT_TRUE(tools::import_picture(c.image, {c.form, false, tools::Dither::Off}, out, error)) << c.why;
        // Each case is written under its own name, p0 then p1.
        const std::string name = "p" + std::to_string(n++);
        ASSERT_TRUE(tools::write_picture(base(), "size01", name.c_str(), out.picture));
        const int icon = c.form == ImageForm::Icon ? 1 : 0;
        ASSERT_EQ(load_picture(name, icon != 0), 1) << c.why;
        ASSERT_EQ(image_.width, c.image.width) << c.why;
        ASSERT_EQ(image_.height, c.image.height) << c.why;
        // Only icons are read with ICON_HAS_ALPHA; pictures have no flags.
        EXPECT_EQ(image_.flags, icon != 0 ? ICON_HAS_ALPHA : 0u) << c.why;
        // An icon's bitmap, like a transparent texture level, holds an index byte and then an
        // alpha byte per pixel.
        const int bytes = icon != 0 ? 2 : 1;
        for (int i = 0; i < c.image.width * c.image.height; ++i) {
            const uint8_t* src = &c.image.rgba[4 * static_cast<size_t>(i)];
            // The mask keeps the low three bytes, the entry's colour.
            const uint32_t entry = image_.palette[image_.bitmap[bytes * i]] & 0xFFFFFF;
            // An icon's palette is read halved, a picture's as it is.
            const uint32_t want = icon != 0 ? static_cast<uint32_t>(src[0] >> 1 | (src[1] >> 1) << 8 | (src[2] >> 1) << 16)
                                            : static_cast<uint32_t>(src[0] | src[1] << 8 | src[2] << 16);
            // Colour is not checked where alpha is 0; alpha is checked for every icon pixel.
            if (src[3] != 0) {
                ASSERT_EQ(entry, want) << c.why << " pixel " << i;
            }
            if (icon != 0) {
                ASSERT_EQ(image_.bitmap[2 * i + 1], src[3]) << c.why << " alpha of pixel " << i;
            }
        }
    }
}

} // namespace
