/*
 * Turns a room description into a map's files and the procedural textures the map names, and
 * writes file lists to disk. generate_map parses the model and rejects texture names found neither
 * among its own textures nor in the base. It then builds the BSP and PVS and writes the plane,
 * tree, PVS and volume files, checking each set by reading it back before keeping it. Surfaces and
 * lightmaps then give the client files, and generated_textures picks the procedural textures to
 * ship. write_files serves both the map directory and the texture base.
 */
#include "tools/mapgen/mapgen.h"

#include "tools/fsys/write_bytes.h"
#include "tools/mapgen/tree/bsp_map.h"
#include "tools/mapgen/write/client_files.h"
#include "tools/mapgen/common/file_text.h"
#include "tools/mapgen/write/graph_writer.h"
#include "tools/mapgen/light/light_map.h"
#include "tools/mapgen/faces/surface_map.h"
#include "tools/textures/procedural.h"
#include "tools/mapgen/write/map_check.h"
#include "tools/mapgen/write/map_writers.h"
#include "tools/mapgen/vis/portal_flow.h"
#include "tools/mapgen/room_model.h"

#include <algorithm>
#include <filesystem>

namespace mapgen {

namespace {

// The textures mapgen writes itself when a map names them.
bool own_texture(const tools::NamedTexture& t) { return t.resource == tools::PROCEDURAL_RESOURCE && !t.cel; }

// The first texture statement, in line order, that names a texture neither
// mapgen nor the base holds.
bool textures_known(const RoomModel& model, const std::vector<std::string>& base_textures,
                    const std::vector<tools::NamedTexture>& own, std::string& error)
{
    // Gathers every named surface texture from the looks, mover textures and block textures;
    // unnamed ones are skipped.
    std::vector<const SurfaceTexture*> named;
    const auto add = [&named](const SurfaceTextures& textures) {
        for (const SurfaceTexture& t : textures) {
            if (!t.name.empty()) {
                named.push_back(&t);
            }
        }
    };
    for (const RoomLook& look : model.looks) {
        add(look.textures);
    }
    for (const SurfaceTextures& textures : model.mover_textures) {
        add(textures);
    }
    for (const SurfaceTextures& textures : model.block_textures) {
        add(textures);
    }
    // Checking in source-line order makes the error report the earliest offending line.
    std::sort(named.begin(), named.end(), [](const SurfaceTexture* a, const SurfaceTexture* b) { return a->line < b->line; });
    for (const SurfaceTexture* t : named) {
        const bool ours = std::any_of(own.begin(), own.end(), [t](const tools::NamedTexture& o) {
            // An own texture matches when its "resource/name" equals the statement's name exactly.
            return own_texture(o) && o.resource + "/" + o.name == t->name;
        });
        if (!ours && std::find(base_textures.begin(), base_textures.end(), t->name) == base_textures.end()) {
            error = "line " + std::to_string(t->line) + ": the base holds no texture " + t->name + " (\"textures/" +
                    t->name + ".cmt\")";
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<MapFile> generated_textures(const SurfaceMap& surfaces)
{
    const std::vector<tools::NamedTexture> own = tools::procedural_textures();
    std::vector<std::string> names;
    for (const TextureName& t : surfaces.textures) {
        // Only procedural-resource names are collected; other textures come from the base and are
        // never written here.
        if (t.resource == tools::PROCEDURAL_RESOURCE) {
            names.push_back(t.name);
        }
    }
    // The sky's files are named by replacing the last character of sky_name: six faces "btnesw"
    // for a box, otherwise the two layers "1" and "2". For example, a stem of "dusk" gives "dusk1"
    // and "dusk2".
    const std::string sky_stem = surfaces.sky_name.substr(0, surfaces.sky_name.size() - 1);
    for (const char c : std::string(surfaces.sky_box ? "btnesw" : "12")) {
        if (surfaces.sky_resource == tools::PROCEDURAL_RESOURCE) {
            names.push_back(sky_stem + c);
        }
    }
    std::vector<MapFile> out;
    for (const tools::NamedTexture& t : own) {
        // Output follows the order of procedural_textures, with each texture written once however
        // often it is named. Cel textures are never written.
        if (own_texture(t) && std::find(names.begin(), names.end(), t.name) != names.end()) {
            out.push_back({"textures/" + t.resource + "/" + t.name + ".cmt", tools::cmt_bytes(t.image)});
        }
    }
    return out;
}

bool generate_map(const std::string& description, MapFiles& out, std::string& error)
{
    // An empty base list means only mapgen's own textures are accepted.
    return generate_map(description, {}, out, error);
}

bool generate_map(const std::string& description, const std::vector<std::string>& base_textures, MapFiles& out,
                  std::string& error)
{
    // All three outputs are cleared first, so earlier contents never leak into a new result.
    out.files.clear();
    out.textures.clear();
    out.warnings.clear();
    RoomModel model;
    const std::vector<tools::NamedTexture> own = tools::procedural_textures();
    // Both steps fill error themselves on failure.
    if (!parse_room_model(description, model, error) || !textures_known(model, base_textures, own, error)) {
        return false;
    }
    out.warnings = model.warnings;
    const BspMap map = build_bsp(model);
    const VisibleSets pvs(compute_pvs(map));

    const std::string rplanes = write_rplanes(map, model.map_id);
    const std::string rtrees = write_rtrees(map, model.map_id);
    const std::vector<uint8_t> pvs_bin = write_pvs(pvs, static_cast<int>(map.cells.size()), model.map_id);
    // The written text is read back and compared against the map and PVS; its message gets a
    // prefix.
    if (!check_map_files(map, pvs, model.map_id, rplanes, rtrees, pvs_bin, error)) {
        error = "self-check failed: " + error;
        return false;
    }
    const VolumeMap volume = build_volume(model, map);
    const std::string volume_txt = write_volume(volume, model.map_id);
    if (!check_volume_file(model, map, volume, model.map_id, volume_txt, error)) {
        error = "self-check failed: volume.txt: " + error;
        return false;
    }
    out.files.push_back({"rplanes.txt", bytes_of(rplanes)});
    out.files.push_back({"rtrees.txt", bytes_of(rtrees)});
    out.files.push_back({"pvs.bin", pvs_bin});
    out.files.push_back({"volume.txt", bytes_of(volume_txt)});
    out.files.push_back({"graph.txt", bytes_of(write_graph(model))});

    const SurfaceMap surfaces = build_surfaces(model, map);
    const Lightmaps lightmaps = bake_lightmaps(model, map, surfaces);
    // Model 0, the world, gets every polygon except the mover walls. Each mover then gets six. For
    // example, 100 polygons and 2 movers with 12 walls give {88, 6, 6}.
    std::vector<int> model_polygons{static_cast<int>(surfaces.polygons.size() - map.mover_walls.size())};
    model_polygons.resize(1 + map.movers.size(), 6); // six walls a mover
    if (!add_client_files(surfaces, lightmaps, model_polygons, map.cells.size(), model.lights, model.map_id, out,
                          error)) {
        return false;
    }
    out.textures = generated_textures(surfaces);
    return true;
}

bool write_map_directory(const MapFiles& files, const std::string& directory, std::string& error)
{
    return write_files(files.files, directory, error);
}

bool write_map_textures(const MapFiles& files, const std::string& base, std::string& error)
{
    return write_files(files.textures, base, error);
}

bool write_files(const std::vector<MapFile>& files, const std::string& directory, std::string& error)
{
    for (const MapFile& f : files) {
        const std::filesystem::path path = std::filesystem::path(directory) / f.name;
        std::error_code ec;
        // A failure to create folders is ignored here; it shows up when the write fails.
        std::filesystem::create_directories(path.parent_path(), ec);
        // Writing stops at the first failed file, and files already written stay on disk.
        if (!tools::write_bytes(path.string().c_str(), f.bytes)) {
            error = "can't write " + path.string();
            return false;
        }
    }
    return true;
}

} // namespace mapgen
