/*
 * Loads image files into 8-bit RGBA and resizes them. decode_image first refuses forms known by
 * their signatures, then lets form_of pick PNG, JPEG or BMP and falls back to TGA for anything
 * else. It sends the bytes to the matching decoder, which fills a decode::Failure on error. That
 * failure is turned into a sentence starting "is ...", and load_image then makes it printable and
 * marks whether any pixel is transparent. The decoders share too_large_size and too_large from
 * here.
 */
#include "tools/import/image_load.h"

#include "tools/import/image_decode.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tools {

const InputKind IMAGE_FILE{"an image file", IMAGE_FILE_MAX_BYTES};

namespace decode {

bool too_large_size(long long width, long long height)
{
    // The sides are tested before the area, so the product is only formed when both sides are
    // within MAX_SIDE.
    return width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS;
}

Failure too_large(long long width, long long height)
{
    // The true flag makes decode_image say "is a PNG image of 70000 x 10, too large to import"
    // instead of calling the file damaged.
    return {std::to_string(width) + " x " + std::to_string(height), true};
}

} // namespace decode

namespace {

// TGA has no signature: what is no other form is tried as one.
enum class Form { Png, Jpeg, Bmp, Tga };

const char* form_name(Form form)
{
    switch (form) {
    case Form::Png:
        return "PNG";
    case Form::Jpeg:
        return "JPEG";
    case Form::Bmp:
        return "BMP";
    case Form::Tga:
        break;
    }
    // The return sits outside the switch so that every path returns a name, with TGA covering the
    // fallback.
    return "TGA";
}

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts(const std::vector<uint8_t>& bytes, std::string_view with, size_t at = 0)
{
    return bytes.size() >= at + with.size() && std::memcmp(bytes.data() + at, with.data(), with.size()) == 0;
}

// The form the signature names; a signature with a byte or two changed still
// names its form, so that the file is told a damaged one.
Form form_of(const std::vector<uint8_t>& b, bool& damaged_signature)
{
    damaged_signature = false;
    if (b.size() >= 8) {
        // Counts the bytes that match the PNG signature: 8 of 8 is a sound PNG; 6 or 7 (say
        // "\x89PNG\r\n\x1A" followed by a wrong byte) is a PNG whose signature is damaged; fewer
        // falls through to the other forms.
        int same = 0;
        for (size_t i = 0; i < sizeof PNG_SIGNATURE; ++i) {
            same += b[i] == PNG_SIGNATURE[i] ? 1 : 0;
        }
        if (same >= 6) {
            damaged_signature = same != 8;
            return Form::Png;
        }
    }
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
        return Form::Jpeg;
    }
    // A start marker with one byte changed before a table or an application's
    // marker, which every JPEG has next.
    if (b.size() >= 4 && (b[0] == 0xFF || b[1] == 0xD8) && b[2] == 0xFF && (b[3] >= 0xE0 || b[3] == 0xDB)) {
        damaged_signature = true;
        return Form::Jpeg;
    }
    if (starts(b, "BM")) {
        return Form::Bmp;
    }
    // Anything else, including short files, is handed to stb as TGA; decode_image reports "none of
    // PNG, JPEG, TGA and BMP" if stb does not recognise it either.
    return Form::Tga;
}

// Forms of image that are not read, by their signatures.
const char* refused_form(const std::vector<uint8_t>& b)
{
    if (starts(b, "GIF87a") || starts(b, "GIF89a")) {
        return "a GIF image";
    }
    if (starts(b, "8BPS")) {
        return "a Photoshop (PSD) image";
    }
    // Netpbm magic is 'P' and a digit from 1 to 7, followed by whitespace.
    if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' &&
        (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r')) {
        return "a Netpbm (PPM, PGM or PBM) image";
    }
    if (starts(b, "II*") && b.size() >= 4 && b[3] == 0) {
        return "a TIFF image";
    }
    // The explicit length keeps the NUL inside the signature; without it the literal would stop
    // after "MM".
    if (starts(b, std::string_view("MM\0*", 4))) {
        return "a TIFF image";
    }
    if (starts(b, "RIFF") && starts(b, "WEBP", 8)) {
        return "a WebP image";
    }
    if (starts(b, "#?RADIANCE") || starts(b, "#?RGBE")) {
        return "a Radiance HDR image";
    }
    if (starts(b, "\x53\x80\xF6\x34")) {
        return "a Softimage PIC image";
    }
    if (starts(b, "qoif")) {
        return "a QOI image";
    }
    // The ftyp box type sits at offset 4, after the box's 4-byte size.
    if (starts(b, "ftypavif", 4) || starts(b, "ftypheic", 4) || starts(b, "ftypmif1", 4)) {
        return "an AVIF or HEIF image";
    }
    return nullptr;
}

// A reason made plain, with no control character and no byte above ASCII:
// a library's message may quote a part of the file.
std::string printable(std::string text)
{
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) {
            c = '?';
        }
    }
    return text;
}

bool any_transparent(const std::vector<uint8_t>& rgba)
{
    // Starts at index 3, the first pixel's alpha byte, and steps one pixel at a time.
    for (size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) {
            return true;
        }
    }
    return false;
}

// The image, or the reason in words.
bool decode_image(const std::vector<uint8_t>& bytes, RgbaImage& image, std::string& error)
{
    if (bytes.empty()) {
        error = "is no image that can be read: the file is empty";
        return false;
    }
    // Checked before form_of, so a GIF or TIFF is named as such rather than being tried as a TGA.
    if (const char* refused = refused_form(bytes)) {
        error = std::string("is ") + refused + ", a form not read here (PNG, JPEG, TGA and BMP are): save it as PNG";
        return false;
    }
    bool damaged_signature = false;
    const Form form = form_of(bytes, damaged_signature);
    const std::string name = form_name(form);
    if (damaged_signature) {
        error = "is a damaged " + name + " image: its signature (the bytes it begins with) is wrong";
        return false;
    }
    decode::Failure failed;
    bool read = false;
    switch (form) {
    case Form::Png:
        read = decode::png(bytes, image, failed);
        break;
    case Form::Jpeg:
        read = decode::jpeg(bytes, image, failed);
        break;
    case Form::Bmp:
        if (decode::bmp_is_rle(bytes)) {
            read = decode::bmp_rle(bytes, image, failed);
        } else {
            bool recognised = false;
            read = decode::stb(bytes, image, failed, recognised);
        }
        break;
    case Form::Tga: {
        bool recognised = false;
        read = decode::stb(bytes, image, failed, recognised);
        // A failure stb did not recognise as TGA means the file is no image at all; a recognised
        // one is a damaged TGA.
        if (!read && !recognised) {
            error = "is no image that can be read: it is none of PNG, JPEG, TGA and BMP";
            return false;
        }
        break;
    }
    }
    if (read) {
        return true;
    }
    error = failed.too_large ? "is a " + name + " image of " + failed.what + ", too large to import"
                             : "is a damaged " + name + " image: " + failed.what;
    return false;
}

} // namespace

bool load_image(const std::string& path, RgbaImage& image, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!read_input(path, IMAGE_FILE, bytes, error)) {
        image = RgbaImage{};
        return false;
    }
    return load_image(bytes, image, error);
}

bool load_image(const std::vector<uint8_t>& bytes, RgbaImage& image, std::string& error)
{
    image = RgbaImage{};
    // Cleared again on failure, whatever the decoder left, so that a refused image is always
    // empty.
    if (!decode_image(bytes, image, error)) {
        image = RgbaImage{};
        error = printable(error);
        return false;
    }
    image.has_alpha = any_transparent(image.rgba);
    return true;
}

bool resize_image(const RgbaImage& image, int width, int height, ImageEdges edges, RgbaImage& out)
{
    // At the same size the image is copied unfiltered, has_alpha included.
    if (width == image.width && height == image.height) {
        out = image;
        return true;
    }
    out = RgbaImage{};
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // Strides of 0 mean tightly packed rows; 4 channels with alpha at index 3 and no flags. stb
    // returns 0 on failure.
    if (stbir_resize_uint8_srgb_edgemode(image.rgba.data(), image.width, image.height, 0, out.rgba.data(), width,
                                         height, 0, 4, 3, 0,
                                         edges == ImageEdges::Wrap ? STBIR_EDGE_WRAP : STBIR_EDGE_CLAMP) == 0) {
        out = RgbaImage{};
        return false;
    }
    // Recomputed from the resampled pixels rather than copied from the source.
    out.has_alpha = any_transparent(out.rgba);
    return true;
}

} // namespace tools
