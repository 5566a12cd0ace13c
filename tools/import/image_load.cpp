#include "tools/import/image_load.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <cstring>
#include <limits>

namespace tools {

namespace {

// Larger images are refused before they are decoded: 64 M pixels take 256 MB.
constexpr long long MAX_PIXELS = 64LL * 1024 * 1024;

bool any_transparent(const std::vector<uint8_t>& rgba)
{
    for (size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) {
            return true;
        }
    }
    return false;
}

bool too_large(int width, int height, std::string& error)
{
    if (static_cast<long long>(width) * height <= MAX_PIXELS) {
        return false;
    }
    error = "is " + std::to_string(width) + " x " + std::to_string(height) + ", too large to import";
    return true;
}

bool take_pixels(stbi_uc* pixels, int width, int height, RgbaImage& image, std::string& error)
{
    image = RgbaImage{};
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        error = std::string("is no image that can be read (") + (reason != nullptr ? reason : "unreadable") + ")";
        return false;
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels, pixels + bytes);
    stbi_image_free(pixels);
    image.has_alpha = any_transparent(image.rgba);
    return true;
}

} // namespace

bool load_image(const std::string& path, RgbaImage& image, std::string& error)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info(path.c_str(), &width, &height, &channels) != 0 && too_large(width, height, error)) {
        image = RgbaImage{};
        return false;
    }
    stbi_uc* const pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    return take_pixels(pixels, width, height, image, error);
}

bool load_image(const std::vector<uint8_t>& bytes, RgbaImage& image, std::string& error)
{
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        image = RgbaImage{};
        error = "too large";
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    const int size = static_cast<int>(bytes.size());
    if (stbi_info_from_memory(bytes.data(), size, &width, &height, &channels) != 0 &&
        too_large(width, height, error)) {
        image = RgbaImage{};
        return false;
    }
    stbi_uc* const pixels =
        stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 4);
    return take_pixels(pixels, width, height, image, error);
}

bool resize_image(const RgbaImage& image, int width, int height, ImageEdges edges, RgbaImage& out)
{
    if (width == image.width && height == image.height) {
        out = image;
        return true;
    }
    out = RgbaImage{};
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (stbir_resize_uint8_srgb_edgemode(image.rgba.data(), image.width, image.height, 0, out.rgba.data(), width,
                                         height, 0, 4, 3, 0,
                                         edges == ImageEdges::Wrap ? STBIR_EDGE_WRAP : STBIR_EDGE_CLAMP) == 0) {
        out = RgbaImage{};
        return false;
    }
    out.has_alpha = any_transparent(out.rgba);
    return true;
}

} // namespace tools
