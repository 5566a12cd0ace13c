// BMP (but run-length coded ones) and TGA through a copy of stb_image of
// this file alone that knows only those two forms, so that a file is never
// taken for a form other than the one its signature named, nor refused with
// the reason of another form's probe.
#include "tools/import/image_decode.h"

#include <algorithm>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace tools::decode {

namespace {

// The file's bytes as stb_image reads them, noting when the decoder asked for
// bytes past the end: its decoders fill a short file's missing rows with
// black rather than fail. stb_image reads through one buffer of its own,
// filled by whole-buffer reads that may come back short at the end of the
// file; a short read into any other place, or a read with nothing left,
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

// stb_image's reasons for these two forms in words; any other is not shown.
std::string stb_words(const char* reason)
{
    struct Words {
        const char* reason;
        const char* words;
    };
    static const Words WORDS[] = {
        {"unknown BMP", "its header is of no BMP version known"},
        {"bad BMP", "its header is damaged"},
        {"BMP JPEG/PNG", "its pixels are coded in a way not read here (JPEG, PNG or an unknown compression)"},
        {"bad offset", "its pixels are said to start where the file has none"},
        {"too large", "its header gives an impossible size"},
        {"outofmem", "there was no memory to read it"},
        {"invalid", "its header gives an impossible palette length"},
        {"bad bpp", "its header gives an impossible number of bits a pixel"},
        {"bad masks", "its colour masks are damaged"},
        {"bad format", "its header gives a pixel layout that does not exist"},
        {"bad palette", "its palette is damaged"},
    };
    for (const Words& w : WORDS) {
        if (reason != nullptr && std::strcmp(reason, w.reason) == 0) {
            return w.words;
        }
    }
    return "its header or its pixels are damaged";
}

} // namespace

bool stb(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed, bool& recognised)
{
    image = RgbaImage{};
    recognised = false;
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi__g_failure_reason = nullptr;
    Source probe{bytes};
    if (stbi_info_from_callbacks(&SOURCE_CALLBACKS, &probe, &width, &height, &channels) == 0) {
        failed = {probe.overrun ? std::string(ENDS_EARLY) : stb_words(stbi_failure_reason())};
        return false;
    }
    recognised = true;
    // stb_image takes a BMP of no rows as an image of no pixels.
    if (width <= 0 || height <= 0) {
        failed = {"its header gives a size of " + std::to_string(width) + " x " + std::to_string(height)};
        return false;
    }
    if (too_large_size(width, height)) {
        failed = too_large(width, height);
        return false;
    }
    const bool bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    if (!(bmp ? bmp_data_holds(bytes, failed) : tga_data_holds(bytes, failed))) {
        return false;
    }
    stbi__g_failure_reason = nullptr;
    Source source{bytes};
    stbi_uc* const pixels = stbi_load_from_callbacks(&SOURCE_CALLBACKS, &source, &width, &height, &channels, 4);
    if (pixels == nullptr || source.overrun) {
        failed = {source.overrun ? std::string(ENDS_EARLY) : stb_words(stbi_failure_reason())};
        stbi_image_free(pixels);
        return false;
    }
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(pixels);
    return true;
}

} // namespace tools::decode
