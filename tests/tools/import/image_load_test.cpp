// Image files through stb_image: each format read whole, alpha noticed, and
// files that are no image, or damaged ones, refused with a reason.
#include "image_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using image_fixture::Format;

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageLoad, EachFormatReadsBackItsPixels)
{
    struct Case {
        const char* why;
        Format format;
        bool alpha;  // whether the format keeps the written alpha
        int largest; // the largest channel difference the format's coding allows
    };
    const Case cases[] = {
        {"PNG is lossless and keeps alpha", Format::Png, true, 0},
        {"TGA is lossless and keeps alpha", Format::Tga, true, 0},
        {"BMP is lossless", Format::Bmp, true, 0},
        {"JPEG is lossy and has no alpha", Format::Jpeg, false, 24},
    };
    const tools::RgbaImage source = image_fixture::make_image(24, 20, [](int x, int y) {
        return image_fixture::rgba(x * 10, y * 12, 90, x < 4 ? 128 : 255);
    });
    for (const Case& c : cases) {
        TempTree tree;
        const std::string path = image_fixture::write_image(tree, "image", c.format, source);
        ASSERT_FALSE(path.empty()) << c.why;
        tools::RgbaImage image;
        std::string error;
        ASSERT_TRUE(tools::load_image(path, image, error)) << c.why << ": " << error;
        ASSERT_EQ(image.width, 24) << c.why;
        ASSERT_EQ(image.height, 20) << c.why;
        EXPECT_EQ(image.has_alpha, c.alpha) << c.why;
        tools::RgbaImage expected = source;
        if (!c.alpha) {
            for (size_t i = 3; i < expected.rgba.size(); i += 4) {
                expected.rgba[i] = 255;
            }
        }
        EXPECT_LE(image_fixture::largest_difference(image, expected), c.largest) << c.why;
    }
}

TEST(ImageLoad, NoImageAndDamagedFilesAreRefusedWithAReason)
{
    TempTree tree;
    const tools::RgbaImage source = image_fixture::gradient(32, 32);
    struct Case {
        std::string why;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"an empty file", {}},
        {"a text file", {'t', 'e', 'x', 't', ' ', 'f', 'i', 'l', 'e', '\n'}},
    };
    // Each format cut short at a few places: TGA and BMP decoders would give
    // the missing rows black if the end of the file went unnoticed.
    for (const Format f : {Format::Png, Format::Jpeg, Format::Tga, Format::Bmp}) {
        const std::vector<uint8_t> whole =
            file_bytes(image_fixture::write_image(tree, "whole", f, source));
        ASSERT_GT(whole.size(), 64u);
        for (const size_t keep : {whole.size() / 10, whole.size() / 2, whole.size() - 1}) {
            cases.push_back({std::string(image_fixture::extension(f)) + " cut to " + std::to_string(keep) + " of " +
                                 std::to_string(whole.size()) + " bytes",
                             std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep))});
        }
    }
    std::vector<uint8_t> png = file_bytes(image_fixture::write_image(tree, "png", Format::Png, source));
    png[1] ^= 0xFF;
    cases.push_back({"a PNG whose signature is broken", png});
    for (const Case& c : cases) {
        tools::RgbaImage image;
        std::string error;
        EXPECT_FALSE(tools::load_image(c.bytes, image, error)) << c.why;
        EXPECT_EQ(error.rfind("is no image that can be read (", 0), 0u) << c.why << ": " << error;
        EXPECT_TRUE(image.rgba.empty()) << c.why;
    }
    tools::RgbaImage image;
    std::string error;
    EXPECT_FALSE(tools::load_image(tree.path("missing.png"), image, error));
    EXPECT_EQ(error, "can't be opened");
}

TEST(ImageLoad, ResizingKeepsTransparentPixelsFromTintingTheirNeighbours)
{
    // Left half opaque red, right half transparent green: a resized image
    // keeps red wherever anything shows.
    const tools::RgbaImage source = image_fixture::make_image(64, 16, [](int x, int) {
        return x < 32 ? image_fixture::rgba(255, 0, 0) : image_fixture::rgba(0, 255, 0, 0);
    });
    tools::RgbaImage small;
    ASSERT_TRUE(tools::resize_image(source, 16, 4, tools::ImageEdges::Clamp, small));
    ASSERT_EQ(small.rgba.size(), 16u * 4u * 4u);
    EXPECT_TRUE(small.has_alpha);
    for (size_t i = 0; i < small.rgba.size(); i += 4) {
        if (small.rgba[i + 3] > 8) {
            EXPECT_GT(small.rgba[i], 200) << "pixel " << i / 4;
            EXPECT_LT(small.rgba[i + 1], 16) << "pixel " << i / 4;
        }
    }
}

} // namespace
