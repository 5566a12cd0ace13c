// Whether a BMP's or TGA's pixel data can hold the image its header
// declares, before stb_image allocates the image: it allocates first and
// finds the data short only after.
#include "tools/import/image_decode.h"

namespace tools::decode {

namespace {

constexpr size_t BMP_FILE_HEADER = 14;
constexpr uint32_t BMP_OS2_HEADER = 12;
constexpr uint32_t BMP_INFO_HEADER = 40;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

constexpr size_t TGA_HEADER = 18;
// A run-length coded TGA's packet gives at most 128 pixels.
constexpr uint8_t TGA_RUN = 0x80;
constexpr uint8_t TGA_COUNT = 0x7F;

bool ends_early(Failure& failed)
{
    failed = {ENDS_EARLY};
    return false;
}

} // namespace

bool bmp_data_holds(const std::vector<uint8_t>& b, Failure& failed)
{
    if (b.size() < BMP_FILE_HEADER + 4) {
        return true; // stb_image says what is wrong
    }
    const uint32_t header = u32(b, BMP_FILE_HEADER);
    const bool os2 = header == BMP_OS2_HEADER;
    if ((!os2 && header < BMP_INFO_HEADER) || b.size() < BMP_FILE_HEADER + (os2 ? BMP_OS2_HEADER : BMP_INFO_HEADER)) {
        return true;
    }
    const long long width = os2 ? u16(b, 18) : static_cast<int32_t>(u32(b, 18));
    const long long height = os2 ? u16(b, 20) : static_cast<int32_t>(u32(b, 22));
    const uint32_t bits = os2 ? u16(b, 24) : u16(b, 28);
    const uint32_t compression = os2 ? BI_RGB : u32(b, 30);
    // The colour masks of a Windows 3 header follow it.
    const size_t masks = header != BMP_INFO_HEADER ? 0 : compression == BI_BITFIELDS ? 12 : compression == BI_ALPHABITFIELDS ? 16 : 0;
    const uint32_t offset = u32(b, 10);
    if (offset < BMP_FILE_HEADER + header + masks) {
        failed = {"its pixels are said to start inside its header"};
        return false;
    }
    if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS) {
        return true; // coded in a way stb_image refuses
    }
    // Rows are stored padded to four bytes, the last one too.
    const long long row = (std::llabs(width) * bits + 31) / 32 * 4;
    if (offset > b.size() || row * std::llabs(height) > static_cast<long long>(b.size() - offset)) {
        return ends_early(failed);
    }
    return true;
}

bool tga_data_holds(const std::vector<uint8_t>& b, Failure& failed)
{
    if (b.size() < TGA_HEADER) {
        return true;
    }
    const uint8_t type = b[2];
    const size_t map_entry = (static_cast<size_t>(b[7]) + 7) / 8;
    const size_t map = b[1] != 0 ? u16(b, 5) * map_entry : 0;
    const size_t pixel = (static_cast<size_t>(b[16]) + 7) / 8;
    const long long pixels = static_cast<long long>(u16(b, 12)) * u16(b, 14);
    const size_t start = TGA_HEADER + b[0] + map;
    if (start > b.size()) {
        return ends_early(failed);
    }
    const size_t data = b.size() - start;
    if (type >= 1 && type <= 3) {
        return pixels * static_cast<long long>(pixel) <= static_cast<long long>(data) || ends_early(failed);
    }
    if (type < 9 || type > 11) {
        return true;
    }
    // The packets counted up to the image's pixels, none stored.
    size_t at = start;
    for (long long given = 0; given < pixels;) {
        if (at >= b.size()) {
            return ends_early(failed);
        }
        const uint8_t packet = b[at];
        const size_t count = static_cast<size_t>(packet & TGA_COUNT) + 1;
        at += 1 + ((packet & TGA_RUN) != 0 ? pixel : count * pixel);
        if (at > b.size()) {
            return ends_early(failed);
        }
        given += static_cast<long long>(count);
    }
    return true;
}

} // namespace tools::decode
