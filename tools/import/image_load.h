#pragma once
// Image files read through stb_image (PNG, JPEG, TGA, BMP and the other
// forms it knows) into 8-bit RGBA, and resized through stb_image_resize.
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

// False, with the reason in `error` ("is no image that can be read (bad png
// sig)"), when the file is missing, is no image, is damaged or is too large
// to import; the image is then left empty.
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
