// Run-length coded BMP (RLE8 and RLE4), which ImageMagick writes for an
// 8-bit BMP3 by default and stb_image does not read. The coded rows are read
// strictly: a run past the end of its row's stored width (rows are stored
// padded to four bytes, and ImageMagick codes the padding too), a jump past
// the image's edge, a colour the palette lacks or data that ends before the
// end-of-bitmap mark is damage. Pixels that the runs skip take the palette's
// first colour; an image above a megapixel whose runs give fewer than a
// quarter of its pixels is damage too, found before it is allocated.
#include "tools/import/image_decode.h"

#include <algorithm>

namespace tools::decode {

namespace {

constexpr size_t FILE_HEADER = 14;
constexpr uint32_t RLE8 = 1;
constexpr uint32_t RLE4 = 2;
// Runs may skip pixels (jumps, rows ended early), but an image above a
// megapixel must have a quarter of its pixels given by its runs.
constexpr size_t SMALL_IMAGE = size_t{1} << 20;
constexpr size_t MOST_SKIPPED = 4;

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

// Where a file's runs are and what they code.
struct Runs {
    const std::vector<uint8_t>& bytes;
    size_t offset; // the first run
    size_t end;    // past the last byte they may take
    size_t width;
    size_t height;
    int bits;
    uint32_t colours;
};

// Reads the runs, putting each pixel's index in `index` (rows bottom to top,
// as stored) unless it is null; `given` counts the pixels of the image they
// give. False with what is wrong.
bool walk_runs(const Runs& r, uint8_t* index, size_t& given, Failure& failed)
{
    const std::vector<uint8_t>& b = r.bytes;
    const size_t w = r.width;
    const size_t h = r.height;
    const int bits = r.bits;
    const uint32_t colours = r.colours;
    const size_t end = r.end;
    // The pixels of a row as stored uncoded, padded to four bytes.
    const size_t stored = bits == 8 ? (w + 3) / 4 * 4 : (w + 7) / 8 * 8;
    given = 0;
    size_t x = 0;
    size_t y = 0;
    size_t at = r.offset;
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
                given += 1;
                if (index != nullptr) {
                    index[y * w + x + i] = p;
                }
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
    return true;
}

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
    if (too_large_size(width, height)) {
        failed = too_large(width, height);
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

    const Runs runs{b, offset, end, static_cast<size_t>(width), static_cast<size_t>(height), bits, colours};
    const size_t w = runs.width;
    const size_t h = runs.height;
    // The runs are read once before the image is allocated: a small file
    // whose runs give few of the pixels it declares (the rest left to the
    // palette's first colour) is refused as damaged, not unpacked.
    size_t given = 0;
    if (!walk_runs(runs, nullptr, given, failed)) {
        return false;
    }
    if (w * h > SMALL_IMAGE && w * h / MOST_SKIPPED > given) {
        failed = {"its runs give " + std::to_string(given) + " of its " + std::to_string(w) + " x " +
                  std::to_string(h) + " pixels, too few to be a sound image"};
        return false;
    }
    std::vector<uint8_t> index(w * h, 0);
    walk_runs(runs, index.data(), given, failed);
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
