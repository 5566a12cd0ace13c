#pragma once
// Image files written byte by byte, for tests that read them back or damage
// them at a known place: PNG with its pixels in uncompressed deflate blocks
// (plain or interlaced), run-length coded BMP (RLE8, RLE4), the smallest
// GIF, PSD and PPM files; and the places of a PNG's chunks and a JPEG's
// markers.
#include "tools/import/image_load.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace image_bytes {

using Bytes = std::vector<uint8_t>;

inline void put16be(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void put32be(Bytes& out, uint32_t v)
{
    put16be(out, v >> 16);
    put16be(out, v & 0xFFFF);
}

inline void put16le(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32le(Bytes& out, uint32_t v)
{
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}

inline uint32_t crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline uint32_t adler32(const Bytes& data)
{
    uint32_t a = 1;
    uint32_t b = 0;
    for (const uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

inline uint32_t get32be(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

inline void add_chunk(Bytes& png, const char* type, const Bytes& data)
{
    put32be(png, static_cast<uint32_t>(data.size()));
    const size_t from = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32be(png, crc32(png.data() + from, png.size() - from));
}

// Where the data of the first chunk of that type begins, or 0.
inline size_t chunk_data(const Bytes& png, const char* type)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = get32be(png, at);
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) {
            return at + 8;
        }
        at += 12 + length;
    }
    return 0;
}

// The CRC of the chunk whose data begins at `data_at` made right again.
inline void fix_crc(Bytes& png, size_t data_at)
{
    const size_t at = data_at - 8;
    const uint32_t length = get32be(png, at);
    const uint32_t crc = crc32(png.data() + at + 4, 4 + length);
    for (int k = 0; k < 4; ++k) {
        png[data_at + length + static_cast<size_t>(k)] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    }
}

// The offset in a PNG of this fixture's first IDAT data of the first pixel
// byte: past the zlib header (2 bytes), the stored block's header (5) and
// the first row's filter byte.
constexpr size_t FIRST_PIXEL_IN_IDAT = 2 + 5 + 1;

// An 8-bit RGBA PNG, its rows unfiltered in stored (uncompressed) deflate
// blocks, interlaced (Adam7) or not, in two IDAT chunks: libpng checks the
// first chunk's CRC before it reaches the end of the compressed data and its
// checksum (Adler-32), which a change in the last chunk meets first.
inline Bytes png_bytes(const tools::RgbaImage& image, bool interlaced)
{
    Bytes raw;
    const auto add_rows = [&](int x0, int y0, int dx, int dy) {
        for (int y = y0; y < image.height; y += dy) {
            if (x0 >= image.width) {
                return;
            }
            raw.push_back(0); // filter: none
            for (int x = x0; x < image.width; x += dx) {
                const uint8_t* p = &image.rgba[4 * (static_cast<size_t>(y) * image.width + x)];
                raw.insert(raw.end(), p, p + 4);
            }
        }
    };
    if (interlaced) {
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) {
            add_rows(p[0], p[1], p[2], p[3]);
        }
    } else {
        add_rows(0, 0, 1, 1);
    }
    Bytes zlib = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        zlib.push_back(at + n == raw.size() ? 1 : 0); // the last block
        put16le(zlib, static_cast<uint32_t>(n));
        put16le(zlib, static_cast<uint32_t>(~n & 0xFFFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    put32be(zlib, adler32(raw));
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32be(ihdr, static_cast<uint32_t>(image.width));
    put32be(ihdr, static_cast<uint32_t>(image.height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)});
    add_chunk(png, "IHDR", ihdr);
    const auto half = zlib.begin() + static_cast<std::ptrdiff_t>(zlib.size() / 2);
    add_chunk(png, "IDAT", Bytes(zlib.begin(), half));
    add_chunk(png, "IDAT", Bytes(half, zlib.end()));
    add_chunk(png, "IEND", {});
    return png;
}

// Where the first marker 0xFF `code` of a JPEG is, or 0.
inline size_t jpeg_marker(const Bytes& jpeg, uint8_t code)
{
    for (size_t at = 2; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == code) {
            return at;
        }
    }
    return 0;
}

// A palette BMP (Windows 3 header) of run-length coded rows: `bits` 8 for
// RLE8, 4 for RLE4; palette entries 0xRRGGBB; `coded` the rows as stored.
inline Bytes bmp_rle_bytes(int width, int height, int bits, const std::vector<uint32_t>& palette, const Bytes& coded)
{
    const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(palette.size());
    Bytes b = {'B', 'M'};
    put32le(b, offset + static_cast<uint32_t>(coded.size()));
    put32le(b, 0);
    put32le(b, offset);
    put32le(b, 40);
    put32le(b, static_cast<uint32_t>(width));
    put32le(b, static_cast<uint32_t>(height));
    put16le(b, 1);
    put16le(b, static_cast<uint32_t>(bits));
    put32le(b, bits == 8 ? 1 : 2);
    put32le(b, static_cast<uint32_t>(coded.size()));
    put32le(b, 2835);
    put32le(b, 2835);
    put32le(b, static_cast<uint32_t>(palette.size()));
    put32le(b, 0);
    for (const uint32_t c : palette) {
        put32le(b, c & 0xFFFFFF); // blue, green, red, 0
    }
    b.insert(b.end(), coded.begin(), coded.end());
    return b;
}

// Palette indices (rows top to bottom) coded as RLE8 as ImageMagick does:
// runs of one index, stretches of three or more different ones as they are
// (padded to an even count), the end of each row marked, then the end of the
// bitmap; with `padding`, each row coded to its stored width, a multiple of
// four, its last pixels index 0, as ImageMagick codes them.
inline Bytes rle8_rows(const std::vector<uint8_t>& index, int width, int height, bool padding = false)
{
    Bytes out;
    const int stored = padding ? (width + 3) / 4 * 4 : width;
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> padded(index.begin() + static_cast<std::ptrdiff_t>(y) * width,
                                    index.begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
        padded.resize(static_cast<size_t>(stored), 0);
        const uint8_t* row = padded.data();
        int x = 0;
        while (x < stored) {
            int run = 1;
            while (x + run < stored && run < 255 && row[x + run] == row[x]) {
                ++run;
            }
            if (run >= 2) {
                out.insert(out.end(), {static_cast<uint8_t>(run), row[x]});
                x += run;
                continue;
            }
            // Different indices up to the next run of two.
            int n = 1;
            while (x + n < stored && n < 255 && (x + n + 1 >= stored || row[x + n] != row[x + n + 1])) {
                ++n;
            }
            if (n < 3) {
                out.insert(out.end(), {1, row[x]});
                x += 1;
                continue;
            }
            out.insert(out.end(), {0, static_cast<uint8_t>(n)});
            out.insert(out.end(), row + x, row + x + n);
            if (n % 2 != 0) {
                out.push_back(0);
            }
            x += n;
        }
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

// The smallest GIF: one white pixel.
inline Bytes gif_bytes()
{
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x2C, 0, 0, 0, 0,
            1,   0,   1,   0,   0,   2,   2, 0x44, 1, 0, 0x3B};
}

// A Photoshop file of one flat RGB layer, 2 x 2 grey.
inline Bytes psd_bytes()
{
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    put16be(b, 3);
    put32be(b, 2);
    put32be(b, 2);
    put16be(b, 8);
    put16be(b, 3);
    put32be(b, 0);
    put32be(b, 0);
    put32be(b, 0);
    put16be(b, 0);
    b.insert(b.end(), 12, 128);
    return b;
}

// A binary PPM, 2 x 2 grey.
inline Bytes ppm_bytes()
{
    const std::string head = "P6\n2 2\n255\n";
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), 12, 128);
    return b;
}

} // namespace image_bytes
