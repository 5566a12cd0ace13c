// Small files that declare large images are refused before the image is
// allocated: a size above 64 M pixels or 32768 a side in any form, and data
// that can't hold the pixels declared (a run-length coded file whose runs
// give few of them, a PNG or JPEG too short to unpack into them). Each is
// read in a child process whose memory is held to the test's own and 48 MB
// more: an allocation of the declared image fails there and shows in the
// reason ("there was no memory to read it"), where it once went through.
#include "image_bytes.h"
#include "image_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using image_bytes::Bytes;
using image_fixture::Format;

struct Declared {
    std::string why;
    Bytes bytes;
    std::string reason;
};

Bytes png_declaring(uint32_t width, uint32_t height)
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    image_bytes::put32be(header, width);
    image_bytes::put32be(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, not interlaced
    image_bytes::add_chunk(b, "IHDR", header);
    image_bytes::add_chunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    image_bytes::add_chunk(b, "IEND", {});
    return b;
}

// A Windows 3 BMP header of 24-bit pixels starting at `offset`, and `data` bytes.
Bytes bmp_declaring(int32_t width, int32_t height, uint32_t offset, size_t data)
{
    Bytes b = {'B', 'M'};
    image_bytes::put32le(b, 54 + static_cast<uint32_t>(data));
    image_bytes::put32le(b, 0);
    image_bytes::put32le(b, offset);
    image_bytes::put32le(b, 40);
    image_bytes::put32le(b, static_cast<uint32_t>(width));
    image_bytes::put32le(b, static_cast<uint32_t>(height));
    image_bytes::put16le(b, 1);
    image_bytes::put16le(b, 24);
    for (int i = 0; i < 6; ++i) {
        image_bytes::put32le(b, 0);
    }
    b.resize(b.size() + data, 0x40);
    return b;
}

// A true-colour TGA header (type 2, or 10 run-length coded) of 32-bit pixels, then `data`.
Bytes tga_declaring(uint32_t type, uint32_t width, uint32_t height, const Bytes& data)
{
    Bytes b = {0, 0, static_cast<uint8_t>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    image_bytes::put16le(b, width);
    image_bytes::put16le(b, height);
    b.insert(b.end(), {32, 8});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small JPEG with its frame header's size changed.
Bytes jpeg_declaring(uint32_t width, uint32_t height)
{
    TempTree tree;
    Bytes b = read_bytes(image_fixture::write_image(tree, "small", Format::Jpeg, image_fixture::gradient(16, 16)));
    const size_t frame = image_bytes::jpeg_marker(b, 0xC0);
    EXPECT_NE(frame, 0u);
    b[frame + 5] = static_cast<uint8_t>(height >> 8);
    b[frame + 6] = static_cast<uint8_t>(height);
    b[frame + 7] = static_cast<uint8_t>(width >> 8);
    b[frame + 8] = static_cast<uint8_t>(width);
    return b;
}

// The process's address space now, in bytes.
rlim_t address_space()
{
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Reads each file in a child held to 48 MB more than the test: 0 when each
// was refused with its reason, else the number of the first that was not.
int first_wrong_in_small_memory(const std::vector<Declared>& cases)
{
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{address_space() + 48 * 1024 * 1024, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        for (size_t i = 0; i < cases.size(); ++i) {
            tools::RgbaImage image;
            std::string error;
            if (tools::load_image(cases[i].bytes, image, error) || error != cases[i].reason) {
                _exit(static_cast<int>(i) + 1);
            }
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImageBounds, SmallFilesThatDeclareLargeImagesAreRefusedUnallocated)
{
    const std::vector<uint32_t> palette = {0x000000, 0xFFFFFF};
    std::vector<Declared> cases = {
        {"a PNG side above 32768", png_declaring(32769, 1), "is a PNG image of 32769 x 1, too large to import"},
        {"a PNG above 64 M pixels", png_declaring(8193, 8192), "is a PNG image of 8193 x 8192, too large to import"},
        {"a JPEG side above 32768", jpeg_declaring(40000, 8), "is a JPEG image of 40000 x 8, too large to import"},
        {"a TGA side above 32768", tga_declaring(2, 40000, 1, Bytes(160000, 0)),
         "is a TGA image of 40000 x 1, too large to import"},
        {"a BMP side above 32768", bmp_declaring(40000, 1, 54, 120000),
         "is a BMP image of 40000 x 1, too large to import"},
        {"an RLE8 BMP of 16777216 x 4 pixels in a few bytes",
         image_bytes::bmp_rle_bytes(16777216, 4, 8, palette, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
         "is a BMP image of 16777216 x 4, too large to import"},
        {"a PNG whose pixel data is far too short to unpack into 64 M pixels", png_declaring(8192, 8192),
         "is a damaged PNG image: its pixel data ends before the image does"},
        {"a JPEG far too short for the blocks of 64 M pixels", jpeg_declaring(8192, 8192),
         "is a damaged JPEG image: the file ends before the image does"},
        {"a TGA far too short for its pixels", tga_declaring(2, 8192, 8192, Bytes(100, 0)),
         "is a damaged TGA image: the file ends before the image does"},
        {"a run-length coded TGA whose packets give few of its pixels",
         tga_declaring(10, 8192, 8192, {0xFF, 1, 2, 3, 255}),
         "is a damaged TGA image: the file ends before the image does"},
        {"a BMP far too short for its rows", bmp_declaring(8192, 8192, 54, 100),
         "is a damaged BMP image: the file ends before the image does"},
        {"an RLE8 BMP whose rows all end at once", image_bytes::bmp_rle_bytes(8192, 8192, 8, palette, {0, 1}),
         "is a damaged BMP image: its runs give 0 of its 8192 x 8192 pixels, too few to be a sound image"},
    };
    const int wrong = first_wrong_in_small_memory(cases);
    ASSERT_EQ(wrong, 0) << (wrong > 0 ? cases[static_cast<size_t>(wrong - 1)].why : "the child did not end");
    // And the reason, as the test's own process reads it.
    for (const Declared& c : cases) {
        tools::RgbaImage image;
        std::string error;
        EXPECT_FALSE(tools::load_image(c.bytes, image, error)) << c.why;
        EXPECT_EQ(error, c.reason) << c.why;
    }
}

TEST(ImageBounds, DataThatHoldsTheImageIsStillRead)
{
    const std::vector<uint32_t> palette = {0x102030, 0xFFFFFF};
    struct Sound {
        const char* why;
        Bytes bytes;
        int width;
        int height;
    };
    // Above a megapixel, coded whole: runs of 255 and each row ended.
    const int width = 1100;
    const int height = 1000;
    std::vector<uint8_t> index(static_cast<size_t>(width) * height, 1);
    const Sound cases[] = {
        {"an RLE8 BMP of 1.1 M pixels that its runs give", image_bytes::bmp_rle_bytes(
             width, height, 8, palette, image_bytes::rle8_rows(index, width, height)), width, height},
        {"an RLE8 BMP of a few pixels whose rows all end at once", image_bytes::bmp_rle_bytes(4, 4, 8, palette, {0, 1}),
         4, 4},
        {"a 24-bit BMP whose last row fills the file", bmp_declaring(3, 2, 54, 2 * 12), 3, 2},
        {"a run-length coded TGA of one packet for its 128 pixels", tga_declaring(10, 16, 8, {0xFF, 1, 2, 3, 255}),
         16, 8},
    };
    for (const Sound& c : cases) {
        tools::RgbaImage image;
        std::string error;
        ASSERT_TRUE(tools::load_image(c.bytes, image, error)) << c.why << ": " << error;
        EXPECT_EQ(image.width, c.width) << c.why;
        EXPECT_EQ(image.height, c.height) << c.why;
    }
}

// Its pixels said to start inside its own header: a damaged file, whatever
// the bytes there would give.
TEST(ImageBounds, ABmpWhosePixelsStartInsideItsHeaderIsDamaged)
{
    for (const uint32_t offset : {0u, 14u, 53u}) {
        SCOPED_TRACE(offset);
        tools::RgbaImage image;
        std::string error;
        EXPECT_FALSE(tools::load_image(bmp_declaring(3, 2, offset, 2 * 12), image, error));
        EXPECT_EQ(error, "is a damaged BMP image: its pixels are said to start inside its header");
    }
}

// A header that declares no rows: once an image of no pixels, which the
// import could not use.
TEST(ImageBounds, AnImageOfNoRowsIsDamaged)
{
    tools::RgbaImage image;
    std::string error;
    EXPECT_FALSE(tools::load_image(bmp_declaring(1286, 0, 54, 0), image, error));
    EXPECT_EQ(error, "is a damaged BMP image: its header gives a size of 1286 x 0");
}

} // namespace
