// Image files of each form read whole, alpha noticed; files that are no
// image, images of forms not read, and damaged ones refused with a reason in
// words that names the file's own form and holds no byte of the file.
#include "image_bytes.h"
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

// The reason holds nothing but printable ASCII.
bool plain(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return false;
        }
    }
    return true;
}

struct Refusal {
    std::string why;
    std::vector<uint8_t> bytes;
    std::string reason; // the whole reason, or its beginning when it ends in "..."
};

void expect_refused(const Refusal& c)
{
    tools::RgbaImage image;
    std::string error;
    EXPECT_FALSE(tools::load_image(c.bytes, image, error)) << c.why;
    const bool prefix = c.reason.size() > 3 && c.reason.compare(c.reason.size() - 3, 3, "...") == 0;
    if (prefix) {
        EXPECT_EQ(error.rfind(c.reason.substr(0, c.reason.size() - 3), 0), 0u) << c.why << ": " << error;
    } else {
        EXPECT_EQ(error, c.reason) << c.why;
    }
    EXPECT_TRUE(plain(error)) << c.why << ": " << error;
    EXPECT_TRUE(image.rgba.empty()) << c.why;
}

TEST(ImageLoad, NoImageAndDamagedFilesAreRefusedWithAReason)
{
    TempTree tree;
    const tools::RgbaImage source = image_fixture::gradient(32, 32);
    std::vector<Refusal> cases = {
        {"an empty file", {}, "is no image that can be read: the file is empty"},
        {"a text file", {'t', 'e', 'x', 't', ' ', 'f', 'i', 'l', 'e', '\n'},
         "is no image that can be read: it is none of PNG, JPEG, TGA and BMP"},
    };
    // Each form cut short at a few places: the reason names the form the
    // file is, never another's probe ("bad png sig" for a JPEG), and TGA and
    // BMP decoders would give the missing rows black if the end of the file
    // went unnoticed.
    const std::pair<Format, const char*> forms[] = {
        {Format::Png, "PNG"}, {Format::Jpeg, "JPEG"}, {Format::Tga, "TGA"}, {Format::Bmp, "BMP"}};
    for (const auto& [f, name] : forms) {
        const std::vector<uint8_t> whole = file_bytes(image_fixture::write_image(tree, "whole", f, source));
        ASSERT_GT(whole.size(), 64u);
        for (const size_t keep : {whole.size() / 10, whole.size() / 2, whole.size() - 1}) {
            cases.push_back({std::string(name) + " cut to " + std::to_string(keep) + " of " +
                                 std::to_string(whole.size()) + " bytes",
                             std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)),
                             std::string("is a damaged ") + name + " image: the file ends before the image does"});
        }
    }
    std::vector<uint8_t> png = file_bytes(image_fixture::write_image(tree, "png", Format::Png, source));
    png[1] ^= 0xFF;
    cases.push_back({"a PNG whose signature is broken", png,
                     "is a damaged PNG image: its signature (the bytes it begins with) is wrong"});
    for (const Refusal& c : cases) {
        expect_refused(c);
    }
    tools::RgbaImage image;
    std::string error;
    EXPECT_FALSE(tools::load_image(tree.path("missing.png"), image, error));
    EXPECT_EQ(error, "can't be opened: No such file or directory");
}

TEST(ImageLoad, PngIsCheckedByItsChecksums)
{
    const tools::RgbaImage source = image_fixture::gradient(24, 20);
    for (const bool interlaced : {false, true}) {
        const std::string kind = interlaced ? "an interlaced PNG" : "a PNG";
        const image_bytes::Bytes whole = image_bytes::png_bytes(source, interlaced);
        tools::RgbaImage image;
        std::string error;
        ASSERT_TRUE(tools::load_image(whole, image, error)) << kind << ": " << error;
        EXPECT_EQ(image.rgba, source.rgba) << kind;

        // One byte of a pixel changed: the IDAT chunk's CRC no longer
        // matches (stb_image showed the changed pixel).
        const size_t idat = image_bytes::chunk_data(whole, "IDAT");
        ASSERT_NE(idat, 0u);
        image_bytes::Bytes crc = whole;
        crc[idat + image_bytes::FIRST_PIXEL_IN_IDAT + 1] ^= 0x40;
        expect_refused({kind + " with a byte of IDAT changed", crc,
                        "is a damaged PNG image: the checksum (CRC) of its IDAT chunk does not match the chunk's "
                        "bytes"});

        // The same with the CRC made right again: the checksum of the
        // compressed data (Adler-32) still tells.
        image_bytes::Bytes adler = crc;
        image_bytes::fix_crc(adler, idat);
        expect_refused({kind + " with a byte of its pixel data changed and the CRC made to match", adler,
                        "is a damaged PNG image: the checksum (Adler-32) of its compressed pixel data does not "
                        "match the data"});

        // A chunk not read (text) whose CRC is wrong is damage all the same.
        image_bytes::Bytes text(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(idat - 8));
        image_bytes::add_chunk(text, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
        text.insert(text.end(), whole.begin() + static_cast<std::ptrdiff_t>(idat - 8), whole.end());
        ASSERT_TRUE(tools::load_image(text, image, error)) << kind << " with a sound tEXt chunk: " << error;
        text[idat + 4] ^= 1;
        expect_refused({kind + " with a damaged tEXt chunk", text,
                        "is a damaged PNG image: the checksum (CRC) of its tEXt chunk does not match the chunk's "
                        "bytes"});
    }
}

TEST(ImageLoad, JpegIsCheckedForTheTablesItsFrameNames)
{
    TempTree tree;
    const std::vector<uint8_t> whole =
        file_bytes(image_fixture::write_image(tree, "j", Format::Jpeg, image_fixture::quarters(32, 32)));
    // stb_image_write stores the two tables in one DQT segment: 0 for
    // brightness, 1 for colour, each a byte of precision and number and 64
    // values; the frame (SOF0) names table 0 for its first component and 1
    // for the other two.
    const size_t dqt = image_bytes::jpeg_marker(whole, 0xDB);
    const size_t sof = image_bytes::jpeg_marker(whole, 0xC0);
    ASSERT_NE(dqt, 0u);
    ASSERT_NE(sof, 0u);
    ASSERT_EQ(whole[dqt + 4], 0x00);
    ASSERT_EQ(whole[dqt + 4 + 65], 0x01);
    ASSERT_EQ(whole[sof + 9], 3) << "three components";
    ASSERT_EQ(whole[sof + 10 + 3 + 2], 1) << "the second component's table";

    // The second table's number changed from 1 to 2 (stb_image decoded the
    // colour with a table never read: noise).
    std::vector<uint8_t> table_number = whole;
    table_number[dqt + 4 + 65] = 0x02;
    expect_refused({"a JPEG whose colour table is numbered 2", table_number,
                    "is a damaged JPEG image: a colour component names a quantisation table (1) that the file does "
                    "not define"});
    // The frame names table 3 for its second component.
    std::vector<uint8_t> selector = whole;
    selector[sof + 10 + 3 + 2] = 3;
    expect_refused({"a JPEG whose frame names table 3", selector,
                    "is a damaged JPEG image: a colour component names a quantisation table (3) that the file does "
                    "not define"});
}

TEST(ImageLoad, RunLengthCodedBmpIsRead)
{
    // RLE8 as ImageMagick writes an 8-bit BMP3: runs, stretches of
    // different indices as they are, the end of each row marked.
    const int width = 13;
    const int height = 5;
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 7; ++i) {
        palette.push_back(i * 0x240000u + (6 - i) * 0x2A00u + 0x11u * i);
    }
    std::vector<uint8_t> index;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            index.push_back(static_cast<uint8_t>(x < 5 ? y % 7 : (x * 3 + y) % 7));
        }
    }
    const auto expected_pixels = [&](const std::vector<uint8_t>& idx, int w, int h) {
        return image_fixture::make_image(w, h, [&](int x, int y) {
            const uint32_t c = palette[idx[static_cast<size_t>(y) * w + x]];
            return image_fixture::rgba(static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 255),
                                       static_cast<int>(c & 255));
        });
    };
    const image_bytes::Bytes rle8 =
        image_bytes::bmp_rle_bytes(width, height, 8, palette, image_bytes::rle8_rows(index, width, height));
    tools::RgbaImage image;
    std::string error;
    ASSERT_TRUE(tools::load_image(rle8, image, error)) << error;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    EXPECT_EQ(image.rgba, expected_pixels(index, width, height).rgba);
    EXPECT_FALSE(image.has_alpha);
    // ImageMagick codes each row to its stored width, 16 here, the last three
    // pixels past the image's edge.
    ASSERT_TRUE(tools::load_image(image_bytes::bmp_rle_bytes(width, height, 8, palette,
                                                             image_bytes::rle8_rows(index, width, height, true)),
                                  image, error))
        << error;
    EXPECT_EQ(image.rgba, expected_pixels(index, width, height).rgba);

    // RLE4, 6 x 3, stored bottom row first: a run of two alternating
    // indices, indices as they are, and a jump over pixels that keep the
    // palette's first colour.
    const image_bytes::Bytes rle4_coded = {
        6, 0x12,          // bottom row: 1 2 1 2 1 2
        0, 0,             // end of row
        0, 3, 0x34, 0x50, // middle row: 3 4 5 (two bytes, even already)
        0, 2, 2, 1,       // a jump 2 right and 1 up, from the middle row's fourth pixel to the top row's sixth
        1, 0x60,          // 6
        0, 1,             // end of bitmap
    };
    const std::vector<uint8_t> rle4_index = {0, 0, 0, 0, 0, 6, //
                                             3, 4, 5, 0, 0, 0, //
                                             1, 2, 1, 2, 1, 2};
    ASSERT_TRUE(tools::load_image(image_bytes::bmp_rle_bytes(6, 3, 4, palette, rle4_coded), image, error)) << error;
    EXPECT_EQ(image.rgba, expected_pixels(rle4_index, 6, 3).rgba);

    // Damaged: a run past its row's stored width, an index the palette
    // lacks, the file cut short, a jump past the edge.
    image_bytes::Bytes coded = image_bytes::rle8_rows(index, width, height);
    ASSERT_EQ(coded[0], 5) << "the bottom row begins with a run of five";
    image_bytes::Bytes long_run = coded;
    long_run[0] = 17;
    image_bytes::Bytes no_colour = coded;
    no_colour[1] = 9;
    const image_bytes::Bytes bmp = image_bytes::bmp_rle_bytes(width, height, 8, palette, coded);
    const Refusal damaged[] = {
        {"an RLE8 run past its row's end", image_bytes::bmp_rle_bytes(width, height, 8, palette, long_run),
         "is a damaged BMP image: a run goes past the end of its row"},
        {"an RLE8 index the palette lacks", image_bytes::bmp_rle_bytes(width, height, 8, palette, no_colour),
         "is a damaged BMP image: a pixel names colour 9 of a palette of 7"},
        {"RLE8 cut short", image_bytes::Bytes(bmp.begin(), bmp.end() - 6),
         "is a damaged BMP image: the file ends before the image does"},
        {"RLE4 jumping past the edge", image_bytes::bmp_rle_bytes(6, 3, 4, palette, {0, 2, 0, 4, 0, 1}),
         "is a damaged BMP image: a jump goes past the image's edge"},
    };
    for (const Refusal& c : damaged) {
        expect_refused(c);
    }
}

TEST(ImageLoad, FormsOtherThanTheFourAreRefusedByName)
{
    // stb_image read each of these, though the guide names four forms.
    const Refusal cases[] = {
        {"a GIF", image_bytes::gif_bytes(),
         "is a GIF image, a form not read here (PNG, JPEG, TGA and BMP are): save it as PNG"},
        {"a PSD", image_bytes::psd_bytes(),
         "is a Photoshop (PSD) image, a form not read here (PNG, JPEG, TGA and BMP are): save it as PNG"},
        {"a PPM", image_bytes::ppm_bytes(),
         "is a Netpbm (PPM, PGM or PBM) image, a form not read here (PNG, JPEG, TGA and BMP are): save it as PNG"},
    };
    for (const Refusal& c : cases) {
        expect_refused(c);
    }
}

TEST(ImageLoad, NoReasonCarriesBytesOfTheFile)
{
    // A PNG whose pixel chunk's name has a control byte, an escape and a
    // byte above ASCII in it, its CRC made to match.
    image_bytes::Bytes png = image_bytes::png_bytes(image_fixture::quarters(8, 8), false);
    const size_t idat = image_bytes::chunk_data(png, "IDAT");
    png[idat - 4] = 0x01;
    png[idat - 3] = 0x1B;
    png[idat - 2] = 0xE9;
    image_bytes::fix_crc(png, idat);
    expect_refused({"a PNG chunk named in raw bytes", png, "is a damaged PNG image: ..."});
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
