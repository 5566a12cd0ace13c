#include "tools/import/image_load.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace tools {

namespace {

// Larger images are refused before they are decoded: 64 M pixels take 256 MB.
constexpr long long MAX_PIXELS = 64LL * 1024 * 1024;

// The file's bytes as stb_image reads them, noting when the decoder asked for
// bytes past the end: some decoders (TGA, BMP) fill a short file's missing
// rows with black rather than fail. stb_image reads through one buffer of its
// own, filled by whole-buffer reads that may come back short at the end of
// the file; a short read into any other place, or a read with nothing left,
// means the file ended before the image did.
struct Source {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    char* refill_buffer = nullptr; // where the first read went: stb_image's own buffer
    bool overrun = false;
};

int source_read(void* user, char* out, int size)
{
    Source& s = *static_cast<Source*>(user);
    if (s.refill_buffer == nullptr) {
        s.refill_buffer = out;
    }
    const size_t wanted = static_cast<size_t>(std::max(size, 0));
    const size_t given = std::min(wanted, s.bytes.size() - s.at);
    if (given < wanted && (out != s.refill_buffer || given == 0)) {
        s.overrun = true;
    }
    if (given > 0) {
        std::memcpy(out, s.bytes.data() + s.at, given);
        s.at += given;
    }
    return static_cast<int>(given);
}

void source_skip(void* user, int count)
{
    Source& s = *static_cast<Source*>(user);
    const size_t left = s.bytes.size() - s.at;
    if (count > 0 && static_cast<size_t>(count) > left) {
        s.overrun = true;
    }
    s.at += std::min(left, static_cast<size_t>(std::max(count, 0)));
}

int source_eof(void* user)
{
    const Source& s = *static_cast<const Source*>(user);
    return s.at >= s.bytes.size() ? 1 : 0;
}

constexpr stbi_io_callbacks SOURCE_CALLBACKS = {source_read, source_skip, source_eof};

bool any_transparent(const std::vector<uint8_t>& rgba)
{
    for (size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) {
            return true;
        }
    }
    return false;
}

std::string unreadable(const char* reason)
{
    return std::string("is no image that can be read (") + (reason != nullptr && *reason != '\0' ? reason : "damaged") +
           ")";
}

} // namespace

bool load_image(const std::string& path, RgbaImage& image, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        image = RgbaImage{};
        error = "can't be opened";
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        image = RgbaImage{};
        error = "can't be read";
        return false;
    }
    return load_image(bytes, image, error);
}

bool load_image(const std::vector<uint8_t>& bytes, RgbaImage& image, std::string& error)
{
    image = RgbaImage{};
    int width = 0;
    int height = 0;
    int channels = 0;
    Source probe{bytes};
    if (stbi_info_from_callbacks(&SOURCE_CALLBACKS, &probe, &width, &height, &channels) != 0 &&
        static_cast<long long>(width) * height > MAX_PIXELS) {
        error = "is " + std::to_string(width) + " x " + std::to_string(height) + ", too large to import";
        return false;
    }
    Source source{bytes};
    stbi_uc* const pixels = stbi_load_from_callbacks(&SOURCE_CALLBACKS, &source, &width, &height, &channels, 4);
    if (pixels == nullptr) {
        error = unreadable(stbi_failure_reason());
        return false;
    }
    if (source.overrun) {
        stbi_image_free(pixels);
        error = unreadable("the file ends before the image does");
        return false;
    }
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels, pixels + size);
    stbi_image_free(pixels);
    image.has_alpha = any_transparent(image.rgba);
    return true;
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
