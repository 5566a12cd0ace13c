#pragma once
// Images made into the engine's image forms, each a 256-entry palette:
// - textures, model skins and sprites (".cmt"): sides powers of two from 16
//   to 256, every level down to 1 x 1 quantised against the one palette;
//   sprites with an alpha byte a texel ("MAPT"), the others opaque ("MIPT");
// - pictures (".cpc", one level, opaque) and icons (".cic", one level with an
//   alpha byte a pixel), any size up to their largest side.
// The model importer turns a material's image into a skin with
// import_texture (path, {ImageForm::Skin, resize}, out, error) and writes
// cmt_bytes (out.levels) to "models/...".
#include "tools/assets/picture_writer.h"
#include "tools/import/image_load.h"
#include "tools/textures/texture_writer.h"

#include <string>
#include <vector>

namespace tools {

enum class ImageForm { Texture, Skin, Sprite, Picture, Icon };

constexpr int TEXTURE_MIN_SIDE = 16;
constexpr int TEXTURE_MAX_SIDE = 256;
// The OpenGL program's largest icon side; pictures may be far larger.
constexpr int ICON_FILE_MAX_SIDE = 255;
constexpr int PICTURE_FILE_MAX_SIDE = 32767;

// Auto dithers pictures and icons, which are seen whole and large; textures,
// skins and sprites are seen filtered and from afar, where dithering shows as
// noise more than it smooths.
enum class Dither { Auto, On, Off };

// How a resized image fills a size of another shape (a texture's sides are
// powers of two: 640 x 427 becomes 256 x 256): stretched out of shape, scaled
// to cover it and cut to its middle, or scaled to fit inside it and centred
// on a border, transparent for the forms that keep alpha (sprites, icons) and
// black for the others. Pictures and icons keep their shape when resized, so
// that only textures, skins and sprites differ.
enum class Fit { Stretch, Crop, Pad };

struct ImageImport {
    ImageForm form = ImageForm::Texture;
    bool resize = false; // fit a size the form cannot take instead of refusing it
    Dither dither = Dither::Auto;
    Fit fit = Fit::Stretch;
};

// What the import changed, for the importer's warnings.
struct ImportReport {
    int source_width = 0;
    int source_height = 0;
    bool resized = false;
    // With --fit crop or pad, the size the image was scaled to before it was
    // cut or bordered (else the written size).
    int scaled_width = 0;
    int scaled_height = 0;
    bool shape_changed = false; // resized out of shape (stretched)
    bool alpha_dropped = false; // the image had alpha and the form is opaque
    int colours = 0;            // distinct colours of the image at its written size
    int palette_used = 0;       // palette entries the result uses (at most 256)
};

struct ImportedTexture {
    TextureLevels levels;
    ImportReport report;
};

struct ImportedPicture {
    PictureDesign picture;
    ImportReport report;
};

// Whether the form takes that size as it is.
bool size_fits(ImageForm form, int width, int height);
// The size the form takes nearest the image's: for textures each side the
// nearest power of two, both halved alike while one exceeds 256, then each
// held to 16..256; for pictures and icons the image scaled down, its shape
// kept, until both sides fit.
void fitted_size(ImageForm form, int width, int height, int& fit_width, int& fit_height);
// The rule in words, for messages: "a texture's sides are powers of two from 16 to 256".
std::string size_rule(ImageForm form);

// False with the reason in `error` ("is 300 x 200: a texture's sides are
// powers of two from 16 to 256; 256 x 256 would do") when the size does not
// fit and `resize` is off, or when memory runs short.
bool import_texture(const RgbaImage& image, const ImageImport& how, ImportedTexture& out, std::string& error);
bool import_picture(const RgbaImage& image, const ImageImport& how, ImportedPicture& out, std::string& error);
// The same from an image file; `error` says why a file was refused as
// load_image does.
bool import_texture(const std::string& path, const ImageImport& how, ImportedTexture& out, std::string& error);

// What the import changed, as warnings in words without a prefix: "'IMAGE'
// is 300 x 200, resized to 256 x 256, out of shape (--fit crop or --fit pad
// keeps it)", alpha dropped, colours reduced to the palette. `width` and
// `height` are the size written.
std::vector<std::string> import_warnings(const std::string& image, const ImageImport& how, const ImportReport& report,
                                         int width, int height);

// The size directory ("size01" .. "size07") whose screen area is nearest the
// picture's area, so that a picture drawn for a 640 x 480 screen goes to
// "size04".
const char* picture_size_directory(int width, int height);

} // namespace tools
