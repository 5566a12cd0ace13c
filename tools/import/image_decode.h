#pragma once
// The decoders behind load_image, one a form, each given a file whose form
// its signature already decided: PNG through libpng, JPEG through
// libjpeg-turbo, run-length coded BMP by the code here, other BMP and TGA
// through a copy of stb_image that knows only those two. Each is false, with
// what is wrong in words ("the checksum (CRC) of its IDAT chunk does not
// match the chunk's bytes"), when the file is damaged or the image too large,
// and leaves the image empty.
#include "tools/import/image_load.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools::decode {

// Larger images are refused before they are decoded or anything is
// allocated for them: 64 M pixels take 256 MB, and no side passes 32768.
constexpr long long MAX_PIXELS = 64LL * 1024 * 1024;
constexpr long long MAX_SIDE = 32768;

// Whether an image of that size is refused as too large.
bool too_large_size(long long width, long long height);

struct Failure {
    std::string what;       // what is wrong, in words
    bool too_large = false; // the file is sound but the image too large; `what` gives its size
};

// The failure of an image of that size, too large to import.
Failure too_large(long long width, long long height);

// Little-endian numbers of BMP and TGA headers; `at` + 2 or 4 lies inside.
inline uint32_t u16(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | static_cast<uint32_t>(b[at + 1]) << 8;
}
inline uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// What the decoders say when the file ends early.
constexpr const char* ENDS_EARLY = "the file ends before the image does";

bool png(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed);
bool jpeg(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed);

// Whether a BMP's header names run-length coding (RLE8 or RLE4), which
// bmp_rle reads and stb_image does not.
bool bmp_is_rle(const std::vector<uint8_t>& bytes);
bool bmp_rle(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed);

// Whether the bytes after a BMP's or TGA's header can hold the pixels it
// declares, checked before they are decoded, so that a small file that
// declares a large image costs no memory: false with what is wrong (the data
// ends before the image does, a run-length coded TGA's packets cover fewer
// pixels, the pixels are said to start inside the header).
bool bmp_data_holds(const std::vector<uint8_t>& bytes, Failure& failed);
bool tga_data_holds(const std::vector<uint8_t>& bytes, Failure& failed);

// BMP and TGA. False also when the bytes are no image of either form: then
// `recognised` is false (a file of no form known is tried as a TGA last, as
// TGA has no signature).
bool stb(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed, bool& recognised);

} // namespace tools::decode
