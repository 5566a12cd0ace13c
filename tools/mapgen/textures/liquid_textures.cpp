/*
 * Makes see-through copies of liquid textures. see_through_liquids collects each texture and alpha
 * pair that liquid faces of a brush with alpha below 255 wear, and names the copies with
 * short_texture_names, avoiding the sky's names and names already in the map's resource. It reads
 * each texture's bytes from this compile's files or the base and rebuilds them with
 * texture_with_alpha. It appends each copy as a new level texture, then points the faces at it. A
 * texture that cannot be read or rebuilt stays in place, drawn opaque, with one warning.
 */
#include "tools/mapgen/textures/liquid_textures.h"

#include "tools/mapgen/textures/texture_roles.h"

#include "tools/fsys/chunk_writer.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace mapgen {

namespace {

// The caller checks that four bytes remain at `at`.
uint32_t read32(const std::vector<uint8_t>& b, const size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The bytes of the texture file as this compile writes it, or as the base holds it.
bool texture_bytes(const LevelTexture& t, const TextureSearch& search, const TextureFinds& finds,
                   std::vector<uint8_t>& out)
{
    const std::string path = "textures/" + t.resource + "/" + t.name + ".cmt";
    // This compile's own files are searched first, since a texture it makes is not yet in the
    // base.
    for (const MapFile& f : finds.files) {
        if (f.name == path) {
            out = f.bytes;
            return true;
        }
    }
    std::ifstream in(std::filesystem::path(search.base) / path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

} // namespace

bool texture_with_alpha(const std::vector<uint8_t>& cmt, const int alpha, std::vector<uint8_t>& out)
{
    if (cmt.size() < 4) {
        return false;
    }
    const std::string form(cmt.begin(), cmt.begin() + 4);
    if (form != "MIPT" && form != "MAPT") {
        return false;
    }
    std::map<std::string, std::vector<uint8_t>> chunks;
    // After the four-byte form each chunk is a four-byte id, a four-byte little-endian length and
    // its data padded to a multiple of four.
    for (size_t at = 4; at < cmt.size();) {
        if (cmt.size() - at < 8) {
            return false;
        }
        const std::string id(cmt.begin() + static_cast<long>(at), cmt.begin() + static_cast<long>(at) + 4);
        const uint32_t length = read32(cmt, at + 4);
        // A length running past the end of the bytes fails the parse.
        if (length > cmt.size() - at - 8) {
            return false;
        }
        const auto from = cmt.begin() + static_cast<long>(at + 8);
        // A repeated id keeps its last chunk.
        chunks[id].assign(from, from + static_cast<long>(length));
        // A length of 5 advances by 8 + 8 = 16 bytes.
        at += 8 + ((static_cast<size_t>(length) + 3) & ~size_t{3});
    }
    const std::vector<uint8_t>& data = chunks["DATA"];
    // PAL8 must hold 256 colours of three bytes; operator[] inserts an empty chunk for a missing
    // id, which fails these checks.
    if (chunks["HEAD"].size() < 12 || chunks["PAL8"].size() != 768 || data.empty()) {
        return false;
    }
    // One alpha byte per byte of DATA, each set to `alpha` for an MIPT texture.
    std::vector<uint8_t> alphas(data.size(), static_cast<uint8_t>(alpha));
    if (form == "MAPT") {
        const std::vector<uint8_t>& had = chunks["ALPH"];
        if (had.size() != data.size()) {
            return false;
        }
        for (size_t i = 0; i < had.size(); ++i) {
            // An existing alpha is scaled by alpha / 255 and rounded: 100 with alpha 128 gives
            // (12800 + 127) / 255 = 50.
            alphas[i] = static_cast<uint8_t>((had[i] * alpha + 127) / 255);
        }
    }
    // Only HEAD, PAL8, DATA and ALPH are written out; any other chunks are dropped.
    tools::ChunkWriter w("MAPT");
    w.add("HEAD", chunks["HEAD"]);
    w.add("PAL8", chunks["PAL8"]);
    w.add("DATA", data);
    w.add("ALPH", alphas);
    out = w.bytes();
    return true;
}

void see_through_liquids(LevelModel& level, const TextureSearch& search, TextureFinds& finds)
{
    // Each (texture, alpha) that a see-through liquid face wears.
    std::map<std::pair<int, int>, int> copies;
    for (const LevelBrush& b : level.brushes) {
        if (b.role != BrushRole::LIQUID || b.alpha >= 255) {
            continue;
        }
        for (const LevelFace& f : b.faces) {
            if (f.look == FaceLook::LIQUID && f.texture >= 0) {
                // A pair already present is not added again; -1 is filled in below.
                copies.emplace(std::make_pair(f.texture, b.alpha), -1);
            }
        }
    }
    if (copies.empty()) {
        return;
    }
    // Their names: short, of the map's resource, apart from those it has
    // and those kept for its sky.
    std::vector<std::string> taken = sky_texture_names();
    for (const LevelTexture& t : level.textures) {
        if (t.resource == search.resource) {
            taken.push_back(t.name);
        }
    }
    std::vector<std::string> sources;
    for (const auto& [key, index] : copies) {
        // The alpha is appended so that each alpha gets its own short name: "stone/water alpha
        // 128" cleans to "wateralpha128", which is too long, so it becomes "water" and three hash
        // characters.
        sources.push_back(level.textures[static_cast<size_t>(key.first)].source + " alpha " + std::to_string(key.second));
    }
    const std::vector<std::string> names = short_texture_names(sources, taken);
    // names follows the map's order, and the loop below walks the same map in the same order, so
    // names[k] belongs to its pair.
    size_t k = 0;
    std::set<int> unread;
    for (auto& [key, index] : copies) {
        const std::string& name = names[k++];
        // Copied by value, because push_back below can reallocate level.textures.
        const LevelTexture original = level.textures[static_cast<size_t>(key.first)];
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> see_through;
        if (!texture_bytes(original, search, finds, bytes) || !texture_with_alpha(bytes, key.second, see_through)) {
            // The warning is given once per texture, however many alphas it is worn with.
            if (unread.insert(key.first).second) {
                finds.warnings.push_back("warning: texture \"" + original.source + "\" (" + original.resource + "/" +
                                         original.name + ") cannot be made see-through: its liquid is drawn opaque");
            }
            // The faces keep the original texture.
            index = key.first;
            continue;
        }
        LevelTexture copy = original;
        copy.resource = search.resource;
        copy.name = name;
        level.textures.push_back(copy);
        index = static_cast<int>(level.textures.size()) - 1;
        finds.files.push_back({"textures/" + copy.resource + "/" + copy.name + ".cmt", see_through});
        finds.summary.push_back(original.source + " see-through (alpha " + std::to_string(key.second) + ") is " +
                                copy.resource + "/" + copy.name);
    }
    // The same filter as the first pass, so every pair looked up by at() is in copies.
    for (LevelBrush& b : level.brushes) {
        if (b.role != BrushRole::LIQUID || b.alpha >= 255) {
            continue;
        }
        for (LevelFace& f : b.faces) {
            if (f.look == FaceLook::LIQUID && f.texture >= 0) {
                f.texture = copies.at(std::make_pair(f.texture, b.alpha));
            }
        }
    }
}

} // namespace mapgen
