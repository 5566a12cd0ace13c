#pragma once
// Image files of four forms read into 8-bit RGBA: PNG through libpng, JPEG
// through libjpeg-turbo, each with every check it has (checksums, tables
// named but never defined, data cut short) and its warnings about corrupt
// data taken as errors; TGA and BMP through stb_image, and run-length coded
// BMP by a reader of its own. The form is the one the file's signature names
// (TGA, which has none, is tried last), and other forms of image (GIF, PSD,
// PPM, TIFF, WebP ...) are refused by name. Images are resized through
// stb_image_resize.
#include "tools/support/input_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// 8 bits a channel, four channels a pixel (red, green, blue, alpha), rows top
// to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool has_alpha = false; // a pixel has alpha below 255
};

// The largest image file read: 64 M pixels (the most an image may have) of
// 16-bit RGBA, stored.
constexpr uint64_t IMAGE_FILE_MAX_BYTES = 512 * MB;
extern const InputKind IMAGE_FILE;

// False, with the reason in words in `error`, when the file is missing or is
// no file that can be read ("is a folder, not an image file"), is no
// image ("is no image that can be read: it is none of PNG, JPEG, TGA and
// BMP"), is an image of another form ("is a GIF image, a form not read here
// ..."), is damaged ("is a damaged JPEG image: the file ends before the image
// does") or is too large to import; the image is then left empty. No reason
// holds a byte of the file that is no printable ASCII.
bool load_image(const std::string& path, RgbaImage& image, std::string& error);
bool load_image(const std::vector<uint8_t>& bytes, RgbaImage& image, std::string& error);

// Whether the image's edges meet their opposite edges when it is resampled:
// textures repeat across a surface, sprites, skins and pictures do not.
enum class ImageEdges { Clamp, Wrap };

// The image at another size, filtered in sRGB with alpha weighting colour, so
// that transparent pixels lend no colour to their neighbours; false when
// memory ran short.
bool resize_image(const RgbaImage& image, int width, int height, ImageEdges edges, RgbaImage& out);

} // namespace tools
