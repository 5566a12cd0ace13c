/*
 * Resolves each level texture to a texture the engine can draw. Names held in the base keep their
 * file and the size in its HEAD chunk. Animation frames are handed to find_animated_textures.
 * Other names are found through TextureSources, given short names by short_texture_names, imported
 * and written as .cmt files. Textures that are never found get the checker, whose file is written
 * once. The sky and cut-outs are handled after these, and face offsets are reduced last, once
 * every texture has its final size.
 */
#include "tools/mapgen/textures/level_textures.h"

#include "tools/mapgen/textures/base_textures.h"
#include "tools/mapgen/textures/byte_order.h"
#include "tools/mapgen/textures/texture_sources.h"
#include "tools/mapgen/textures/texture_roles.h"

#include "tools/import/image_import.h"
#include "tools/textures/procedural.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace mapgen {

namespace {

constexpr size_t HASHED_KEEP = 5; // characters of the name before the three of the hash

// Keeps letters, digits, '_' and '-', lower-cased: "Wall Mossy.02" becomes "wallmossy02".
std::string cleaned(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '_' || c == '-') {
            out += static_cast<char>(std::tolower(u));
        }
    }
    return out;
}

// The part after the last '/' or '\': "stone/wall" gives "wall"; a name without either is returned
// whole.
std::string last_part(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A 32-bit FNV-1a hash whose starting value is xored with salt, so each salt gives a different
// hash of the same text when a name must be retried.
uint32_t fnv1a(const std::string& text, const uint32_t salt)
{
    uint32_t h = 2166136261u ^ salt;
    for (const char c : text) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return h;
}

// Writes exactly `digits` digits, most significant first, and drops the higher part of v: with 3
// digits, 100 = 2*36 + 28 gives "02s".
std::string base36(uint32_t v, const size_t digits)
{
    static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out(digits, '0');
    for (size_t i = digits; i-- > 0;) {
        out[i] = DIGITS[v % 36];
        v /= 36;
    }
    return out;
}

// The size in the HEAD chunk of a texture file of the base; false when the
// file holds no texture of a size the engine draws.
bool texture_file_size(const std::filesystem::path& path, int& width, int& height)
{
    // The first 20 bytes are the form, the first chunk's id, its length, then width and height,
    // each four bytes, little-endian.
    std::ifstream in(path, std::ios::binary);
    unsigned char head[20] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) {
        return false;
    }
    const std::string form(reinterpret_cast<const char*>(head), 4);
    const std::string chunk(reinterpret_cast<const char*>(head + 4), 4);
    const uint32_t w = le32(head + 12);
    const uint32_t h = le32(head + 16);
    // A HEAD length below 8 cannot hold both sides; sides outside the engine's range are rejected
    // too.
    if ((form != "MIPT" && form != "MAPT") || chunk != "HEAD" || le32(head + 8) < 8 ||
        w < static_cast<uint32_t>(tools::TEXTURE_MIN_SIDE) || w > static_cast<uint32_t>(tools::TEXTURE_MAX_SIDE) ||
        h < static_cast<uint32_t>(tools::TEXTURE_MIN_SIDE) || h > static_cast<uint32_t>(tools::TEXTURE_MAX_SIDE)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}


// The mean of the texels of the largest level, those that are not wholly
// see-through: the colour light takes when the surface reflects it.
LightVec mean_colour(const tools::TextureLevels& levels)
{
    LightVec sum{};
    double n = 0.0;
    // {-1, -1, -1} is returned when there is no level or every texel is fully see-through.
    if (levels.index.empty()) {
        return {-1.0, -1.0, -1.0};
    }
    const std::vector<uint8_t>& index = levels.index[0];
    const std::vector<uint8_t>* alpha = levels.alpha.empty() ? nullptr : &levels.alpha[0];
    for (size_t i = 0; i < index.size(); ++i) {
        // A texel is skipped only when an alpha level exists, covers it, and is zero there.
        if (alpha != nullptr && i < alpha->size() && (*alpha)[i] == 0) {
            continue;
        }
        for (size_t k = 0; k < 3; ++k) {
            // The palette holds three bytes per index.
            sum[k] += levels.palette[3 * static_cast<size_t>(index[i]) + k];
        }
        n += 1.0;
    }
    if (n == 0.0) {
        return {-1.0, -1.0, -1.0};
    }
    // Dividing by 255 gives components from 0 to 1: a mean red of 127.5 becomes 0.5.
    return {sum[0] / n / 255.0, sum[1] / n / 255.0, sum[2] / n / 255.0};
}

} // namespace

// Faces of a resized picture count in the texels written, not the picture's.
void rescale_faces(LevelModel& level, const int texture, const double s_by, const double t_by)
{
    // Both axis vectors and both offsets are scaled, so a point keeps its place on the picture: a
    // 512-wide picture written 256 wide gives s_by 0.5.
    for (LevelBrush& b : level.brushes) {
        for (LevelFace& f : b.faces) {
            if (f.texture != texture) {
                continue;
            }
            for (double& c : f.axes.s_axis) {
                c *= s_by;
            }
            for (double& c : f.axes.t_axis) {
                c *= t_by;
            }
            f.axes.s_offset *= s_by;
            f.axes.t_offset *= t_by;
        }
    }
}

std::string texture_resource_of(const std::string& map_name)
{
    const std::string c = cleaned(map_name);
    // The name is kept only when cleaning changed nothing: "E1M1" cleans to "e1m1", which differs,
    // so it gets "e1m1" and three hash characters.
    if (!c.empty() && c == map_name && c.size() <= TEXTURE_NAME_MOST) {
        return c;
    }
    // A name that does not fit as it stands: five of its letters and three of
    // a hash of all of it, so that no two names share a folder.
    return (c.empty() ? std::string("level") : c.substr(0, HASHED_KEEP)) + base36(fnv1a(map_name, 0), 3);
}

std::vector<std::string> short_texture_names(const std::vector<std::string>& sources,
                                             const std::vector<std::string>& reserved)
{
    std::set<std::string> taken(reserved.begin(), reserved.end());
    std::map<std::string, std::string> given;
    // In sorted order, so that the names depend only on the set of sources.
    std::vector<std::string> sorted = sources;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& source : sorted) {
        const std::string plain = cleaned(last_part(source));
        std::string name = plain;
        // The loop runs only when the plain name is empty, too long or taken; each salt gives a
        // new hash, and five kept characters plus three make at most TEXTURE_NAME_MOST.
        for (uint32_t salt = 0; name.empty() || name.size() > TEXTURE_NAME_MOST || taken.count(name) != 0; ++salt) {
            name = plain.substr(0, HASHED_KEEP) + base36(fnv1a(source, salt), 3);
        }
        taken.insert(name);
        given.emplace(source, name);
    }
    std::vector<std::string> out;
    for (const std::string& s : sources) {
        // A source given twice gets the same name each time; e.g. "a/wall" keeps "wall", so
        // "b/wall" becomes "wall" and a hash of "b/wall".
        out.push_back(given[s]);
    }
    return out;
}

void find_level_textures(LevelModel& level, const TextureSearch& search, TextureFinds& finds)
{
    // The checker image serves only for its size.
    const tools::TextureImage checker = tools::make_missing();
    const auto checkered = [&](LevelTexture& t) {
        t.resource = search.resource;
        t.name = MISSING_TEXTURE_NAME;
        t.width = checker.width;
        t.height = checker.height;
    };
    // Sorted, which the binary_search below relies on; each entry holds a '/', so slash is found.
    const std::vector<std::string> in_base = base_texture_names(search.base);
    const TextureSources sources(search.pictures, search.packages, finds.warnings);
    std::vector<size_t> pictures;
    std::vector<TextureSource> found;
    std::vector<size_t> animated;
    bool missing = false;
    for (size_t i = 0; i < level.textures.size(); ++i) {
        LevelTexture& t = level.textures[i];
        const size_t slash = t.source.find('/');
        if (std::binary_search(in_base.begin(), in_base.end(), t.source)) {
            const std::string resource = t.source.substr(0, slash);
            const std::string name = t.source.substr(slash + 1);
            const std::filesystem::path file = std::filesystem::path(search.base) / "textures" / resource / (name + ".cmt");
            // A base file whose header fails the checks is warned of and falls through to the
            // checker.
            if (texture_file_size(file, t.width, t.height)) {
                t.resource = resource;
                t.name = name;
                continue;
            }
            finds.warnings.push_back("warning: '" + file.string() + "' holds no texture that can be drawn; \"" +
                                     t.source + "\" is drawn as a checker");
        } else if (animation_frame(t.source) >= 0) {
            // Frames are handled later by find_animated_textures, once the other textures' names
            // are taken.
            animated.push_back(i);
            continue;
        } else {
            // Found pictures are only recorded here; they are imported after short names are
            // chosen for all of them together.
            TextureSource source;
            if (sources.find(t.source, source)) {
                pictures.push_back(i);
                found.push_back(std::move(source));
                continue;
            }
            finds.warnings.push_back(sources.nowhere(t.source));
        }
        // Reached by a base texture that cannot be drawn and by a source found nowhere.
        checkered(t);
        missing = true;
    }
    std::vector<std::string> names_of;
    for (const size_t i : pictures) {
        names_of.push_back(level.textures[i].source);
    }
    // The sky names and the checker's name are reserved; the pictures' names are then added, so
    // animated textures avoid them too.
    std::vector<std::string> taken = sky_texture_names();
    taken.push_back(MISSING_TEXTURE_NAME);
    const std::vector<std::string> names = short_texture_names(names_of, taken);
    taken.insert(taken.end(), names.begin(), names.end());
    for (size_t k = 0; k < pictures.size(); ++k) {
        LevelTexture& t = level.textures[pictures[k]];
        tools::ImportedTexture imported;
        if (!import_source(found[k], t.source, imported, finds.warnings)) {
            checkered(t);
            missing = true;
            continue;
        }
        t.resource = search.resource;
        t.name = names[k];
        t.width = imported.levels.width;
        t.height = imported.levels.height;
        t.colour = mean_colour(imported.levels);
        if (imported.report.resized) {
            // The factors are the written size over the source size, so the faces of that texture
            // index count in the texels written.
            rescale_faces(level, static_cast<int>(pictures[k]),
                          static_cast<double>(t.width) / imported.report.source_width,
                          static_cast<double>(t.height) / imported.report.source_height);
        }
        // Only renamed textures are reported in the summary.
        if (t.name != t.source) {
            finds.summary.push_back(t.source + " is " + t.resource + "/" + t.name);
        }
        finds.files.push_back({"textures/" + t.resource + "/" + t.name + ".cmt", tools::cmt_bytes(imported.levels)});
    }
    // The indices returned are textures find_animated_textures could not make, which get the
    // checker.
    for (const size_t i : find_animated_textures(level, animated, search.resource, sources, taken, finds)) {
        checkered(level.textures[i]);
        missing = true;
    }
    find_level_sky(level, search, sources, finds);
    cut_out_brushes(level, finds);
    // A texture repeats: offsets kept within one repeat keep the files' floats exact.
    for (LevelBrush& b : level.brushes) {
        for (LevelFace& f : b.faces) {
            // Faces with a negative texture index are left alone.
            if (f.texture >= 0) {
                const LevelTexture& t = level.textures[static_cast<size_t>(f.texture)];
                // std::fmod keeps the sign: an offset of 300 on a width of 128 becomes 44, and -10
                // stays -10.
                f.axes.s_offset = std::fmod(f.axes.s_offset, static_cast<double>(t.width));
                f.axes.t_offset = std::fmod(f.axes.t_offset, static_cast<double>(t.height));
            }
        }
    }
    // The checker file is written once, and only when some texture uses it.
    if (missing) {
        finds.files.push_back({"textures/" + search.resource + "/" + MISSING_TEXTURE_NAME + ".cmt",
                               tools::cmt_bytes(tools::missing_levels())});
    }
}

} // namespace mapgen
