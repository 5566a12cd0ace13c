// modelimport --simplify on a textured sphere of 4,060 triangles and 2,181
// vertices (a seam where its texture coordinates wrap): the whole import, from
// the OBJ file to the written model, brought to the form's 2,048 triangles.
// The counters give the counts before and after and the error reached.
#include "tests/support/scratch_dir.h"
#include "tests/tools/modelimport/obj_fixtures.h"
#include "tools/modelimport/mesh_simplify.h"
#include "tools/modelimport/model_import.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int SEGMENTS = 58;
constexpr int RINGS = 36;

void BM_ModelImportSimplify4000Triangles(benchmark::State& state)
{
    const scratch::ScratchDir folder("ostrel_bench_simplify_");
    const std::string path = folder.path("sphere.obj");
    std::ofstream(path) << seamed_sphere_obj(SEGMENTS, RINGS);
    modelimport::ImportJob job;
    job.sources = {path};
    job.base = folder.path("base");
    job.name = "sphere";
    job.simplify = true;
    std::vector<std::string> warnings;
    for (auto _ : state) {
        warnings.clear();
        std::vector<std::string> written;
        std::string error;
        if (!modelimport::import_model(job, warnings, written, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // The counts and the error, from a run of the simplifier alone.
    std::vector<modelimport::ObjMesh> frames(1);
    std::string error;
    if (!modelimport::read_obj(path, frames[0], warnings, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    modelimport::Simplified done;
    if (!modelimport::simplify_mesh(frames, {}, done, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["tris_before"] = done.before.triangles;
    state.counters["verts_before"] = done.before.vertices;
    state.counters["tris_after"] = done.after.triangles;
    state.counters["verts_after"] = done.after.vertices;
    state.counters["error_pct"] = 100.0 * done.error;
}

} // namespace

BENCHMARK(BM_ModelImportSimplify4000Triangles)->Unit(benchmark::kMillisecond);
