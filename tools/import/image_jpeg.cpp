// JPEG through libjpeg-turbo, with its warnings about corrupt data taken as
// errors: a file cut short, stray or damaged coded data, a frame whose
// components name a quantisation table that was never defined, scans out of
// order. Only a warning that says nothing about the pixels (an unknown JFIF
// revision) is let pass.
#include "tools/import/image_decode.h"

#include <cstdio> // before jpeglib.h, which names FILE

#include <csetjmp>
#include <cstring>
#include <jpeglib.h>
#include <new>

// After jpeglib.h, whose jconfig.h decides which messages the list holds.
#include <jerror.h>

namespace tools::decode {

namespace {

// More scans than any real progressive JPEG has (they have about ten): a
// damaged file of thousands of tiny scans takes minutes.
constexpr int MAX_SCANS = 256;

// The decoder and what the read left. It lives outside the frame that calls
// setjmp, so that nothing there is changed between setjmp and longjmp nor
// skipped with a destructor to run.
struct JpegRead {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    int code = 0;         // the message's code, or one of ours below
    int parameter = 0;    // its first number
    char message[JMSG_LENGTH_MAX] = {};
    bool too_large = false;
    std::vector<uint8_t> rgba;
};

constexpr int TOO_MANY_SCANS = -1;
constexpr int NO_MEMORY = -2;

[[noreturn]] void jpeg_fail(j_common_ptr cinfo)
{
    JpegRead& r = *static_cast<JpegRead*>(cinfo->client_data);
    r.code = cinfo->err->msg_code;
    r.parameter = cinfo->err->msg_parm.i[0];
    cinfo->err->format_message(cinfo, r.message);
    std::longjmp(r.jump, 1);
}

// Level -1 is a warning, which libjpeg gives for corrupt data it works
// around; the others are traces, not shown.
void jpeg_message(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code != JWRN_JFIF_MAJOR) {
        jpeg_fail(cinfo);
    }
}

void jpeg_progress(j_common_ptr cinfo)
{
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > MAX_SCANS) {
        JpegRead& r = *static_cast<JpegRead*>(cinfo->client_data);
        r.code = TOO_MANY_SCANS;
        std::longjmp(r.jump, 1);
    }
}

// Adobe's CMYK (and YCCK, which libjpeg turns to CMYK) to RGB: Adobe writes
// the inks inverted, 255 for none.
void cmyk_to_rgba(uint8_t* row, int width, bool inverted)
{
    for (int x = 0; x < width; ++x) {
        uint8_t* p = row + 4 * x;
        const int k = inverted ? p[3] : 255 - p[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? p[c] : 255 - p[c];
            p[c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
        p[3] = 255;
    }
}

// The read, after setjmp: may leave through jpeg_fail at any point.
void read_jpeg(const std::vector<uint8_t>& bytes, JpegRead& r)
{
    jpeg_decompress_struct& cinfo = r.cinfo;
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &r;
    r.progress.progress_monitor = jpeg_progress;
    cinfo.progress = &r.progress;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        ERREXIT(&cinfo, JERR_NO_IMAGE);
    }
    if (too_large_size(cinfo.image_width, cinfo.image_height)) {
        r.too_large = true;
        return;
    }
    // Huffman coding gives each 8 x 8 block's first value a bit at least: a
    // file too short for its blocks is refused before the decoder allocates
    // them. Arithmetic coding packs a flat image into far less.
    if (cinfo.arith_code == FALSE &&
        static_cast<long long>(cinfo.image_width) * cinfo.image_height > static_cast<long long>(bytes.size()) * 512) {
        ERREXIT(&cinfo, JERR_INPUT_EOF);
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) {
        ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
    }
    const size_t row_bytes = static_cast<size_t>(cinfo.output_width) * 4;
    r.rgba.resize(row_bytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = r.rgba.data() + row_bytes * cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            ERREXIT(&cinfo, JERR_INPUT_EMPTY);
        }
        if (cmyk) {
            cmyk_to_rgba(row, static_cast<int>(cinfo.output_width), cinfo.saw_Adobe_marker != 0);
        }
    }
    // The rest of the file up to its end marker: every scan of a
    // progressive file was read already, and what follows is checked.
    jpeg_finish_decompress(&cinfo);
}

// False after an error, its code and message in r.
bool run_jpeg(const std::vector<uint8_t>& bytes, JpegRead& r)
{
    if (setjmp(r.jump) != 0) {
        return false;
    }
    read_jpeg(bytes, r);
    return true;
}

// libjpeg's message in words.
std::string jpeg_words(const JpegRead& r)
{
    switch (r.code) {
    case TOO_MANY_SCANS:
        return "it has more than " + std::to_string(MAX_SCANS) + " scans, which no sound JPEG has";
    case NO_MEMORY:
    case JERR_OUT_OF_MEMORY:
        return "there was no memory to read it";
    case JWRN_JPEG_EOF:
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF:
        return ENDS_EARLY;
    case JERR_NO_QUANT_TABLE:
        return "a colour component names a quantisation table (" + std::to_string(r.parameter) +
               ") that the file does not define";
    case JERR_DQT_INDEX:
        return "a quantisation table has a number (" + std::to_string(r.parameter) + ") above 3";
    case JERR_NO_HUFF_TABLE:
        return "a scan names a Huffman table (" + std::to_string(r.parameter) + ") that the file does not define";
    case JERR_DHT_INDEX:
        return "a Huffman table has an impossible number (" + std::to_string(r.parameter) + ")";
    case JERR_BAD_HUFF_TABLE:
        return "a Huffman table is damaged";
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        return "its coded pixel data holds a code that its tables lack";
    case JWRN_HIT_MARKER:
        return "its coded pixel data ends before the scan does";
    case JWRN_EXTRANEOUS_DATA:
        return "stray bytes stand between its parts";
    case JWRN_MUST_RESYNC:
        return "its restart markers are out of order";
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JERR_BAD_PROGRESSION:
        return "its scans are inconsistent";
    case JWRN_ADOBE_XFORM:
        return "it names an unknown colour transform";
    case JERR_SOF_DUPLICATE:
        return "it has two frame headers";
    case JERR_SOF_NO_SOS:
        return "a scan comes before the frame header";
    case JERR_SOI_DUPLICATE:
        return "its start marker appears twice";
    case JERR_NO_IMAGE:
    case JERR_EMPTY_IMAGE:
        return "it holds no image";
    case JERR_BAD_COMPONENT_ID:
        return "a scan names a colour component that the frame lacks";
    case JERR_BAD_LENGTH:
        return "a part's length is impossible";
    case JERR_UNKNOWN_MARKER:
        return "it holds a marker that does not exist";
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return "its frame header gives an impossible size";
    default:
        break;
    }
    return "libjpeg: " + std::string(r.message);
}

} // namespace

bool jpeg(const std::vector<uint8_t>& bytes, RgbaImage& image, Failure& failed)
{
    image = RgbaImage{};
    JpegRead r;
    r.cinfo.err = jpeg_std_error(&r.errors);
    r.errors.error_exit = jpeg_fail;
    r.errors.emit_message = jpeg_message;
    r.cinfo.client_data = &r;
    bool read = false;
    try {
        read = run_jpeg(bytes, r);
    } catch (const std::bad_alloc&) {
        r.code = NO_MEMORY;
    }
    const int width = static_cast<int>(r.cinfo.image_width);
    const int height = static_cast<int>(r.cinfo.image_height);
    jpeg_destroy_decompress(&r.cinfo);
    if (!read) {
        failed = {jpeg_words(r)};
        return false;
    }
    if (r.too_large) {
        failed = too_large(width, height);
        return false;
    }
    image.width = width;
    image.height = height;
    image.rgba = std::move(r.rgba);
    return true;
}

} // namespace tools::decode
