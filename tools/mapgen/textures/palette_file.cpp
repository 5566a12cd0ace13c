/*
 * Reads a 256-colour palette out of whichever of four layouts the bytes hold, picked by size and
 * signature in `read_palette`: exactly 768 raw bytes, a PNG's PLTE chunk, a BMP's colour table, or
 * the 768 bytes ending a PCX. The two helpers walk PNG chunks and BMP headers. Each failure
 * returns false with a reason that reads after the file's name. `grey_palette` gives the fallback
 * ramp.
 */
#include "tools/mapgen/textures/palette_file.h"

#include "tools/mapgen/textures/byte_order.h"

#include <algorithm>

namespace mapgen {

namespace {

constexpr size_t RAW_BYTES = 768;
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t PCX_HEADER_BYTES = 128;
constexpr uint8_t PCX_PALETTE_MARK = 0x0C;

bool png_palette(const std::vector<uint8_t>& b, Palette& out, std::string& error)
{
    // PNG chunks are a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so each
    // chunk costs 12 bytes beyond its data; the walk stops at a chunk that runs past the end.
    size_t at = sizeof PNG_SIGNATURE;
    while (at + 12 <= b.size()) {
        const uint64_t length = be32(&b[at]);
        const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
        if (at + 12 + length > b.size()) {
            break;
        }
        if (type == "PLTE") {
            if (length % 3 != 0 || length > RAW_BYTES || length == 0) {
                error = "is a PNG image whose palette is of " + std::to_string(length) + " bytes, not 3 to 768 in threes";
                return false;
            }
            // A PLTE of fewer than 256 entries fills only its share; the rest stays zero from the
            // reset in read_palette.
            std::copy(b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      b.begin() + static_cast<std::ptrdiff_t>(at + 8 + length), out.begin());
            return true;
        }
        if (type == "IDAT" || type == "IEND") {
            break; // the palette comes before the pixels
        }
        at += 12 + length;
    }
    error = "is a PNG image without a palette (save it as indexed colour)";
    return false;
}

bool bmp_palette(const std::vector<uint8_t>& b, Palette& out, std::string& error)
{
    // The 4 bytes at 14 are the info header's size. 40 or more means the bit count at 28 and the
    // colours-used count at 46 are present.
    if (b.size() < 54 || le32(&b[14]) < 40) {
        error = "is a BMP image with no header that holds a palette";
        return false;
    }
    const uint64_t table = 14 + uint64_t{le32(&b[14])};
    const unsigned bits = static_cast<unsigned>(b[28]) | static_cast<unsigned>(b[29]) << 8;
    uint64_t colours = le32(&b[46]);
    if (bits > 8) {
        error = "is a BMP image of " + std::to_string(bits) + " bits a pixel, which has no palette";
        return false;
    }
    // A colours count of zero means the full table for the depth: 8 bits gives 256, 4 bits gives
    // 16.
    colours = colours == 0 ? (uint64_t{1} << bits) : colours;
    if (colours > 256 || table + colours * 4 > b.size()) {
        error = "is a BMP image whose palette of " + std::to_string(colours) + " colours does not fit it";
        return false;
    }
    for (uint64_t i = 0; i < colours; ++i) {
        const uint8_t* const e = &b[table + 4 * i];
        // BMP table entries are blue, green, red and a pad byte, so they are reversed into r, g,
        // b.
        out[3 * i] = e[2];
        out[3 * i + 1] = e[1];
        out[3 * i + 2] = e[0];
    }
    return true;
}

} // namespace

bool read_palette(const std::vector<uint8_t>& bytes, Palette& out, std::string& error)
{
    out = Palette{};
    // The raw size is tested first, so a 768-byte file is always taken as raw r, g, b, whatever
    // its first bytes are.
    if (bytes.size() == RAW_BYTES) {
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return true;
    }
    if (bytes.size() >= sizeof PNG_SIGNATURE && std::equal(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE), bytes.begin())) {
        return png_palette(bytes, out, error);
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return bmp_palette(bytes, out, error);
    }
    // A PCX starts with byte 0x0A and marks its trailing palette with 0x0C just before the last
    // 768 bytes; the size test keeps the 128-byte header in front of both.
    if (bytes.size() >= PCX_HEADER_BYTES + RAW_BYTES + 1 && bytes[0] == 0x0A &&
        bytes[bytes.size() - RAW_BYTES - 1] == PCX_PALETTE_MARK) {
        std::copy(bytes.end() - RAW_BYTES, bytes.end(), out.begin());
        return true;
    }
    error = "is no palette: a palette is 768 bytes of r, g, b, or a PNG, BMP or PCX image with a palette";
    return false;
}

Palette grey_palette()
{
    Palette p{};
    for (size_t i = 0; i < 256; ++i) {
        p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(i);
    }
    return p;
}

} // namespace mapgen
