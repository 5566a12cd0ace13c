// Run-length coded BMP (RLE8 and RLE4), which ImageMagick writes for an
// 8-bit BMP3 by default and stb_image does not read. The coded rows are read
// strictly: a run past the end of its row's stored width (rows are stored
// padded to four bytes, and ImageMagick codes the padding too), a jump past
// the image's edge, a colour the palette lacks or data that ends before the
// end-of-bitmap mark is damage. Pixels that the runs skip take the palette's
// first colour.
#include "tools/import/image_decode.h"

#include <algorithm>

namespace tools::decode {

namespace {

constexpr size_t FILE_HEADER = 14;
constexpr uint32_t RLE8 = 1;
constexpr uint32_t RLE4 = 2;

uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return b[at] | static_cast<uint32_t>(b[at + 1]) << 8; }

uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// The info header's size when it is one of the versions that name a
// compression (Windows 3 and later), else 0.
uint32_t info_size(const std::vector<uint8_t>& b)
{
    if (b.size() < FILE_HEADER + 40 || b[0] != 'B' || b[1] != 'M') {
        return 0;
    }
    const uint32_t size = u32(b, FILE_HEADER);
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124 ? size : 0;
}

std::string count_text(uint32_t n) { return std::to_string(n); }

} // namespace

bool bmp_is_rle(const std::vector<uint8_t>& bytes)
{
    if (info_size(bytes) == 0) {
        return false;
    }
    const uint32_t compression = u32(bytes, FILE_HEADER + 16);
    return compression == RLE8 || compression == RLE4;
}

bool bmp_rle(const std::vector<uint8_t>& b, RgbaImage& image, Failure& failed)
{
    image = RgbaImage{};
    const uint32_t header = info_size(b);
    const uint32_t compression = u32(b, FILE_HEADER + 16);
    const int bits = compression == RLE8 ? 8 : 4;
    const long long width = static_cast<int32_t>(u32(b, FILE_HEADER + 4));
    const long long height = static_cast<int32_t>(u32(b, FILE_HEADER + 8));
    const uint32_t offset = u32(b, 10);
    const uint32_t data_size = u32(b, FILE_HEADER + 20);
    uint32_t colours = u32(b, FILE_HEADER + 32);
    const char* const name = bits == 8 ? "RLE8" : "RLE4";
    if (u16(b, FILE_HEADER + 14) != static_cast<uint32_t>(bits)) {
        failed = {std::string("its header names ") + name + " coding but " + count_text(u16(b, FILE_HEADER + 14)) +
                  " bits a pixel, not " + std::to_string(bits)};
        return false;
    }
    if (width <= 0 || height == 0) {
        failed = {"its header gives a size of " + std::to_string(width) + " x " + std::to_string(height)};
        return false;
    }
    if (height < 0) {
        failed = {"its header says its rows are stored top down, which run-length coding does not allow"};
        return false;
    }
    if (width > 1 << 24 || height > 1 << 24 || width * height > MAX_PIXELS) {
        failed = too_large(static_cast<int>(std::min(width, 1LL << 30)), static_cast<int>(std::min(height, 1LL << 30)));
        return false;
    }
    const uint32_t most = 1u << bits;
    if (colours == 0) {
        colours = most;
    }
    if (colours > most) {
        failed = {"its header gives a palette of " + count_text(colours) + " colours, more than " + name + " can use"};
        return false;
    }
    const size_t palette_at = FILE_HEADER + header;
    const size_t palette_end = palette_at + 4 * static_cast<size_t>(colours);
    if (palette_end > b.size()) {
        failed = {ENDS_EARLY};
        return false;
    }
    if (offset < palette_end) {
        failed = {"its pixels are said to start inside its header or palette"};
        return false;
    }
    if (offset > b.size() || (data_size != 0 && data_size > b.size() - offset)) {
        failed = {ENDS_EARLY};
        return false;
    }
    const size_t end = data_size != 0 ? offset + data_size : b.size();

    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    // The pixels of a row as stored uncoded, padded to four bytes.
    const size_t stored = bits == 8 ? (w + 3) / 4 * 4 : (w + 7) / 8 * 8;
    std::vector<uint8_t> index(w * h, 0); // rows bottom to top, as stored
    size_t x = 0;
    size_t y = 0;
    size_t at = offset;
    // Puts `count` pixels at (x, y), the i-th of index `pixel(i)`.
    const auto put = [&](size_t count, auto pixel) -> bool {
        if (y >= h) {
            failed = {"its runs go on past the image's last row"};
            return false;
        }
        if (count > stored - x) {
            failed = {"a run goes past the end of its row"};
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t p = pixel(i);
            if (p >= colours) {
                failed = {"a pixel names colour " + std::to_string(p) + " of a palette of " + count_text(colours)};
                return false;
            }
            if (x + i < w) {
                index[y * w + x + i] = p;
            }
        }
        x += count;
        return true;
    };
    for (;;) {
        if (end - at < 2) {
            failed = {ENDS_EARLY};
            return false;
        }
        const uint8_t count = b[at];
        const uint8_t code = b[at + 1];
        at += 2;
        if (count > 0) {
            // A run of one index (RLE8) or of two alternating ones (RLE4).
            const bool ok = bits == 8 ? put(count, [&](size_t) { return code; })
                                      : put(count, [&](size_t i) {
                                            return static_cast<uint8_t>(i % 2 == 0 ? code >> 4 : code & 15);
                                        });
            if (!ok) {
                return false;
            }
        } else if (code == 0) { // end of row
            x = 0;
            if (++y > h) {
                failed = {"its runs go on past the image's last row"};
                return false;
            }
        } else if (code == 1) { // end of bitmap
            break;
        } else if (code == 2) { // a jump right and up
            if (end - at < 2) {
                failed = {ENDS_EARLY};
                return false;
            }
            x += b[at];
            y += b[at + 1];
            at += 2;
            if (x > stored || y > h) {
                failed = {"a jump goes past the image's edge"};
                return false;
            }
        } else { // `code` indices as they are, padded to an even count of bytes
            const size_t bytes = bits == 8 ? code : (code + 1u) / 2;
            const size_t padded = bytes + bytes % 2;
            if (end - at < padded) {
                failed = {ENDS_EARLY};
                return false;
            }
            const size_t from = at;
            const bool ok = bits == 8 ? put(code, [&](size_t i) { return b[from + i]; })
                                      : put(code, [&](size_t i) {
                                            const uint8_t two = b[from + i / 2];
                                            return static_cast<uint8_t>(i % 2 == 0 ? two >> 4 : two & 15);
                                        });
            if (!ok) {
                return false;
            }
            at += padded;
        }
    }
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    image.rgba.resize(w * h * 4);
    for (size_t row = 0; row < h; ++row) {
        const uint8_t* in = index.data() + (h - 1 - row) * w;
        uint8_t* out = image.rgba.data() + row * w * 4;
        for (size_t i = 0; i < w; ++i) {
            const uint8_t* entry = b.data() + palette_at + 4 * static_cast<size_t>(in[i]); // blue, green, red, unused
            out[4 * i] = entry[2];
            out[4 * i + 1] = entry[1];
            out[4 * i + 2] = entry[0];
            out[4 * i + 3] = 255;
        }
    }
    return true;
}

} // namespace tools::decode
