// Drawable records per frame at 640 x 480: 20 meshes of 1,000 triangles lit
// by two lights each, and 5 emitters of 500 particles advanced and drawn.
#include "core/config_variable.h"
#include "core/print.h"
#include "core/random_table.h"
#include "core/sine_table.h"
#include "fsys/fsys.h"
#include "renderer/mesh_object.h"
#include "renderer/particle_render.h"
#include "renderer/screen_projection.h"
#include "tools/fsys/write_bytes.h"
#include "tools/models/demo_models.h"
#include "world/light_source.h"
#include "world/mesh_normals.h"
#include "tests/support/scratch_dir.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t W = 640;
constexpr int32_t H = 480;
// The strip count follows from these: ROWS rings of COLUMNS points make 21 × 26 = 546 points, and
// each strip joins two neighbouring rings with 2 × 26 = 52 corners, giving 52 − 2 = 50 triangles.
// meshes() checks for the resulting 20 × 50 = 1000 triangles, so changing either number makes that
// check skip the mesh benchmarks.
constexpr int ROWS = 21;    // a ball of 20 strips of 50 triangles
constexpr int COLUMNS = 26;

void quiet(int, const char*, uintptr_t) {}

// Scans the whole normal table for the entry with the largest dot product with n. Because the
// comparison is strict, a tie keeps the lower index. It reads entry 0 first, so MESH_NORMALS must
// be at least 1.
uint32_t nearest_normal(const Vector& n)
{
    uint32_t best = 0;
    for (uint32_t i = 1; i < MESH_NORMALS; ++i) {
        best = vec_dot(mesh_normals[i], n) > vec_dot(mesh_normals[best], n) ? i : best;
    }
    return best;
}

tools::ModelDesign ball(float radius)
{
    tools::ModelDesign d;
    d.skin_pattern = "cubes0";
    d.skins.push_back({32, 32, {}});
    tools::ModelFrame f;
    // A coordinate byte q decodes as −radius + q × 2·radius/255, so q = 0 gives −radius and q =
    // 255 gives +radius. For radius 12 the step is about 0.094.
    for (int k = 0; k < 3; ++k) {
        f.origin[k] = -radius;
        f.scale[k] = 2.0f * radius / 255.0f;
    }
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLUMNS; ++c) {
            // The half step keeps the rings off the poles. Ring 0 sits at −90° + 180°/42 ≈ −85.7°
            // and ring 20 at about +85.7°.
            const double lat = M_PI * (r + 0.5) / ROWS - M_PI / 2;
            // Dividing by COLUMNS − 1 puts column 25 at 2π, on top of column 0. The seam therefore
            // has its own column with texture column 25 instead of wrapping back to 0.
            const double lon = 2 * M_PI * c / (COLUMNS - 1);
            const Vector n = {float(std::cos(lat) * std::cos(lon)), float(std::cos(lat) * std::sin(lon)),
                              float(std::sin(lat))};
            // Each unit-sphere component in [−1, 1] maps to (n + 1) × 127.5 in [0, 255], matching
            // the origin and scale above.
            f.points.push_back({uint32_t(std::lrint((n.x + 1) * 127.5)), uint32_t(std::lrint((n.y + 1) * 127.5)),
                                uint32_t(std::lrint((n.z + 1) * 127.5)), nearest_normal(n)});
            // Keeps the vertex list the same length as the point list, so a single index addresses
            // both.
            d.vertices.push_back({0, 0});
        }
    }
    for (int r = 0; r + 1 < ROWS; ++r) {
        tools::ModelPolygon strip;
        strip.strip = true;
        for (int c = 0; c < COLUMNS; ++c) {
            // Corners alternate between ring r and ring r + 1, and the texture coordinates are the
            // column and ring numbers. For r = 0, c = 0 the corners are points 0 and 26.
            strip.corners.push_back({uint32_t(r * COLUMNS + c), float(c), float(r)});
            strip.corners.push_back({uint32_t((r + 1) * COLUMNS + c), float(c), float(r + 1)});
        }
        d.skins[0].polygons.push_back(strip);
    }
    d.sets.push_back({{0}, uint32_t(ROWS * COLUMNS)});
    d.groups.push_back({0, uint32_t(ROWS * COLUMNS)});
    d.frames.push_back(f);
    return d;
}

// Scene builds a scratch tree holding the demo models plus ball.txt and mounts it. It publishes
// the globals fsys, cvar_list, sine_table and random_table, and sets up a 640 × 480 projection
// over buffers it owns.
struct Scene {
    Scene()
    {
        set_stream_handler(quiet, 0);
        tools::write_demo_models(root.string());
        const std::string text = tools::model_text(ball(12.0f));
        tools::write_bytes((root / "models/demo/ball.txt").string().c_str(),
                           std::vector<uint8_t>(text.begin(), text.end()));
        files.init();
        files.mount(root.string().c_str(), 1, 10);
        fsys = &files;
        cvar_list = &variables;
        sine.init(4096);
        sine_table = &sine;
        random.init(4096);
        random_table = &random;

        pixels.assign(W * H, 0);
        depth.assign(W * H, 0);
        for (int32_t y = 0; y < H; ++y) {
            offsets.push_back(y * W);
            // depth is sized before this loop and never resized afterwards, so these row pointers
            // stay valid.
            rows.push_back(depth.data() + y * W);
        }
        p.window_pixels = pixels.data();
        p.line_offset = offsets.data();
        p.depth_buffer = depth.data();
        p.depth_rows = rows.data();
        p.xsize = W;
        p.ysize = H;
        // The division binds tighter than the shift, giving 320 << 16 and 240 << 16 in 16.16 fixed
        // point.
        p.centre_x_fixed = W / 2 << 16;
        p.centre_y_fixed = H / 2 << 16;
        // This is a scale of 320 in 16.16 fixed point, i.e. 20,971,520.
        p.xscale_fixed = p.yscale_fixed = 320.0 * 65536.0;
        p.rgb_layout[0] = 16;
        p.rgb_layout[1] = 8;
        p.rgb_layout[3] = 24;
        // Filling starts at 1 to avoid dividing by zero; entry 0 is left as it is.
        for (int i = 1; i < PROJECTION_RECIPROCALS; ++i) {
            p.reciprocal[i] = 1.0f / static_cast<float>(i);
        }
        mat_identity(p.transform);
        p.vars[PV_LIGHTING] = variables.link(CVTYPE_BOOL, 0x120, "R_Lighting", "True", 0);
        p.vars[PV_TEXTURE] = variables.link(CVTYPE_BOOL, 0x120, "R_Texture", "True", 0);
        p.vars[PV_MMX] = variables.link(CVTYPE_BOOL, 0x100, "MMX", "True", 0);
        // No default text is given here; meshes() sets this flag on every call, because all the
        // benchmarks share one Scene.
        p.vars[PV_PERSPMESH] = variables.link(CVTYPE_BOOL, 0x120, "R_Perspmesh", nullptr, 0);
        model.set_name("demo", "ball");
    }
    ~Scene()
    {
        // Releases each linked variable while the list is still alive, then nulls the slot so it
        // cannot be released twice.
        for (ConfigVariable*& v : p.vars) {
            if (v != nullptr) {
                variables.release(v);
                v = nullptr;
            }
        }
        p.depth_buffer = nullptr;
        p.depth_rows = nullptr;
        files.close();
        fsys = nullptr;
    }
    // Zeroing both buffers before each frame means every frame passes the same depth test, and
    // drawn() sees only the last frame.
    void clear()
    {
        std::memset(pixels.data(), 0, pixels.size() * sizeof(uint32_t));
        std::memset(depth.data(), 0, depth.size() * sizeof(uint16_t));
    }
    double drawn() const
    {
        // Counts the nonzero pixels; because of clear(), this is what the last frame wrote in a
        // nonzero colour.
        double n = 0;
        for (const uint32_t v : pixels) {
            n += v != 0 ? 1 : 0;
        }
        return n;
    }
    scratch::ScratchDir folder{"ostrel_bench_mesh_"};
    // This reference is bound in declaration order, so it depends on folder being declared above
    // it.
    const std::filesystem::path& root = folder.root();
    FSys files;
    ConfigVariableList variables;
    SineTable sine;
    RandomTable random;
    std::vector<uint32_t> pixels;
    std::vector<uint16_t> depth;
    std::vector<int32_t> offsets;
    std::vector<uint16_t*> rows;
    ScreenProjection p;
    MeshModel model;
};

Scene& scene()
{
    // Built on the first benchmark call, shared by all three benchmarks, and destroyed at exit.
    static Scene s;
    return s;
}

void meshes(benchmark::State& state, bool persp)
{
    Scene& s = scene();
    s.p.vars[PV_PERSPMESH]->set_bool(persp ? 1 : 0);
    LampData lamp;
    lamp.set_colour(0xFFE0C0);
    LightSource lights[2];
    for (LightSource& l : lights) {
        l.set_intensity(1.0f);
    }
    lights[0].set_range(4.0f);
    lights[0].set_lamp(&lamp);
    lights[0].set_position({-60, -40, 0}, {0, 0, 1});
    lights[1].set_range(3.0f);
    lights[1].set_colour(0x4060FF);
    lights[1].set_position({60, 40, 100}, {0, 0, 1});
    // The list runs from lights[0] to lights[1] and ends at nullptr. The lamp, the lights and the
    // links are locals, so they stay alive while objects draw in the loop below.
    EntityLink second = {&lights[1], nullptr};
    EntityLink first = {&lights[0], &second};
    std::vector<MeshObject> objects(20);
    for (int i = 0; i < 20; ++i) {
        MeshObject& m = objects[static_cast<size_t>(i)];
        m.attach(&s.model, s.p);
        m.set_skin(0x303030);
        m.light_list_a = &first;
        // Places the meshes on a 5 × 4 grid 28 units apart at depth 120: x runs from −56 to 56 and
        // y from −42 to 42.
        mat_translation(m.transform, {float((i % 5) - 2) * 28.0f, float((i / 5) - 1.5f) * 28.0f, 120.0f});
        mat_get_translation(m.position, m.transform);
    }
    // Checked after attach, so a missing or changed ball skips the benchmark instead of timing an
    // empty draw.
    if (s.model.model == nullptr || s.model.model->triangles != 1000) {
        state.SkipWithError("the ball did not load");
        return;
    }
    for (auto _ : state) {
        s.clear();
        for (MeshObject& m : objects) {
            m.draw(s.p);
        }
        benchmark::DoNotOptimize(s.pixels.data());
    }
    // The triangle figure is the fixed 20 × 1000; the pixel figure comes from the last timed
    // frame.
    state.counters["triangles"] = 20000;
    state.counters["pixels"] = s.drawn();
}

void BM_Meshes20x1000Lit(benchmark::State& state) { meshes(state, false); }
void BM_Meshes20x1000Persp(benchmark::State& state) { meshes(state, true); }

void BM_Emitters5x500(benchmark::State& state)
{
    Scene& s = scene();
    std::vector<ParticleRender> systems(5);
    for (int i = 0; i < 5; ++i) {
        ParticleRender& ps = systems[static_cast<size_t>(i)];
        ps.allocate(500);
        ps.set_mode(PARTICLE_CONTINUOUS | PARTICLE_BLEND);
        ps.setup_emitter({0, 0, 0}, {2, 2, 2}, {0, -20, 0}, {30, 20, 30}, 0);
        ps.set_acceleration({0, 40, 0});
        ps.set_colours(0x2080F0, 0x204010, s.p.rgb_layout);
        ps.set_fade(0.3f, 0.2f, 0.6f);
        ps.set_parameter(140);
        // The five emitters sit 30 units apart, at x from −60 to 60 and depth 100.
        mat_translation(ps.transform, {float(i - 2) * 30.0f, 0.0f, 100.0f});
        ps.start(100, 50, 140, 1, 140);
    }
    // Advancing each system 200 steps before timing means the timed loop does not start from the
    // just-started state.
    for (int warm = 0; warm < 200; ++warm) {
        for (ParticleRender& ps : systems) {
            ps.simulate(1);
        }
    }
    for (auto _ : state) {
        s.clear();
        for (ParticleRender& ps : systems) {
            ps.simulate(1);
            ps.draw(s.p);
        }
        benchmark::DoNotOptimize(s.pixels.data());
    }
    state.counters["pixels"] = s.drawn();
}

} // namespace

BENCHMARK(BM_Meshes20x1000Lit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Meshes20x1000Persp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Emitters5x500)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
