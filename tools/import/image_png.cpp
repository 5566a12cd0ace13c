// PNG through libpng, with every check it has taken as an error: the CRC of
// every chunk, critical or not; the checksum (Adler-32) of the compressed
// pixel data; pixel data too short or too long, and the errors libpng calls
// benign. Chunks the import has no use for (colour spaces, text, times) are
// passed over, their CRCs still checked, so that their contents decide
// nothing.
#include "tools/import/image_decode.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace tools::decode {

namespace {

// What the read left: the pixels, or libpng's message. It lives outside the
// frame that calls setjmp, so that nothing there is changed between setjmp
// and longjmp (their values would be indeterminate) nor skipped with a
// destructor to run.
struct PngRead {
    const std::vector<uint8_t>* bytes = nullptr;
    size_t at = 0;
    char message[256] = {};
    bool too_large = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
};

// The message our read function gives libpng when the file runs out.
constexpr const char* PNG_FILE_ENDS = "(the file ends)";

[[noreturn]] void png_fail(png_structp png, png_const_charp message)
{
    PngRead& r = *static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(r.message, sizeof r.message, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

// libpng's warnings are about chunks passed over and about the caller; the
// damage it finds in what is read is an error or a benign error, and those
// are errors here.
void png_warn(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, size_t size)
{
    PngRead& r = *static_cast<PngRead*>(png_get_io_ptr(png));
    if (size > r.bytes->size() - r.at) {
        png_error(png, PNG_FILE_ENDS);
    }
    std::memcpy(out, r.bytes->data() + r.at, size);
    r.at += size;
}

// Known chunks the import does not use: passed over unread, their CRCs
// checked all the same. tRNS (transparency) and PLTE are read.
constexpr png_byte PASSED_OVER[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
                                   "sRGB\0tEXt\0tIME\0zTXt";
constexpr int PASSED_OVER_COUNT = static_cast<int>(sizeof PASSED_OVER / 5);

// Deflate makes at most this many bytes of each byte it is given.
constexpr long long DEFLATE_MOST = 1032;

// The bytes of all IDAT chunks the file holds, as far as it holds them.
long long idat_bytes(const std::vector<uint8_t>& b)
{
    long long sum = 0;
    for (size_t at = 8; b.size() >= 8 && at <= b.size() - 8;) {
        const size_t length = static_cast<size_t>(b[at]) << 24 | static_cast<size_t>(b[at + 1]) << 16 |
                              static_cast<size_t>(b[at + 2]) << 8 | b[at + 3];
        const size_t left = b.size() - at - 8;
        if (std::memcmp(b.data() + at + 4, "IDAT", 4) == 0) {
            sum += static_cast<long long>(std::min(length, left));
        }
        if (length > left) {
            break;
        }
        at += 12 + length;
    }
    return sum;
}

// The read, after setjmp: may leave through png_fail at any point.
void read_png(png_structp png, png_infop info, PngRead& r)
{
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(png, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, PASSED_OVER, PASSED_OVER_COUNT);
    // The size is held to MAX_PIXELS below, not to libpng's limit of a side.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_read_fn(png, &r, png_read_bytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    r.width = static_cast<int>(width);
    r.height = static_cast<int>(height);
    if (too_large_size(width, height)) {
        r.too_large = true;
        return;
    }
    // Pixel data too short to unpack into the image is refused before the
    // image is allocated: a small file declares no large image.
    const long long bits = static_cast<long long>(png_get_bit_depth(png, info)) * png_get_channels(png, info);
    if (static_cast<long long>(width) * height * bits / 8 > (idat_bytes(*r.bytes) + 1) * DEFLATE_MOST) {
        png_error(png, "Not enough image data");
    }
    png_set_expand(png); // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER); // opaque alpha where there is none
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != row_bytes) {
        png_error(png, "rows of an unexpected size");
    }
    r.rgba.resize(row_bytes * height);
    r.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        r.rows[y] = r.rgba.data() + row_bytes * y;
    }
    png_read_image(png, r.rows.data());
    // The chunks after the pixels, up to IEND: the rest of the compressed
    // data and its checksum, and every CRC.
    png_read_end(png, nullptr);
}

// False after an error, its message in r.
bool run_png(png_structp png, png_infop info, PngRead& r)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    read_png(png, info, r);
    return true;
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The chunk a libpng message names ("IDAT: CRC error"), or empty; libpng
// writes any byte of a name that is no letter as "[xx]".
std::string chunk_of(const char* message)
{
    const char* colon = std::strchr(message, ':');
    if (colon == nullptr || colon - message > 20) {
        return {};
    }
    return std::string(message, colon);
}

struct Words {
    const char* part; // of libpng's message
    const char* words;
};

// libpng's messages that need no name of theirs, in words.
constexpr Words PNG_WORDS[] = {
    {"incorrect data check", "the checksum (Adler-32) of its compressed pixel data does not match the data"},
    {"Not enough image data", "its pixel data ends before the image does"},
    {"Read Error", "its pixel data ends before the image does"},
    {"Too much image data", "it holds more pixel data than the image takes"},
    {"Extra compressed data", "it holds more pixel data than the image takes"},
    {"too much data", "it holds more pixel data than the image takes"},
    {"bad adaptive filter value", "its pixel data is damaged: a row names a filter that does not exist"},
    {"incorrect header check", "its compressed pixel data has a damaged header"},
    {"unknown compression method", "its compressed pixel data has a damaged header"},
    {"IEND: out of place", "it ends (IEND) before its pixels (IDAT)"},
    {"Missing IDAT", "it ends (IEND) before its pixels (IDAT)"},
    {"Missing IHDR", "it does not begin with its header chunk (IHDR)"},
    {"IHDR: out of place", "it does not begin with its header chunk (IHDR)"},
    {"Missing PLTE", "it has no palette (PLTE) though its pixels are palette colours"},
    {"out of memory", "there was no memory to read it"},
    {"Insufficient memory", "there was no memory to read it"},
};

// libpng's messages about a header that gives no image.
constexpr const char* PNG_HEADER_FAULTS[] = {"Invalid IHDR data", "Image width",         "Image height",
                                             "Invalid bit depth", "Invalid color type",  "Unknown compression",
                                             "Unknown filter",    "Unknown interlace"};

// libpng's message in words.
std::string png_words(const char* message)
{
    if (std::strcmp(message, PNG_FILE_ENDS) == 0) {
        return ENDS_EARLY;
    }
    for (const Words& w : PNG_WORDS) {
        if (contains(message, w.part)) {
            return w.words;
        }
    }
    const std::string chunk = chunk_of(message);
    const std::string its_chunk = chunk.empty() ? "a chunk" : "its " + chunk + " chunk";
    if (contains(message, "CRC error")) {
        return "the checksum (CRC) of " + its_chunk + " does not match the chunk's bytes";
    }
    if (contains(message, "invalid chunk type")) {
        return "it holds a chunk whose name " + (chunk.empty() ? std::string() : "(" + chunk + ") ") +
               "is not four letters";
    }
    if (contains(message, "unknown critical chunk")) {
        return "it holds a chunk " + (chunk.empty() ? std::string() : "(" + chunk + ") ") +
               "of a kind no reader knows, though a reader must know it to show the image (a damaged name?)";
    }
    if (contains(message, "out of place")) {
        return its_chunk + " stands where it may not";
    }
    if (contains(message, "invalid") && chunk == "IDAT") {
        return "its compressed pixel data is damaged (" + std::string(message) + ")";
    }
    for (const char* fault : PNG_HEADER_FAULTS) {
        if (contains(message, fault)) {
            return "its header (IHDR) is damaged (" + std::string(message) + ")";
        }
    }
    return "libpng: " + std::string(message);
}

} // namespace

bool png(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed)
{
    image = RgbaImage{};
    PngRead r;
    r.bytes = &bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_fail, png_warn);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        failed = {"there was no memory to read it"};
        return false;
    }
    bool read = false;
    try {
        read = run_png(png, info, r);
    } catch (const std::bad_alloc&) {
        std::snprintf(r.message, sizeof r.message, "out of memory");
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        failed = {png_words(r.message)};
        return false;
    }
    if (r.too_large) {
        failed = too_large(r.width, r.height);
        return false;
    }
    image.width = r.width;
    image.height = r.height;
    image.rgba = std::move(r.rgba);
    return true;
}

} // namespace tools::decode
