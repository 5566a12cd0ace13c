/*
 * Finds where a texture name's image lives and makes it the engine's texture. The constructor
 * walks the folder of pictures once and keeps, for each lower-case stem, the first path in sorted
 * order; it also opens the packages. find tries the picture at the name's own path, then each
 * exported spelling among those stems, then the packages, and fills a TextureSource that records
 * only where the image is. load_source reads the pixels later, and import_source reads them,
 * converts them and drops them, so pixels are held only while a texture is being made.
 */
#include "tools/mapgen/textures/texture_sources.h"

#include <algorithm>
#include <filesystem>

namespace mapgen {

namespace {

namespace fs = std::filesystem;

// Matched against an extension already lower-cased while walking the folder, so ".PnG" counts
// here, though picture_at would not find it at the name's own path.
constexpr const char* PICTURE_EXTENSIONS[] = {".png", ".jpg", ".jpeg", ".tga", ".bmp"};
// Tried literally at the exact path, in both cases, because the file system may tell them apart.
constexpr const char* PICTURE_FILE_ENDINGS[] = {".png", ".jpg", ".jpeg", ".tga", ".bmp",
                                                ".PNG", ".JPG", ".JPEG", ".TGA", ".BMP"};
// Files looked at under the folder of pictures at most: a folder given by
// mistake (a home folder) is not walked for ever.
constexpr size_t PICTURE_FILES_MOST = 100000;

bool picture_extension(const fs::path& p)
{
    const std::string ext = lower_case(p.extension().string());
    return std::find(std::begin(PICTURE_EXTENSIONS), std::end(PICTURE_EXTENSIONS), ext) != std::end(PICTURE_EXTENSIONS);
}

// The picture at the name's own path below the folder.
std::string picture_at(const std::string& pictures, const std::string& source)
{
    // Endings are tried in list order, so stone/wall.png wins over stone/wall.jpg when both exist;
    // find has refused rooted names and any ".." before this runs.
    for (const char* ext : PICTURE_FILE_ENDINGS) {
        const fs::path p = fs::path(pictures) / (source + ext);
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) {
            return p.string();
        }
    }
    return {};
}

} // namespace

// For example, "*water1" gives {"*water1", "star_water1", "#water1"} and "+0lava" gives {"+0lava",
// "plus_0lava"}; a lone "*" or "+" gives only itself.
std::vector<std::string> exported_spellings(const std::string& source)
{
    const std::string name = lower_case(last_name_part(source));
    std::vector<std::string> out{name};
    if (name.size() > 1 && name[0] == '*') {
        out.push_back("star_" + name.substr(1));
        out.push_back("#" + name.substr(1));
    } else if (name.size() > 1 && name[0] == '+') {
        out.push_back("plus_" + name.substr(1));
    }
    return out;
}

TextureSources::TextureSources(const std::string& pictures, const PackageSearch& packages,
                               std::vector<std::string>& warnings)
    : pictures_(pictures)
{
    std::error_code ec;
    std::vector<fs::path> files;
    // An unreadable or missing folder sets ec, and the loop then lists nothing, which leaves only
    // the packages to search.
    fs::recursive_directory_iterator walk(pictures, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && walk != fs::recursive_directory_iterator() && files.size() < PICTURE_FILES_MOST; walk.increment(ec)) {
        std::error_code inner;
        if (walk->is_regular_file(inner) && picture_extension(walk->path())) {
            files.push_back(walk->path());
        }
    }
    // In sorted order, so that the same folder always gives the same picture of a name.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        // emplace keeps an existing entry, so after the sort a/wall.png wins over b/wall.png for
        // the stem "wall".
        by_stem_.emplace(lower_case(f.stem().string()), f.string());
    }
    packages_.open(packages, warnings);
}

bool TextureSources::find(const std::string& source, TextureSource& out) const
{
    out = TextureSource{};
    // A name that is a path of its own is no texture's name.
    if (source.empty() || source[0] == '/' || source[0] == '\\' || source.find("..") != std::string::npos) {
        return false;
    }
    // The exact path comes first; the spellings are consulted only while nothing is found, in
    // exported_spellings' order.
    std::string path = picture_at(pictures_, source);
    for (const std::string& spelling : exported_spellings(source)) {
        if (!path.empty()) {
            break;
        }
        const auto found = by_stem_.find(spelling);
        path = found != by_stem_.end() ? found->second : std::string();
    }
    if (!path.empty()) {
        out.label = path;
        out.picture = path;
        return true;
    }
    // `from` points into this object's packages_, so a found TextureSource must not outlive this
    // TextureSources.
    const std::string package = packages_.holder(source);
    if (!package.empty()) {
        out.label = package + ": " + last_name_part(source);
        out.from = &packages_;
        out.name = source;
        return true;
    }
    return false;
}

// A non-empty rgba means the image was read already, and it is not read again.
bool load_source(TextureSource& found, std::string& why)
{
    if (!found.image.rgba.empty()) {
        return true;
    }
    if (!found.picture.empty()) {
        if (!tools::load_image(found.picture, found.image, why)) {
            why = "'" + found.picture + "' " + why;
            return false;
        }
        return true;
    }
    std::string package;
    if (found.from == nullptr || !found.from->find(found.name, found.image, package)) {
        why = found.label + " is no longer found";
        return false;
    }
    return true;
}

// Package names are joined with ", ", so names a and b give "(a, b)"; with no packages the clause
// is left out.
std::string TextureSources::nowhere(const std::string& source) const
{
    std::string packages;
    for (const std::string& p : packages_.names()) {
        packages += (packages.empty() ? "" : ", ") + p;
    }
    return "warning: texture \"" + source + "\" is neither in the base (textures/" + source +
           ".cmt) nor a picture under '" + pictures_ + "' (.png, .jpg, .tga or .bmp)" +
           (packages.empty() ? std::string() : " nor in the packages (" + packages + ")") + ": drawn as a checker";
}


bool import_source(TextureSource& found, const std::string& source, tools::ImportedTexture& out,
                   std::vector<std::string>& warnings)
{
    // Cut-outs are imported as sprites, which keep their alpha; all other textures are imported as
    // plain textures.
    const tools::ImageImport how{cut_out_name(source) ? tools::ImageForm::Sprite : tools::ImageForm::Texture, true,
                                 tools::Dither::Auto, tools::Fit::Stretch};
    std::string why;
    if (!load_source(found, why)) {
        warnings.push_back("warning: " + why + "; \"" + source + "\" is drawn as a checker");
        return false;
    }
    const bool imported = tools::import_texture(found.image, how, out, why);
    // The pixels are dropped whether or not the import worked, so a later call reads the source
    // again.
    found.image = tools::RgbaImage{};
    if (!imported) {
        warnings.push_back("warning: '" + found.label + "' " + why + "; \"" + source + "\" is drawn as a checker");
        return false;
    }
    for (const std::string& w : tools::import_warnings(found.label, how, out.report, out.levels.width, out.levels.height)) {
        warnings.push_back("warning: " + w);
    }
    return true;
}

bool cut_out_name(const std::string& source)
{
    // Only the last name part is tested, so "dir/{fence" is a cut-out.
    const std::string name = last_name_part(source);
    return !name.empty() && name[0] == '{';
}

} // namespace mapgen
