/*
 * Finds, reads and indexes the texture packages that the world's "wad" key names, and chooses a
 * palette for any WAD2 among them. `open` splits the key on ';', locates each entry with
 * `find_package` and `file_in_folder`, and keeps each package read once. It maps every texture's
 * lower-case name to its package and index. `find`, `holder` and `names` only read what the last
 * `open` built, so `open` must run first. `find` turns a texture's palette indices into RGBA.
 */
#include "tools/mapgen/textures/texture_packages.h"

#include "tools/support/input_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

namespace mapgen {

namespace {

namespace fs = std::filesystem;

const tools::InputKind PACKAGE_FILE{"a texture package", PACKAGE_FILE_MAX_BYTES};
const tools::InputKind PALETTE_FILE{"a palette", 64 * tools::MB};
// The palette index that a '{' cut-out texture leaves empty.
constexpr uint8_t CUT_OUT_HOLE = 255;

// Strips spaces, tabs and double quotes from both ends, so ` "base.wad" ` gives base.wad; a string
// of nothing else gives empty.
std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\"");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\"") - first + 1);
}

// The error-code overload makes a missing or unreadable path give false instead of throwing.
bool is_file(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// "C:/...", "//server/..." or "/...": a path that names no place below the map's folder.
bool absolute_anywhere(const std::string& p)
{
    return (!p.empty() && p[0] == '/') ||
           (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) != 0 && p[1] == ':');
}

} // namespace

// Either slash counts, so "a\\b/c.wad" gives c.wad.
std::string last_name_part(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string lower_case(std::string name)
{
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string file_in_folder(const std::string& folder, const std::string& name)
{
    // ".", ".." and empty would name a folder, not a file, so they find nothing.
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    const fs::path exact = fs::path(folder.empty() ? "." : folder) / name;
    if (is_file(exact)) {
        return exact.string();
    }
    const std::string want = lower_case(name);
    std::string best;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string file = e.path().filename().string();
        // When several files differ only in letter case, the lexicographically smallest path wins,
        // so the choice does not hang on the directory's listing order. An unreadable folder sets
        // ec and lists nothing, giving empty.
        if (lower_case(file) == want && is_file(e.path()) && (best.empty() || e.path().string() < best)) {
            best = e.path().string();
        }
    }
    return best;
}

std::string find_package(const std::string& entry, const std::string& map_folder,
                         const std::vector<std::string>& folders)
{
    std::string p = trimmed(entry);
    // Backslashes become '/' before any test, so "C:\Users\x\base.wad" is seen as the drive path
    // "C:/Users/x/base.wad".
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty()) {
        return {};
    }
    // A drive path is never opened as it stands, and a '/' path only when it exists; either way it
    // falls through to the search by file name. For the example above, that search is for
    // base.wad.
    if (absolute_anywhere(p)) {
        if (p[0] == '/' && is_file(p)) {
            return p;
        }
    } else if (is_file(fs::path(map_folder.empty() ? "." : map_folder) / p)) {
        return (fs::path(map_folder.empty() ? "." : map_folder) / p).string();
    }
    // The map's folder comes before every --wad folder, and each is tried in that order.
    std::vector<std::string> where{map_folder};
    where.insert(where.end(), folders.begin(), folders.end());
    for (const std::string& folder : where) {
        const std::string found = file_in_folder(folder, last_name_part(p));
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

void TexturePackages::open(const PackageSearch& search, std::vector<std::string>& warnings)
{
    // Clearing first lets open run again without keeping packages from an earlier key.
    packages_.clear();
    by_name_.clear();
    std::vector<std::string> wad2;
    // A package the key names again, by any path, is read and named once.
    std::set<std::string> met;
    size_t start = 0;
    // The `<=` reads the entry after the last ';': "a.wad;b.wad" gives a.wad then b.wad. A
    // trailing ';' or ";;" gives empty entries, which are skipped.
    while (start <= search.wad_key.size()) {
        const size_t end = std::min(search.wad_key.find(';', start), search.wad_key.size());
        const std::string entry = trimmed(search.wad_key.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) {
            continue;
        }
        const std::string path = find_package(entry, search.map_folder, search.folders);
        std::error_code ec;
        const fs::path same = fs::weakly_canonical(path, ec);
        // A package found is known by its canonical path, else by its path as found. One not found
        // is known by "?" and its entry, so the same missing entry warns only once.
        if (!met.insert(path.empty() ? "?" + entry : ec ? path : same.string()).second) {
            continue;
        }
        if (path.empty()) {
            std::string folders = "beside the map";
            for (const std::string& f : search.folders) {
                folders += ", in '" + f + "'";
            }
            warnings.push_back("warning: texture package \"" + printable_name(entry) + "\" not found (" +
                               printable_name(last_name_part(entry)) + " looked for " + folders + "; --wad DIR adds a folder)");
            continue;
        }
        std::vector<uint8_t> bytes;
        std::string fault;
        Package package{entry, path, {}};
        // A package that cannot be read or parsed adds one warning and nothing to the index.
        if (!tools::read_input(path, PACKAGE_FILE, bytes, fault) ||
            !read_wad(bytes.data(), bytes.size(), package.wad, fault)) {
            warnings.push_back("warning: texture package " + tools::quoted(path, fault) +
                               "; its textures are found elsewhere or drawn as the checker");
            continue;
        }
        // A damaged package is still indexed; its damage count says how many textures it lost.
        if (package.wad.damaged > 0) {
            warnings.push_back("warning: texture package '" + path + "' is damaged: " + package.wad.damage + "; " +
                               std::to_string(package.wad.damaged) + " of its textures cannot be read and are found "
                               "elsewhere or drawn as the checker");
        }
        if (package.wad.version == 2) {
            wad2.push_back(path);
        }
        for (size_t t = 0; t < package.wad.textures.size(); ++t) {
            // emplace keeps an existing entry, so a name held by several packages stays with the
            // first one in the key's order.
            by_name_.emplace(lower_case(package.wad.textures[t].name), std::make_pair(packages_.size(), t));
        }
        packages_.push_back(std::move(package));
    }
    if (wad2.empty()) {
        return;
    }
    // The palette of the WAD2 packages: the option's, else one beside a package, else the base's.
    std::vector<std::string> candidates;
    if (!search.palette_file.empty()) {
        candidates.push_back(search.palette_file);
    }
    for (const std::string& w : wad2) {
        const std::string beside = file_in_folder(fs::path(w).parent_path().string(), "palette.lmp");
        if (!beside.empty()) {
            candidates.push_back(beside);
        }
    }
    const std::string gfx = file_in_folder((fs::path(search.base) / "gfx").string(), "palette.lmp");
    if (!gfx.empty()) {
        candidates.push_back(gfx);
    }
    // The first candidate that reads as a palette is used. Each one that fails before it adds its
    // own warning.
    for (const std::string& c : candidates) {
        std::vector<uint8_t> bytes;
        std::string fault;
        if (tools::read_input(c, PALETTE_FILE, bytes, fault) && read_palette(bytes, wad2_palette_, fault)) {
            return;
        }
        warnings.push_back("warning: " + tools::quoted(c, fault));
    }
    // Reached only when every candidate failed or none existed.
    wad2_palette_ = grey_palette();
    warnings.push_back("warning: no palette for the WAD2 packages (--palette FILE, palette.lmp beside a package, or "
                       "gfx/palette.lmp under the base): their textures are drawn in greys, index 0 black to 255 white");
}

// Lookup is by the name's last part in lower case, as the index was built. With the texture's own
// palette, or the WAD2 one, each index becomes three colour bytes.
bool TexturePackages::find(const std::string& name, tools::RgbaImage& image, std::string& package) const
{
    const std::string key = lower_case(last_name_part(name));
    const auto found = by_name_.find(key);
    if (found == by_name_.end()) {
        return false;
    }
    const Package& p = packages_[found->second.first];
    const WadTexture& t = p.wad.textures[found->second.second];
    const Palette& palette = t.own_palette ? t.palette : wad2_palette_;
    // For "{grate", every texel of index 255 gets alpha 0. has_alpha turns true only when such a
    // texel is met, so a cut-out without holes stays opaque.
    const bool cut_out = !key.empty() && key[0] == '{';
    image = tools::RgbaImage{};
    image.width = t.width;
    image.height = t.height;
    image.rgba.resize(t.index.size() * 4);
    for (size_t i = 0; i < t.index.size(); ++i) {
        const size_t c = t.index[i];
        image.rgba[4 * i] = palette[3 * c];
        image.rgba[4 * i + 1] = palette[3 * c + 1];
        image.rgba[4 * i + 2] = palette[3 * c + 2];
        const bool hole = cut_out && t.index[i] == CUT_OUT_HOLE;
        image.rgba[4 * i + 3] = hole ? 0 : 255;
        image.has_alpha = image.has_alpha || hole;
    }
    package = p.path;
    return true;
}

std::string TexturePackages::holder(const std::string& name) const
{
    const auto found = by_name_.find(lower_case(last_name_part(name)));
    return found == by_name_.end() ? std::string() : packages_[found->second.first].path;
}

// One entry per package read, in the key's order and spelled as the key spells it; entries not
// found or not read are left out.
std::vector<std::string> TexturePackages::names() const
{
    std::vector<std::string> out;
    for (const Package& p : packages_) {
        out.push_back(p.named);
    }
    return out;
}

} // namespace mapgen
