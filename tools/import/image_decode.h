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

// Larger images are refused before they are decoded: 64 M pixels take 256 MB.
constexpr long long MAX_PIXELS = 64LL * 1024 * 1024;

struct Failure {
    std::string what;       // what is wrong, in words
    bool too_large = false; // the file is sound but the image too large; `what` gives its size
};

// The failure of an image of that size, too large to import.
Failure too_large(int width, int height);

// What the decoders say when the file ends early.
constexpr const char* ENDS_EARLY = "the file ends before the image does";

bool png(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed);
bool jpeg(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed);

// Whether a BMP's header names run-length coding (RLE8 or RLE4), which
// bmp_rle reads and stb_image does not.
bool bmp_is_rle(const std::vector<uint8_t>& bytes);
bool bmp_rle(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed);

// BMP and TGA. False also when the bytes are no image of either form: then
// `recognised` is false (a file of no form known is tried as a TGA last, as
// TGA has no signature).
bool stb(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed, bool& recognised);

} // namespace tools::decode
