// modelimport --simplify on a textured sphere of 4,060 triangles and 2,181
// vertices (a seam where its texture coordinates wrap): the whole import, from
// the OBJ file to the written model, brought to the form's 2,048 triangles.
// The counters give the counts before and after and the error reached.
#include "tests/support/scratch_dir.h"
#include "tools/modelimport/mesh_simplify.h"
#include "tools/modelimport/model_import.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int SEGMENTS = 58;
constexpr int RINGS = 36;

std::string sphere_obj()
{
    std::string obj = "s 1\n";
    for (int r = 0; r <= RINGS; ++r) {
        const double th = M_PI * r / RINGS;
        for (int s = 0; s <= SEGMENTS; ++s) {
            const double ph = 2.0 * M_PI * s / SEGMENTS;
            obj += "v " + std::to_string(std::sin(th) * std::cos(ph)) + " " + std::to_string(std::cos(th)) + " " +
                   std::to_string(std::sin(th) * std::sin(ph)) + "\nvt " +
                   std::to_string(static_cast<double>(s) / SEGMENTS) + " " +
                   std::to_string(1.0 - static_cast<double>(r) / RINGS) + "\n";
        }
    }
    const int w = SEGMENTS + 1;
    for (int r = 0; r < RINGS; ++r) {
        for (int s = 0; s < SEGMENTS; ++s) {
            const std::string a = std::to_string(r * w + s + 1), b = std::to_string(r * w + s + 2),
                              c = std::to_string(r * w + s + 1 + w), d = std::to_string(r * w + s + 2 + w);
            if (r > 0) {
                obj += "f " + a + "/" + a + " " + c + "/" + c + " " + b + "/" + b + "\n";
            }
            if (r + 1 < RINGS) {
                obj += "f " + b + "/" + b + " " + c + "/" + c + " " + d + "/" + d + "\n";
            }
        }
    }
    return obj;
}

void BM_ModelImportSimplify4000Triangles(benchmark::State& state)
{
    const scratch::ScratchDir folder("ostrel_bench_simplify_");
    const std::string path = folder.path("sphere.obj");
    std::ofstream(path) << sphere_obj();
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
