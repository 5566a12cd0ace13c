/*
 * Appends the client's six files to `out` and then checks them. The three small text files are
 * written one after another. Geometry and the lightmap are built at the same time on a pool of two
 * workers, and the lights file comes last. Everything is then handed to check_client_files along
 * with the structures the files came from. If that check fails, the error gets a prefix, all of
 * out.files is cleared, including any files it held before the call, and the answer is false.
 */
#include "tools/mapgen/write/client_files.h"

#include "tools/mapgen/write/client_check.h"
#include "tools/mapgen/write/client_writers.h"
#include "tools/mapgen/common/worker_pool.h"

#include <utility>

namespace mapgen {

bool add_client_files(const SurfaceMap& surfaces, const Lightmaps& lightmaps, const std::vector<int>& model_polygons,
                      size_t cells, const std::vector<Light>& lights, uint32_t map_id, MapFiles& out,
                      std::string& error)
{
    // A text file is stored as its bytes, one byte per character, with no terminator added.
    const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    out.files.push_back({"textures.txt", text(write_textures(surfaces, map_id))});
    out.files.push_back({"patches.txt", text(write_patches(surfaces, map_id))});
    out.files.push_back({"info.txt", text(write_info(surfaces, map_id))});
    // The two large files made at once, each on workers of its own.
    MapFile geometry{"geometry.txt", {}};
    MapFile lightmap{"lightmap.bin", {}};
    WorkerPool pool(2);
    // Task 0 fills only `geometry` and task 1 fills only `lightmap`. The two share nothing but the
    // read-only inputs.
    pool.run(2, [&](size_t k) {
        if (k == 0) {
            geometry.bytes = text(write_geometry(model_polygons, cells, surfaces, map_id));
        } else {
            lightmap.bytes = write_lightmap(lightmaps, map_id);
        }
    });
    out.files.push_back(std::move(geometry));
    out.files.push_back(std::move(lightmap));
    out.files.push_back({"lights.txt", text(write_lights(lights, map_id))});
    // All of `out` is passed, so the check sees these six files next to whatever `out` already
    // held.
    if (!check_client_files(lights, model_polygons, surfaces, lightmaps, map_id, out, error)) {
        error = "self-check failed: " + error;
        out.files.clear();
        return false;
    }
    return true;
}

} // namespace mapgen
