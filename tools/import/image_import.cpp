/*
 * Turns an already decoded RGBA image into the paletted data of one of five forms: a texture, skin
 * or sprite, stored with a chain of levels, or an icon or picture, stored as one image.
 * import_texture and import_picture both go through prepared_and_palette, which checks that the
 * form is of the kind asked for. It then calls prepared_image, which checks the form's size rule
 * and makes the image opaque where the form drops alpha. It then resizes by stretching or, when
 * the shape would change, by --fit crop or pad, and builds the palette from the result. The same
 * ImportReport is filled along the way and later read by import_warnings to say what was changed.
 */
#include "tools/import/image_import.h"

#include "tools/import/palette_quantise.h"
#include "world/picture_directory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace tools {

namespace {

// These three are the forms with power-of-two sides and a chain of levels; Icon and Picture are
// the picture forms, and prepared_and_palette refuses a form of the wrong kind.
bool is_texture_form(ImageForm form)
{
    return form == ImageForm::Texture || form == ImageForm::Skin || form == ImageForm::Sprite;
}

// Every other form has its alpha forced opaque in prepared_image; for these two fit_image also
// pads with a transparent border.
bool keeps_alpha(ImageForm form) { return form == ImageForm::Sprite || form == ImageForm::Icon; }

// v & (v - 1) clears the lowest set bit, so it is zero only when a single bit is set: 64 & 63 is
// 0, 48 & 47 is 32. The v > 0 test rules out zero and negatives.
bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

int max_side(ImageForm form) { return form == ImageForm::Icon ? ICON_FILE_MAX_SIDE : PICTURE_FILE_MAX_SIDE; }

// log2 of the power of two nearest v on a log scale.
int nearest_log2(int v)
{
    // Rounding the log picks the nearer power by ratio, not by difference: 48 gives 5.58, so 64,
    // and 44 gives 5.46, so 32.
    return static_cast<int>(std::lround(std::log2(static_cast<double>(v))));
}

std::string size_text(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// Whether a resize from one size to the other changes the image's shape by
// more than 1%.
bool out_of_shape(int width, int height, int to_width, int to_height)
{
    // The ratio compares the new width-to-height shape with the old one, and the log makes a
    // stretch and a squash count alike. For example, 640 x 480 to 256 x 256 gives 0.75, and |ln
    // 0.75| = 0.29, well over 0.01.
    const double ratio = static_cast<double>(to_width) * height / (static_cast<double>(to_height) * width);
    return std::abs(std::log(ratio)) > 0.01;
}

// The part of the image of that size at (x, y).
RgbaImage part_of(const RgbaImage& image, int x, int y, int width, int height)
{
    // The rectangle must lie inside the image, as nothing here checks it. Rows are copied one by
    // one because the part's row length differs from the image's.
    RgbaImage part;
    part.width = width;
    part.height = height;
    part.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int row = 0; row < height; ++row) {
        const auto from = image.rgba.begin() +
                          static_cast<std::ptrdiff_t>((static_cast<size_t>(y + row) * image.width + x) * 4);
        std::copy(from, from + static_cast<std::ptrdiff_t>(width) * 4,
                  part.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(row) * width * 4));
    }
    part.has_alpha = image.has_alpha;
    return part;
}

// The image brought to width x height by --fit crop or pad, its shape kept.
bool fit_image(const RgbaImage& image, Fit fit, bool transparent_border, int width, int height, ImageEdges edges,
               RgbaImage& out, ImportReport& report)
{
    const double across = static_cast<double>(width) / image.width;
    const double down = static_cast<double>(height) / image.height;
    if (fit == Fit::Crop) {
        // Scaled to cover the size; the middle of it kept.
        const double scale = std::max(across, down);
        // The reported scaled size is at least the target, so rounding never reports a cover
        // smaller than the size. For 640 x 480 to 256 x 256 the scale is max(0.4, 0.533), so the
        // report is 341 x 256. The kept part is lround(256 / 0.533) = 480 on both sides, taken
        // from x = 80, y = 0.
        report.scaled_width = std::max(width, static_cast<int>(std::lround(image.width * scale)));
        report.scaled_height = std::max(height, static_cast<int>(std::lround(image.height * scale)));
        const int part_width = std::clamp(static_cast<int>(std::lround(width / scale)), 1, image.width);
        const int part_height = std::clamp(static_cast<int>(std::lround(height / scale)), 1, image.height);
        const RgbaImage part = part_of(image, (image.width - part_width) / 2, (image.height - part_height) / 2,
                                       part_width, part_height);
        // Only the cut middle is filtered, with the form's own edges, so wrapping applies for a
        // Texture.
        return resize_image(part, width, height, edges, out);
    }
    // Scaled to fit inside the size, centred on the border.
    const double scale = std::min(across, down);
    const int inner_width = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, width);
    const int inner_height = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, height);
    report.scaled_width = inner_width;
    report.scaled_height = inner_height;
    RgbaImage inner;
    // The inner image is always filtered with clamped edges, whatever the form.
    if (!resize_image(image, inner_width, inner_height, ImageEdges::Clamp, inner)) {
        return false;
    }
    out = RgbaImage{};
    out.width = width;
    out.height = height;
    // The border is black, and opaque unless the caller asks for transparency, which
    // prepared_image does for the alpha-keeping forms.
    const uint8_t border[4] = {0, 0, 0, static_cast<uint8_t>(transparent_border ? 0 : 255)};
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // Every pixel first takes the border, and the inner image is then copied over its middle.
    for (size_t i = 0; i < out.rgba.size(); ++i) {
        out.rgba[i] = border[i % 4];
    }
    const int left = (width - inner_width) / 2;
    const int top = (height - inner_height) / 2;
    for (int row = 0; row < inner_height; ++row) {
        std::copy_n(inner.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(row) * inner_width * 4),
                    static_cast<std::ptrdiff_t>(inner_width) * 4,
                    out.rgba.begin() +
                        static_cast<std::ptrdiff_t>((static_cast<size_t>(top + row) * width + left) * 4));
    }
    // A transparent border gives alpha only when some of it actually shows around the inner image.
    out.has_alpha = inner.has_alpha || (transparent_border && (inner_width < width || inner_height < height));
    return true;
}

bool use_dither(const ImageImport& how)
{
    // Auto dithers only the picture forms; the texture forms are dithered only when asked for with
    // On.
    return how.dither == Dither::On || (how.dither == Dither::Auto && !is_texture_form(how.form));
}

// The image at the size the form takes, alpha made opaque for the opaque
// forms before any filtering, so that hidden colours come through as they are.
bool prepared_image(const RgbaImage& image, const ImageImport& how, RgbaImage& out, ImportReport& report,
                    std::string& error)
{
    // The report is reset first, so an early failure leaves no values from an earlier import.
    report = ImportReport{};
    report.source_width = image.width;
    report.source_height = image.height;
    if (image.width <= 0 || image.height <= 0) {
        error = "is empty";
        return false;
    }
    int width = image.width;
    int height = image.height;
    // An image that breaks the rule is refused unless resizing is allowed. The error names the
    // rule and the size that fitted_size would choose.
    if (!size_fits(how.form, width, height)) {
        fitted_size(how.form, image.width, image.height, width, height);
        if (!how.resize) {
            error = "is " + size_text(image.width, image.height) + ": " + size_rule(how.form) + "; " +
                    size_text(width, height) + " would do";
            return false;
        }
        report.resized = true;
    }
    const RgbaImage* source = &image;
    RgbaImage opaque;
    if (!keeps_alpha(how.form) && image.has_alpha) {
        report.alpha_dropped = true;
        // The opaque copy leaves the caller's image as it was.
        opaque = image;
        for (size_t i = 3; i < opaque.rgba.size(); i += 4) {
            opaque.rgba[i] = 255;
        }
        opaque.has_alpha = false;
        source = &opaque;
    }
    // Only a Texture filters with wrapped edges; every other form clamps.
    const ImageEdges edges = how.form == ImageForm::Texture ? ImageEdges::Wrap : ImageEdges::Clamp;
    report.scaled_width = width;
    report.scaled_height = height;
    // Reshaping counts only when a resize happens and the shape moves by over 1%. Stretch then
    // distorts it and reports shape_changed, while crop or pad keep the shape. An image that
    // already fits is still passed through resize_image at its own size.
    const bool reshaped = report.resized && out_of_shape(image.width, image.height, width, height);
    const bool fitted = reshaped && how.fit != Fit::Stretch;
    report.shape_changed = reshaped && !fitted;
    if (fitted ? !fit_image(*source, how.fit, keeps_alpha(how.form), width, height, edges, out, report)
               : !resize_image(*source, width, height, edges, out)) {
        error = "could not be resized to " + size_text(width, height);
        return false;
    }
    return true;
}

// The prepared image and its palette, for a form of the kind asked for.
bool prepared_and_palette(const RgbaImage& image, const ImageImport& how, bool texture_form, RgbaImage& prepared,
                          ImagePalette& palette, ImportReport& report, std::string& error)
{
    if (is_texture_form(how.form) != texture_form) {
        error = texture_form ? "is not a texture form" : "is not a picture form";
        return false;
    }
    if (!prepared_image(image, how, prepared, report, error)) {
        return false;
    }
    // The palette is built from the prepared image, after resizing and alpha dropping, so
    // report.colours counts the colours of what is actually mapped.
    palette = make_palette(prepared);
    report.colours = palette.colours;
    report.palette_used = palette.used;
    return true;
}

// Fully transparent pixels take the mean colour of their coloured
// neighbours, ring by ring outwards from what shows: a filtering renderer
// mixes them into the visible edge, where black would show as a dark fringe.
// Rings beyond the last keep their colour.
constexpr int BLEED_RINGS = 8;

// Each ring reads only pixels that were coloured before it, via `coloured`, and marks its new ones
// in `next`. A ring therefore grows the coloured area by one pixel, and reads never see a colour
// written in the same ring. For example, two coloured neighbours of red 200 and 100 give (300 + 1)
// / 2 = 150. Alpha is never changed, and an image with no coloured pixel stops after one ring.
void bleed_into_transparent(RgbaImage& image)
{
    const int w = image.width;
    const int h = image.height;
    std::vector<uint8_t> coloured(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < coloured.size(); ++i) {
        coloured[i] = image.rgba[4 * i + 3] != 0 ? 1 : 0;
    }
    for (int ring = 0; ring < BLEED_RINGS; ++ring) {
        std::vector<uint8_t> next = coloured;
        bool changed = false;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t p = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
                if (coloured[p] != 0) {
                    continue;
                }
                int sum[3] = {0, 0, 0};
                int count = 0;
                for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny) {
                    for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                        const size_t q = static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx);
                        if (coloured[q] != 0) {
                            for (size_t k = 0; k < 3; ++k) {
                                sum[k] += image.rgba[4 * q + k];
                            }
                            ++count;
                        }
                    }
                }
                if (count > 0) {
                    for (size_t k = 0; k < 3; ++k) {
                        image.rgba[4 * p + k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
                    }
                    next[p] = 1;
                    changed = true;
                }
            }
        }
        if (!changed) {
            break;
        }
        coloured.swap(next);
    }
}

// One alpha byte per pixel, in the same row order as the RGBA data.
void alpha_plane(const RgbaImage& image, std::vector<uint8_t>& out)
{
    out.resize(image.rgba.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = image.rgba[4 * i + 3];
    }
}

} // namespace

// Texture forms need power-of-two sides within TEXTURE_MIN_SIDE and TEXTURE_MAX_SIDE; the others
// need sides from 1 up to their form's limit.
bool size_fits(ImageForm form, int width, int height)
{
    if (is_texture_form(form)) {
        return power_of_two(width) && power_of_two(height) && width >= TEXTURE_MIN_SIDE &&
               height >= TEXTURE_MIN_SIDE && width <= TEXTURE_MAX_SIDE && height <= TEXTURE_MAX_SIDE;
    }
    return width >= 1 && height >= 1 && width <= max_side(form) && height <= max_side(form);
}

void fitted_size(ImageForm form, int width, int height, int& fit_width, int& fit_height)
{
    // Sides below 1 are taken as 1, so the logs and the scale below are always defined.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (is_texture_form(form)) {
        int lw = nearest_log2(width);
        int lh = nearest_log2(height);
        const int max_log = nearest_log2(TEXTURE_MAX_SIDE);
        // Both sides lose the same number of octaves when the longer one is over the maximum, so a
        // 4:1 image stays 4:1 unless clamping to the minimum then changes it.
        const int over = std::max(lw, lh) - max_log;
        if (over > 0) {
            lw -= over;
            lh -= over;
        }
        const int min_log = nearest_log2(TEXTURE_MIN_SIDE);
        fit_width = 1 << std::clamp(lw, min_log, max_log);
        fit_height = 1 << std::clamp(lh, min_log, max_log);
        return;
    }
    const int limit = max_side(form);
    const int longer = std::max(width, height);
    if (longer <= limit) {
        fit_width = width;
        fit_height = height;
        return;
    }
    // The longer side becomes exactly the limit, and the shorter one becomes lround(shorter *
    // limit / longer), never below 1.
    const double scale = static_cast<double>(limit) / longer;
    fit_width = std::clamp(static_cast<int>(std::lround(width * scale)), 1, limit);
    fit_height = std::clamp(static_cast<int>(std::lround(height * scale)), 1, limit);
}

std::string size_rule(ImageForm form)
{
    switch (form) {
    case ImageForm::Texture:
        return "a texture's sides are powers of two from 16 to 256";
    case ImageForm::Skin:
        return "a skin's sides are powers of two from 16 to 256";
    case ImageForm::Sprite:
        return "a sprite's sides are powers of two from 16 to 256";
    case ImageForm::Icon:
        return "an icon's sides are at most " + std::to_string(ICON_FILE_MAX_SIDE);
    // Picture shares the final return, which also serves any value outside the listed cases.
    case ImageForm::Picture:
        break;
    }
    return "a picture's sides are at most " + std::to_string(PICTURE_FILE_MAX_SIDE);
}

bool import_texture(const RgbaImage& image, const ImageImport& how, ImportedTexture& out, std::string& error)
{
    out = ImportedTexture{};
    RgbaImage level0;
    ImagePalette palette;
    if (!prepared_and_palette(image, how, true, level0, palette, out.report, error)) {
        return false;
    }
    const bool dither = use_dither(how);
    const bool alpha = how.form == ImageForm::Sprite;
    TextureLevels& levels = out.levels;
    levels.width = level0.width;
    levels.height = level0.height;
    levels.palette = palette.palette;
    // Every level after the first is filtered from level0 itself, not from the level before it, to
    // max(1, side >> i). For example, 64 x 16 gives 8 x 2 at level 3 and 2 x 1 at level 5.
    const int count = whole_chain_levels(level0.width, level0.height);
    const ImageEdges edges = how.form == ImageForm::Texture ? ImageEdges::Wrap : ImageEdges::Clamp;
    for (int i = 0; i < count; ++i) {
        RgbaImage level;
        if (i == 0) {
            level = level0;
        } else if (!resize_image(level0, std::max(1, level0.width >> i), std::max(1, level0.height >> i), edges,
                                 level)) {
            error = "could not be filtered to its levels";
            return false;
        }
        // Sprites bleed each level after filtering it and keep one alpha plane per level. So
        // levels.alpha, when filled, matches levels.index level for level.
        if (alpha) {
            bleed_into_transparent(level);
            levels.alpha.emplace_back();
            alpha_plane(level, levels.alpha.back());
        }
        levels.index.push_back(map_to_palette(level, palette, dither));
    }
    return true;
}

bool import_picture(const RgbaImage& image, const ImageImport& how, ImportedPicture& out, std::string& error)
{
    out = ImportedPicture{};
    RgbaImage prepared;
    ImagePalette palette;
    if (!prepared_and_palette(image, how, false, prepared, palette, out.report, error)) {
        return false;
    }
    PictureDesign& p = out.picture;
    p.icon = how.form == ImageForm::Icon;
    p.width = static_cast<uint32_t>(prepared.width);
    p.height = static_cast<uint32_t>(prepared.height);
    p.palette.assign(palette.palette.begin(), palette.palette.end());
    // The bleed comes before mapping, so the colours hidden under transparent pixels take palette
    // entries near the visible edge; the alpha plane itself is unchanged by it.
    if (p.icon) {
        bleed_into_transparent(prepared);
    }
    p.data = map_to_palette(prepared, palette, use_dither(how));
    if (p.icon) {
        alpha_plane(prepared, p.alpha);
    }
    return true;
}

bool import_texture(const std::string& path, const ImageImport& how, ImportedTexture& out, std::string& error)
{
    RgbaImage image;
    // When loading fails, the error is the one load_image wrote and the result is left empty.
    if (!load_image(path, image, error)) {
        out = ImportedTexture{};
        return false;
    }
    return import_texture(image, how, out, error);
}

const char* picture_size_directory(int width, int height)
{
    // The engine's own table of size folders, nearest by screen area.
    const long long area = static_cast<long long>(width) * height;
    const PictureSize* best = &picture_sizes[0];
    for (const PictureSize& size : picture_sizes) {
        if (std::llabs(area - static_cast<long long>(size.width) * size.height) <
            std::llabs(area - static_cast<long long>(best->width) * best->height)) {
            best = &size;
        }
    }
    return best->directory;
}

namespace {

// How the image came to its size, after "resized to W x H".
std::string how_resized(const ImageImport& how, const ImportReport& r, int width, int height)
{
    const std::string scaled = std::to_string(r.scaled_width) + " x " + std::to_string(r.scaled_height);
    // The checks run in a fixed order. A distorting stretch always gives its note. No note follows
    // when the scaled size equals the final size. Otherwise the note names crop or pad.
    if (r.shape_changed) {
        return ", out of shape (--fit crop or --fit pad keeps it)";
    }
    if (r.scaled_width == width && r.scaled_height == height) {
        return "";
    }
    if (how.fit == Fit::Crop) {
        return ", scaled to " + scaled + " and cut to its middle (--fit crop)";
    }
    return ", scaled to " + scaled + " and centred on a " + (how.form == ImageForm::Sprite ? "transparent" : "black") +
           " border (--fit pad)";
}

} // namespace

std::vector<std::string> import_warnings(const std::string& image, const ImageImport& how, const ImportReport& r,
                                         int width, int height)
{
    // One warning per change, in the order resize, alpha dropped, colours reduced; the list is
    // empty when none applied. width and height are the final size the caller passes in.
    std::vector<std::string> out;
    if (r.resized) {
        out.push_back("'" + image + "' is " + std::to_string(r.source_width) + " x " + std::to_string(r.source_height) +
                      ", resized to " + std::to_string(width) + " x " + std::to_string(height) +
                      how_resized(how, r, width, height));
    }
    if (r.alpha_dropped) {
        out.push_back("'" + image + "' has alpha, which this form drops (it is drawn opaque)");
    }
    if (r.colours > PALETTE_ENTRIES) {
        out.push_back("'" + image + "' has " + std::to_string(r.colours) + " colours, reduced to a palette of " +
                      std::to_string(PALETTE_ENTRIES));
    }
    return out;
}

} // namespace tools
