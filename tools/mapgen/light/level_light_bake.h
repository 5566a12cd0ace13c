#pragma once
// The bake of a level's lightmaps, pass by pass over every sample of every
// polygon: the darkening of corners (first: the lights of their own dirt
// take it as they are added), the lights, the sky (suns and dome),
// reflected light, then minimum light, gamma and each polygon's colour
// table. Every pass runs on a pool of threads that lives for the bake; each
// job writes only its own polygon's samples, and every pseudo-random
// direction comes from the sample's own numbers, so any thread count gives
// the same file. Each pass has a file of its own (light_*_pass.cpp).
#include "tools/mapgen/light/light_map.h"

#include "tools/mapgen/light/light_falloff.h"
#include "tools/mapgen/light/light_tracer.h"
#include "tools/mapgen/common/pass_progress.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <time.h>

namespace mapgen::light_bake {

constexpr double PI = 3.14159265358979323846;
// Shadow rays start this far in front of the lit surface.
constexpr double RAY_LIFT = 0.5;
// Points tried on the way from a sample in solid to its polygon's middle.
constexpr int SETTLE_STEPS = 8;
// Directions a sun with a penumbra, the upper and the lower dome are taken from.
constexpr int PENUMBRA_RAYS = 12;
constexpr int DOME_RAYS = 48;
constexpr int DIRT_RAYS = 24;
constexpr int BOUNCE_RAYS = 32;
// How far reflected light is looked for.
constexpr double BOUNCE_REACH = 4096.0;
// Grey share of light a face reflects: all of it where its texture's colour
// is not known or "_bouncecolorscale" is 0; at 1, its texture's colour.
constexpr double REFLECTANCE = 0.5;
// Surface light copies: one every this many units of the face, this far in front of it.
constexpr double SURFACE_SPACING = 128.0;
constexpr double SURFACE_LIFT = 2.0;
// The editors' value per engine level. The engine keeps texture colours at
// half their painted brightness, so its level 64 draws a texture as painted,
// where the editors' engines draw 128, and its brightest, 127, draws it twice
// as bright, where theirs draw 255.
constexpr double VALUE_PER_LEVEL = 2.0;
constexpr double LEVEL_MOST = 127.0;
// The editors' brightest light value.
constexpr double EDITOR_VALUE_MOST = 255.0;

using Rgb = std::array<float, 3>;

inline Rgb rgb_add(const Rgb& a, const Rgb& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

inline Vec3 unit(const Vec3& v)
{
    const double l = length(v);
    return l > 0.0 ? scale(v, 1.0 / l) : Vec3{0, 0, 1};
}

// Two unit vectors at right angles to n.
inline void basis(const Vec3& n, Vec3& a, Vec3& b)
{
    a = unit(std::fabs(n[2]) < 0.9 ? cross(n, Vec3{0, 0, 1}) : cross(n, Vec3{1, 0, 0}));
    b = cross(n, a);
}

// A number in [0, 1) from two whole numbers: the same pair gives the same number.
inline double hash01(uint64_t a, uint64_t b)
{
    uint64_t x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<double>(x >> 11) / 9007199254740992.0;
}

// The directions of a pattern about +z, set about the normal n and turned
// about it by `turn` radians.
inline void set_about(const std::vector<Vec3>& pattern, const Vec3& n, double turn, std::vector<Vec3>& out)
{
    Vec3 a;
    Vec3 b;
    basis(n, a, b);
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    out.clear();
    for (const Vec3& d : pattern) {
        out.push_back(add(add(scale(a, d[0] * c - d[1] * s), scale(b, d[0] * s + d[1] * c)), scale(n, d[2])));
    }
}

// n directions spread evenly over the hemisphere around +z.
inline std::vector<Vec3> hemisphere(int n)
{
    std::vector<Vec3> out;
    const double golden = PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; ++i) {
        const double z = 1.0 - (i + 0.5) / n;
        const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
        out.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    return out;
}

struct PlacedLight {
    BakeLight light;
    double reach = 0.0;
    int dirt_curve = -1; // its own darkening, taken as it is added (in dirt_curves_); -1: the world's, in the finish
};

// How the occlusion of a sample darkens light: "_dirtscale" and "_dirtgain".
struct DirtCurve {
    double scale = 1.0;
    double gain = 1.0;
    // The share of light left at the occlusion (0: open, 1: closed in).
    float lit(double occluded) const
    {
        const double dark = std::clamp(scale * std::pow(occluded, 1.0 / gain), 0.0, 1.0);
        return static_cast<float>(1.0 - dark);
    }
};

// A polygon and its samples.
struct PolygonSamples {
    bool lit = false;
    const SurfaceFace* surface = nullptr; // its face of the surface map
    PolygonLightmap frame;
    size_t first = 0; // in the sample arrays
    int brush = -1;   // the brush whose face it lies on (level.brushes), or -1
    int face = -1;
    const EntityLighting* entity = nullptr;
    Box bounds;
    Vec3 centre{};
    Vec3 normal{};
};

inline bool same_texture(const std::string& a, const std::string& b)
{
    const auto last = [](const std::string& s) {
        const size_t slash = s.find_last_of("/\\");
        return slash == std::string::npos ? s : s.substr(slash + 1);
    };
    const auto lower = [](std::string s) {
        for (char& c : s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    };
    const std::string x = lower(a);
    const std::string y = lower(b);
    return x == y || last(x) == last(y);
}
class LevelBaker {
public:
    LevelBaker(const LevelModel& level, const SurfaceMap& surfaces, const LightOptions& options)
        : level_(level), lighting_(level.lighting), surfaces_(surfaces), pool_(options.threads),
          brushes_(light_brushes(level, pool_))
    {
        // The two trees are built side by side.
        pool_.run(2, [this](size_t k) {
            if (k == 0) {
                shadows_ = LightTracer(brushes_, [this](size_t b) { return casts_shadow(level_.brushes[b]); });
            } else {
                every_brush_ = LightTracer(brushes_, [](size_t) { return true; }, LightTracer::Split::MEDIAN);
            }
        });
        if (lighting_.entities.count(0) > 0) {
            world_ = lighting_.entities.at(0);
        }
    }

    Lightmaps run(LightPassTimes* times)
    {
        LightPassTimes t;
        timed(t.prepare, t.prepare_cpu, [this] { prepare(); });
        timed(t.dirt, t.dirt_cpu, [this] { dirt(); });
        timed(t.direct, t.direct_cpu, [this] { direct(); });
        timed(t.sky, t.sky_cpu, [this] { sky(); });
        timed(t.bounce, t.bounce_cpu, [this] { bounce(); });
        Lightmaps out;
        timed(t.finish, t.finish_cpu, [&] { out = finish(); });
        if (times != nullptr) {
            *times = t;
        }
        return out;
    }

private:
    static double cpu_now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }

    template <class F>
    static void timed(double& seconds, double& cpu, const F& f)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_now();
        f();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = cpu_now() - cpu_start;
    }

    // Runs work(polygon) for every polygon on the pool, the ones of most
    // samples first so that no long one is left for the end of the pass;
    // "light: NAME" and its progress go where the compiler's passes go.
    template <class Work>
    void each_polygon(const char* name, const Work& work)
    {
        PassProgress progress(std::string("light: ") + name, order_.size());
        pool_.run(order_.size(), [&](size_t k) {
            work(order_[k]);
            progress.advance();
        });
    }

    // A table of one value a sample. A large level's tables take gigabytes:
    // their memory comes in the system's large pages, else the workers
    // spend more time waiting on the system for each small page as they
    // first write it than they spend on the light.
    struct FreeMemory {
        void operator()(void* p) const { std::free(p); }
    };
    template <class T>
    struct SampleTable {
        std::unique_ptr<T[], FreeMemory> values;
        bool empty() const { return values == nullptr; }
        T& operator[](size_t s) { return values[s]; }
        const T& operator[](size_t s) const { return values[s]; }
    };
    template <class T>
    std::unique_ptr<T[], FreeMemory> sample_memory() const
    {
        constexpr size_t LARGE_PAGE = size_t{2} << 20;
        const size_t bytes = std::max(LARGE_PAGE, (samples_ * sizeof(T) + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE);
        void* const memory = std::aligned_alloc(LARGE_PAGE, bytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        madvise(memory, bytes, MADV_HUGEPAGE);
        return std::unique_ptr<T[], FreeMemory>(static_cast<T*>(memory));
    }
    template <class T>
    void fill(SampleTable<T>& table, const T& value)
    {
        constexpr size_t CHUNK = 1 << 16;
        table.values = sample_memory<T>();
        pool_.run((samples_ + CHUNK - 1) / CHUNK, [&](size_t c) {
            std::fill(table.values.get() + c * CHUNK, table.values.get() + std::min(samples_, (c + 1) * CHUNK), value);
        });
    }
    // The passes that a level leaves out keep no table: these give what they would hold.
    Rgb sky_at(size_t s) const { return sky_.empty() ? Rgb{} : sky_[s]; }
    float dirt_at(size_t s) const { return dirt_.empty() ? 1.0f : dirt_[s]; }
    Rgb bounce_at(size_t s) const { return bounce_.empty() ? Rgb{} : bounce_[s]; }
    Rgb floor_at(size_t s) const { return floor_.empty() ? Rgb{} : floor_[s]; }
    const Vec3& normal_at(const PolygonSamples& p, size_t s) const { return normal_.empty() ? p.normal : normal_[s]; }
    // The sample's point on its face: its k-th, row by row.
    static Vec3 point_at(const PolygonSamples& p, size_t k)
    {
        const int r = static_cast<int>(k) / p.frame.width;
        const int c = static_cast<int>(k) % p.frame.width;
        return lightmap_point(*p.surface, p.frame.s0 + LIGHT_TEXEL * c, p.frame.t0 + LIGHT_TEXEL * r);
    }

    const EntityLighting& entity_of(int entity) const
    {
        const auto found = lighting_.entities.find(entity);
        return found != lighting_.entities.end() ? found->second : world_;
    }

    bool casts_shadow(const LevelBrush& b) const
    {
        const auto found = lighting_.entities.find(b.entity);
        if (b.entity != 0 && found != lighting_.entities.end() && found->second.shadow != 0) {
            return found->second.shadow > 0 && b.role != BrushRole::TRIGGER && b.role != BrushRole::CLIP;
        }
        return stops_light(b.role);
    }

    // Calls compute(k) for the polygon's samples on even rows and columns
    // (and its last row and column) and fills the others from the nearest
    // of those beside them: for light that changes slowly over a face.
    template <class Compute>
    static void every_other(const PolygonLightmap& f, std::vector<Rgb>& out, const Compute& compute)
    {
        out.assign(static_cast<size_t>(f.width * f.height), Rgb{});
        each_kept(f, [&](size_t k) { out[k] = compute(k); });
        fill_between(f, out);
    }
    static bool kept(int i, int n) { return i % 2 == 0 || i == n - 1; }
    // Calls visit(k) for the samples every_other computes, in its order.
    template <class Visit>
    static void each_kept(const PolygonLightmap& f, const Visit& visit)
    {
        for (int r = 0; r < f.height; ++r) {
            for (int c = 0; c < f.width; ++c) {
                if (kept(r, f.height) && kept(c, f.width)) {
                    visit(static_cast<size_t>(r * f.width + c));
                }
            }
        }
    }
    // The samples each_kept leaves out, from the nearest kept ones beside them.
    static void fill_between(const PolygonLightmap& f, std::vector<Rgb>& out)
    {
        for (int r = 0; r < f.height; ++r) {
            for (int c = 0; c < f.width; ++c) {
                if (kept(r, f.height) && kept(c, f.width)) {
                    continue;
                }
                Rgb sum{};
                int n = 0;
                for (const int rr : {r - 1, r, r + 1}) {
                    for (const int cc : {c - 1, c, c + 1}) {
                        const bool take = (kept(r, f.height) ? rr == r : rr != r) && (kept(c, f.width) ? cc == c : cc != c);
                        if (take && rr >= 0 && rr < f.height && cc >= 0 && cc < f.width) {
                            sum = rgb_add(sum, out[static_cast<size_t>(rr * f.width + cc)]);
                            ++n;
                        }
                    }
                }
                for (size_t k = 0; k < 3; ++k) {
                    out[static_cast<size_t>(r * f.width + c)][k] = sum[k] / static_cast<float>(n);
                }
            }
        }
    }


    void prepare();

    void place_samples(size_t i);

    // Light smooth across the edges of brush entities that ask for it: each
    // sample's normal blended from its polygon's corners, each corner's the
    // mean of the faces of the entity meeting there at less than the angle.
    void phong();

    // The corners' normals blended at x as over the polygon's fan of
    // triangles from its first corner: in the triangle that holds x (or
    // comes nearest to), by x's weights in it.
    static Vec3 fan_blend(const std::vector<std::pair<Vec3, Vec3>>& corners, const Vec3& x, const Vec3& normal);

    const LevelTexture* texture_at(size_t polygon) const; // null when it has none of the level's
    std::string texture_of(size_t polygon) const;

    // The lights as they bake: the engine's own when the level says no
    // more, surface lights copied over their faces, soft lights spread.
    void place_lights();

    // Points over the polygon, one every SURFACE_SPACING units, at least its middle.
    std::vector<Vec3> surface_points(size_t i) const;


    void direct();

    // Whether the light's sphere meets the polygon's box and the light stands in front of its plane.
    static bool may_light(const PlacedLight& l, const PolygonSamples& p);

    void direct_polygon(size_t i);


    struct SkyRay {
        Vec3 toward; // from the sample toward the sky
        Rgb level;   // the level a face square to it gets
        double angle_scale = 1.0;
        bool dome = false; // soft: taken on every other sample
    };

    std::vector<SkyRay> sky_rays() const;

    bool sees_sky(const Vec3& from, const Vec3& toward) const;

    void sky();


    // Whether the world's dirt darkens the polygon.
    bool dirty(const PolygonSamples& p) const;

    // Whether a light of its own dirt darkens the polygon's share of it.
    bool darkens(const PlacedLight& l, const PolygonSamples& p) const;

    // The curve of each light of its own dirt: a light of "_dirt" 1, or one
    // whose "_dirtscale" or "_dirtgain" differs from the world's.
    void choose_dirt_curves();

    // The occlusion of the polygon's samples that every_other computes.
    std::vector<double> occlusion(size_t i, const std::vector<Vec3>& cone) const;

    void dirt();


    // The light at x on the brush face, from the samples of the polygon there.
    bool light_at(int brush, int face, const Vec3& x, const SampleTable<Rgb>& source, Rgb& out) const;

    // What each polygon reflects of each channel of light, over the grey
    // REFLECTANCE: its texture's colour as far as "_bouncecolorscale"
    // says. Empty when the key is 0: all grey.
    std::vector<Rgb> bounce_tints() const;

    void bounce();


    Lightmaps finish();

    const LevelModel& level_;
    const LevelLighting& lighting_;
    const SurfaceMap& surfaces_;
    WorkerPool pool_;
    LightBrushes brushes_;
    LightTracer shadows_;
    LightTracer every_brush_;
    EntityLighting world_;
    std::vector<PolygonSamples> polygons_;
    std::vector<size_t> order_; // the lit polygons, those of most samples first
    size_t samples_ = 0;
    std::vector<PlacedLight> lights_;
    std::vector<size_t> face_base_;  // of each brush, in face_first_
    std::vector<size_t> face_first_; // of each brush face, in on_face_ (one more at the end)
    std::vector<int> on_face_;       // the polygons on each brush face, face after face
    // Per sample; the tables of passes a level leaves out stay empty, and
    // the normals with no smooth shading (each the polygon's).
    SampleTable<Vec3> from_;
    SampleTable<Vec3> normal_;
    SampleTable<Rgb> direct_; // lights that the world's dirt darkens
    SampleTable<Rgb> clean_;  // lights that it does not: never darkened, or darkened by their own dirt
    SampleTable<Rgb> sky_;
    SampleTable<Rgb> floor_;  // local minimum lights
    SampleTable<float> dirt_; // the world's: the share of light left
    std::vector<DirtCurve> dirt_curves_;      // the world's first
    std::vector<SampleTable<float>> own_dirt_; // by curve, for the lights of their own dirt
    SampleTable<Rgb> bounce_;
    std::vector<std::map<int, std::vector<float>>> layers_; // per polygon, by lamp
};

} // namespace mapgen::light_bake
