/*
 * Turns the generator's surface, lightmap and light structures into the files the client reads.
 * Each text writer starts with a header that names its format and the map id, then writes counts
 * before the lines they count. write_geometry spreads its per-item lines over text_in_chunks.
 * write_lightmap first lays out each polygon's byte offsets in one serial pass, so the workers can
 * fill separate ranges of preallocated buffers. It then wraps the result in a chunked file tagged
 * LIMP with HEAD, POLD, XLAT and RLMD, in that order.
 */
#include "tools/mapgen/write/client_writers.h"

#include "tools/fsys/chunk_writer.h"
#include "tools/mapgen/common/file_text.h"
#include "tools/mapgen/common/text_chunks.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>

namespace mapgen {

namespace {

constexpr uint32_t LIGHTMAP_VERSION = 1;
constexpr uint32_t INFO_SKY_BOX = 1;

// Three numbers separated by spaces, then a line end; used for vertices and for a face's texture
// origin and axes.
std::string point_line(const Point& p) { return number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + "\n"; }

} // namespace

std::string write_textures(const SurfaceMap& surfaces, uint32_t map_id)
{
    std::string out = "# textures of the map: resource and name\n" + header("textualTextures,version001", map_id);
    // The count line comes before the entries, so a reader knows how many lines follow.
    out += std::to_string(surfaces.textures.size()) + "\n";
    for (const TextureName& t : surfaces.textures) {
        out += t.resource + " " + t.name + "\n";
    }
    return out;
}

std::string write_patches(const SurfaceMap& surfaces, uint32_t map_id)
{
    std::string out = "# texture, scroll speeds in texels a second, warp mode and its parameters\n" +
                      header("textualPatches,version001", map_id);
    out += std::to_string(surfaces.patches.size()) + "\n";
    for (const PatchLine& p : surfaces.patches) {
        out += std::to_string(p.texture) + " " + number(p.speed_u) + " " + number(p.speed_v) + " " +
               std::to_string(p.mode) + " " + number(p.warp[0]) + " " + number(p.warp[1]) + " " +
               number(p.warp[2]) + " " + number(p.warp[3]) + "\n";
    }
    return out;
}

std::string write_info(const SurfaceMap& surfaces, uint32_t map_id)
{
    std::string out = header("textualInfo,version002", map_id);
    // The flags word is written in hex: INFO_SKY_BOX when the map has a sky box, otherwise 0.
    out += hex(surfaces.sky_box ? INFO_SKY_BOX : 0) + "\n";
    out += surfaces.sky_resource + " " + surfaces.sky_name + "\n";
    return out;
}

// Counts the vertex references of all polygons, which is the "vertex pointers" count in the
// geometry header. It must equal the number of corner pairs written per polygon below; for
// example, polygons of 3 and 4 vertices give 7.
static size_t corner_count(const SurfaceMap& surfaces)
{
    size_t n = 0;
    for (const SurfacePolygon& p : surfaces.polygons) {
        n += p.vertices.size();
    }
    return n;
}

std::string write_geometry(const std::vector<int>& model_polygons, size_t cells, const SurfaceMap& surfaces,
                           uint32_t map_id)
{
    std::string out = header("textualGeometry,version005", map_id);
    out += "# models, vertices, unused lines, faces, polygons, vertex pointers\n";
    // The lone 1 is the count of unused lines, and that one line is the "generated from N cells"
    // text written after the vertices.
    out += std::to_string(model_polygons.size()) + "\n" + std::to_string(surfaces.vertices.size()) + "\n1\n" +
           std::to_string(surfaces.faces.size()) + "\n" + std::to_string(surfaces.polygons.size()) + "\n" +
           std::to_string(corner_count(surfaces)) + "\n";
    out += "# per model: three unused numbers and its polygon count\n";
    for (const int n : model_polygons) {
        out += "0 0 0 " + std::to_string(n) + "\n";
    }
    out += text_in_chunks(surfaces.vertices.size(),
                          [&](size_t i, std::string& text) { text += point_line(surfaces.vertices[i]); });
    out += "generated from " + std::to_string(cells) + " cells\n";
    out += "# per face: plane, patch, flags; texture origin and axes\n";
    out += text_in_chunks(surfaces.faces.size(), [&](size_t i, std::string& text) {
        const SurfaceFace& f = surfaces.faces[i];
        text += std::to_string(f.plane) + " " + std::to_string(f.patch) + " " + std::to_string(f.flags) + "\n";
        text += point_line(f.origin) + point_line(f.u_axis) + point_line(f.v_axis);
    });
    out += "# per polygon: face, vertex count, then vertex and 0 for each corner\n";
    out += text_in_chunks(surfaces.polygons.size(), [&](size_t i, std::string& text) {
        const SurfacePolygon& p = surfaces.polygons[i];
        // For example, face 2 with vertices 5, 6 and 7 becomes "2 3 5 0 6 0 7 0".
        text += std::to_string(p.face) + " " + std::to_string(p.vertices.size());
        for (const int v : p.vertices) {
            text += " " + std::to_string(v) + " 0";
        }
        text += "\n";
    });
    return out;
}

// The bytes a polygon's entry takes in POLD and its samples in RLMD.
static size_t pold_size(const PolygonLightmap& lm)
{
    // Must match exactly the bytes put_pold_entry writes, because each worker copies its entry
    // into a slot of this size. Unlit: one zero word. Lit: five words (layer count and s0, s1, t0,
    // t1), one word per row, two words (first colour and data offset), then two per lamp layer.
    // For example, height 3 with one layer gives 4 * (5 + 3 + 2 + 2) = 48 bytes.
    return lm.lit ? 4 * (5 + static_cast<size_t>(lm.height) + 2 + 2 * lm.layers.size()) : 4;
}

static size_t samples_size(const PolygonLightmap& lm)
{
    // Base samples plus every lamp layer's samples, one byte each once copied into RLMD.
    size_t n = lm.samples.size();
    for (const LampLayer& layer : lm.layers) {
        n += layer.samples.size();
    }
    return n;
}

// A polygon's POLD entry, its samples starting at `data` in RLMD.
static void put_pold_entry(const PolygonLightmap& lm, size_t data, std::vector<uint8_t>& pold)
{
    if (!lm.lit) {
        put32(pold, 0);
        return;
    }
    // One more than the lamp layers, counting the base samples.
    put32(pold, static_cast<uint32_t>(lm.layers.size() + 1));
    put32(pold, static_cast<uint32_t>(lm.s0));
    put32(pold, static_cast<uint32_t>(lm.s1));
    put32(pold, static_cast<uint32_t>(lm.t0));
    put32(pold, static_cast<uint32_t>(lm.t1));
    // Each row word holds the row's start offset, r * width, as a low byte and a high byte, then
    // 0, then the width. For example, width 20 at row 3 gives the bytes 60, 0, 0, 20.
    for (int r = 0; r < lm.height; ++r) {
        const int offset = r * lm.width;
        pold.push_back(static_cast<uint8_t>(offset & 0xFF));
        pold.push_back(static_cast<uint8_t>(offset >> 8));
        pold.push_back(0);
        pold.push_back(static_cast<uint8_t>(lm.width));
    }
    put32(pold, static_cast<uint32_t>(lm.first_colour));
    // RLMD offsets follow the order used to copy samples in write_lightmap: base samples first,
    // then each layer in turn, each starting where the previous one ended.
    put32(pold, static_cast<uint32_t>(data));
    data += lm.samples.size();
    for (const LampLayer& layer : lm.layers) {
        put32(pold, static_cast<uint32_t>(layer.lamp));
        put32(pold, static_cast<uint32_t>(data));
        data += layer.samples.size();
    }
}

std::vector<uint8_t> write_lightmap(const Lightmaps& lightmaps, uint32_t map_id)
{
    // Where each polygon's entry and samples start, then the polygons
    // packed on the workers, each into its own place.
    const size_t count = lightmaps.polygons.size();
    // Prefix sums: entry p spans pold_at[p] to pold_at[p + 1], and the last element is the total.
    // For example, an unlit polygon followed by a lit one of height 3 with one layer gives pold_at
    // = 0, 4, 52.
    std::vector<size_t> pold_at(count + 1, 0);
    std::vector<size_t> data_at(count + 1, 0);
    uint32_t rows = 0;
    uint32_t references = 0;
    for (size_t p = 0; p < count; ++p) {
        const PolygonLightmap& lm = lightmaps.polygons[p];
        pold_at[p + 1] = pold_at[p] + pold_size(lm);
        data_at[p + 1] = data_at[p] + samples_size(lm);
        // Rows and layer references are counted only for lit polygons, since only their entries
        // carry row words and layer pairs.
        if (lm.lit) {
            rows += static_cast<uint32_t>(lm.height);
            references += static_cast<uint32_t>(lm.layers.size());
        }
    }
    std::vector<uint8_t> pold(pold_at[count]);
    std::vector<uint8_t> data(data_at[count]);
    WorkerPool pool;
    // Each polygon's place in `pold` and `data` is fixed by the prefix sums, so workers write
    // disjoint bytes. The output does not depend on how the polygons are split into ranges.
    pool.run_ranges(count, 256, [&](size_t begin, size_t end) {
        // One scratch entry per range, cleared and reused for each polygon.
        std::vector<uint8_t> entry;
        for (size_t p = begin; p < end; ++p) {
            const PolygonLightmap& lm = lightmaps.polygons[p];
            entry.clear();
            put_pold_entry(lm, data_at[p], entry);
            std::copy(entry.begin(), entry.end(), pold.begin() + static_cast<std::ptrdiff_t>(pold_at[p]));
            auto to = data.begin() + static_cast<std::ptrdiff_t>(data_at[p]);
            to = std::copy(lm.samples.begin(), lm.samples.end(), to);
            for (const LampLayer& layer : lm.layers) {
                to = std::copy(layer.samples.begin(), layer.samples.end(), to);
            }
        }
    });
    std::vector<uint8_t> head;
    // HEAD is nine words: version, map id, polygon count, colour count, RLMD size, row total, lamp
    // count, a zero, and the layer-reference total.
    for (const uint32_t word : {LIGHTMAP_VERSION, map_id, static_cast<uint32_t>(lightmaps.polygons.size()),
                                static_cast<uint32_t>(lightmaps.colours.size()), static_cast<uint32_t>(data.size()),
                                rows, static_cast<uint32_t>(lightmaps.lamp_count), 0u, references}) {
        put32(head, word);
    }
    std::vector<uint8_t> xlat;
    for (const auto& c : lightmaps.colours) {
        xlat.insert(xlat.end(), c.begin(), c.end());
    }
    // XLAT is padded with zero bytes to a multiple of four; for example, 15 colour bytes become
    // 16.
    while (xlat.size() % 4 != 0) {
        xlat.push_back(0);
    }
    tools::ChunkWriter w("LIMP");
    w.reserve(4 + 4 * 8 + head.size() + pold.size() + xlat.size() + data.size() + 3);
    w.add("HEAD", head);
    w.add("POLD", pold);
    w.add("XLAT", xlat);
    w.add("RLMD", data);
    return w.take();
}

std::string write_lights(const std::vector<Light>& lights, uint32_t map_id)
{
    std::string out = header("textualLights,version010", map_id);
    out += std::to_string(lights.size()) + "\n";
    int n = 0;
    for (const Light& l : lights) {
        // Range = (4 f1)^(2 / (f2 + 1)): with f2 = 1 that is 4 f1.
        out += "light " + std::to_string(n++) + "\n0 0 0\n-\n" + point_line(l.position);
        // The written f1 is range / 4 with f2 fixed at 1; for example, a range of 400 is written
        // as 100.
        out += number(l.range / 4.0) + " 1 0 " + number(l.intensity) + "\n";
        out += std::to_string(l.lamp) + " " + std::to_string(l.colour[0]) + " " + std::to_string(l.colour[1]) + " " +
               std::to_string(l.colour[2]) + "\n";
    }
    return out;
}

} // namespace mapgen
