// The lightmaps of a level, pass by pass over every sample of every polygon:
// the lights, the sky (suns and dome), the darkening of corners, reflected
// light, then minimum light, gamma and each polygon's colour table. Every
// pass runs on a pool of threads that lives for the bake; each job writes
// only its own polygon's samples, and every pseudo-random direction comes
// from the sample's own numbers, so any thread count gives the same file.
#include "tools/mapgen/light_map.h"

#include "tools/mapgen/light_falloff.h"
#include "tools/mapgen/light_palette.h"
#include "tools/mapgen/light_tracer.h"
#include "tools/mapgen/vec3.h"
#include "tools/mapgen/winding.h"
#include "tools/mapgen/worker_pool.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>

namespace mapgen {

namespace {

// Used for degree-to-radian turns and for the golden angle of the spiral directions below.
constexpr double PI = 3.14159265358979323846;
// Shadow rays start this far in front of the lit surface.
constexpr double RAY_LIFT = 0.5;
// Points tried on the way from a sample in solid to its polygon's middle.
constexpr int SETTLE_STEPS = 8;
// Directions a sun with a penumbra, the upper and the lower dome are taken from.
constexpr int PENUMBRA_RAYS = 12;
constexpr int DOME_RAYS = 48;
// Directions per dirt sample; the occlusion total is divided by this count, so the count changes
// the noise but not the scale.
constexpr int DIRT_RAYS = 24;
// Rays per bounce sample; each ray's light is scaled by gain / BOUNCE_RAYS, so the mean, not the
// sum, reaches the sample.
constexpr int BOUNCE_RAYS = 32;
// How far reflected light is looked for.
constexpr double BOUNCE_REACH = 4096.0;
// Grey share of light a face reflects, where its texture's colour is not known.
constexpr double REFLECTANCE = 0.5;
// Surface light copies: one every this many units of the face, this far in front of it.
constexpr double SURFACE_SPACING = 128.0;
// Also the slack in direct_polygon: a light more than this far behind a polygon's plane skips that
// polygon.
constexpr double SURFACE_LIFT = 2.0;
// The editors' value per engine level.
constexpr double VALUE_PER_LEVEL = 4.0;
// The highest engine level: gamma works within 0..LEVEL_MOST, finish clamps to it and stores twice
// the level, so a stored colour byte is at most 254.
constexpr double LEVEL_MOST = 127.0;

using Rgb = std::array<float, 3>;

// Adds channel by channel.
Rgb rgb_add(const Rgb& a, const Rgb& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

Vec3 unit(const Vec3& v)
{
    // A zero vector gives +z instead of a division by zero.
    const double l = length(v);
    return l > 0.0 ? scale(v, 1.0 / l) : Vec3{0, 0, 1};
}

// Two unit vectors at right angles to n.
void basis(const Vec3& n, Vec3& a, Vec3& b)
{
    // The helper axis is +z unless n lies within |n.z| >= 0.9 of it, then +x, so the cross product
    // never shrinks to nothing; b is unit length only when n is.
    a = unit(std::fabs(n[2]) < 0.9 ? cross(n, Vec3{0, 0, 1}) : cross(n, Vec3{1, 0, 0}));
    b = cross(n, a);
}

// A number in [0, 1) from two whole numbers: the same pair gives the same number.
double hash01(uint64_t a, uint64_t b)
{
    // Mixes both inputs into one 64-bit word, then three shift-and-multiply rounds spread every
    // input bit over the word; the top 53 bits over the divisor land in [0, 1).
    uint64_t x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<double>(x >> 11) / 9007199254740992.0;
}

// n directions spread evenly over the hemisphere around +z (z above `lowest`).
std::vector<Vec3> hemisphere(int n)
{
    std::vector<Vec3> out;
    // The golden angle: each direction turns this far round the pole from the one before, so no
    // two line up.
    const double golden = PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; ++i) {
        // Heights step evenly from 1 - 0.5/n down to 0.5/n, and equal steps of height cover equal
        // areas of the sphere. With n = 4: z = 0.875, 0.625, 0.375, 0.125; none lies on the pole
        // or the rim.
        const double z = 1.0 - (i + 0.5) / n;
        const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
        out.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    return out;
}

// A light as it bakes, with the distance past which light_reach gives it no effect; direct_polygon
// culls polygons by box and samples by distance against that reach.
struct PlacedLight {
    BakeLight light;
    double reach = 0.0;
};

// A polygon and its samples.
struct PolygonSamples {
    // False for sky faces: they get no samples, and every pass skips them.
    bool lit = false;
    // The sample grid: sample (r, c) of the polygon is sample first + r * width + c of the shared
    // arrays.
    PolygonLightmap frame;
    size_t first = 0; // in the sample arrays
    int brush = -1;   // the brush whose face it lies on (level.brushes), or -1
    int face = -1;
    // Points into lighting_.entities or at world_; set in place_samples and read by every later
    // pass.
    const EntityLighting* entity = nullptr;
    // The box of the polygon's corners, tested against each light's reach.
    Box bounds;
    // The plain mean of the corners, not the area's centre.
    Vec3 centre{};
    Vec3 normal{};
};

// Matches names without regard to case, whole or by the part after the last '/' or '\':
// "base/LIGHT1" and "light1" both come down to "light1".
bool same_texture(const std::string& a, const std::string& b)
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

// Holds the whole bake's state; run calls the passes in order, and every per-sample array is
// indexed by the global sample number that prepare gives out.
class LevelBaker {
public:
    // shadows_ traces only the brushes casts_shadow accepts, which reads lighting_, declared and
    // so set before shadows_; every_brush_ accepts all brushes and serves only to find the brush
    // face under a polygon.
    LevelBaker(const LevelModel& level, const SurfaceMap& surfaces, const LightOptions& options)
        : level_(level), lighting_(level.lighting), surfaces_(surfaces), pool_(options.threads),
          shadows_(level, [this](const LevelBrush& b) { return casts_shadow(b); }),
          every_brush_(level, [](const LevelBrush&) { return true; })
    {
        // Entity 0's settings are the fallback for every entity without its own; without them
        // world_ keeps its defaults.
        if (lighting_.entities.count(0) > 0) {
            world_ = lighting_.entities.at(0);
        }
    }

    // The order matters: prepare sizes the arrays, places the lights and builds the face lookup;
    // bounce reads what direct, sky and dirt wrote, and finish sums every array.
    Lightmaps run(LightPassTimes* times)
    {
        LightPassTimes t;
        timed(t.prepare, [this] { prepare(); });
        timed(t.direct, [this] { direct(); });
        timed(t.sky, [this] { sky(); });
        timed(t.dirt, [this] { dirt(); });
        timed(t.bounce, [this] { bounce(); });
        Lightmaps out;
        timed(t.finish, [&] { out = finish(); });
        // The pass times reach the caller only when it passes somewhere to put them.
        if (times != nullptr) {
            *times = t;
        }
        return out;
    }

private:
    template <class F>
    static void timed(double& seconds, const F& f)
    {
        // steady_clock, so a change of the wall clock during a pass does not skew its time.
        const auto start = std::chrono::steady_clock::now();
        f();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    const EntityLighting& entity_of(int entity) const
    {
        // An entity without settings of its own takes world_.
        const auto found = lighting_.entities.find(entity);
        return found != lighting_.entities.end() ? found->second : world_;
    }

    bool casts_shadow(const LevelBrush& b) const
    {
        const auto found = lighting_.entities.find(b.entity);
        // A non-world brush whose entity sets a non-zero shadow decides by its sign: positive
        // casts, except for triggers and clips; negative never casts.
        if (b.entity != 0 && found != lighting_.entities.end() && found->second.shadow != 0) {
            return found->second.shadow > 0 && b.role != BrushRole::TRIGGER && b.role != BrushRole::CLIP;
        }
        // World brushes, entities without settings and shadow 0 fall back on what the brush role
        // does.
        return stops_light(b.role);
    }

    // Calls compute(k) for the polygon's samples on even rows and columns
    // (and its last row and column) and fills the others from the nearest
    // of those beside them: for light that changes slowly over a face.
    template <class Compute>
    static void every_other(const PolygonLightmap& f, std::vector<Rgb>& out, const Compute& compute)
    {
        // Even indexes and the last one are computed: with width 6, columns 0, 2, 4 and 5.
        const auto kept = [](int i, int n) { return i % 2 == 0 || i == n - 1; };
        // Every sample starts at zero; the first loop fills the computed ones and the second the
        // rest.
        out.assign(static_cast<size_t>(f.width * f.height), Rgb{});
        for (int r = 0; r < f.height; ++r) {
            for (int c = 0; c < f.width; ++c) {
                if (kept(r, f.height) && kept(c, f.width)) {
                    out[static_cast<size_t>(r * f.width + c)] = compute(static_cast<size_t>(r * f.width + c));
                }
            }
        }
        // The fill reads only computed samples, so the order it visits skipped ones in does not
        // matter.
        for (int r = 0; r < f.height; ++r) {
            for (int c = 0; c < f.width; ++c) {
                if (kept(r, f.height) && kept(c, f.width)) {
                    continue;
                }
                Rgb sum{};
                int n = 0;
                for (const int rr : {r - 1, r, r + 1}) {
                    for (const int cc : {c - 1, c, c + 1}) {
                        // In a computed row, a skipped sample takes its left and right neighbours;
                        // in a computed column, those above and below; with neither, the four
                        // diagonals. An odd index short of the last always has both neighbours in
                        // range, so n is 2 or 4 and never zero.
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

    // ---- prepare ----

    void prepare()
    {
        // Sizes the shared arrays in a serial pass first, so each parallel job later writes only
        // its polygon's slice.
        const size_t count = surfaces_.polygons.size();
        polygons_.resize(count);
        size_t samples = 0;
        for (size_t i = 0; i < count; ++i) {
            PolygonSamples& p = polygons_[i];
            const SurfacePolygon& sp = surfaces_.polygons[i];
            const SurfaceFace& face = surfaces_.faces[static_cast<size_t>(sp.face)];
            // Sky faces are left unlit and take no samples.
            if ((face.flags & FACE_FLAG_SKY) != 0) {
                continue;
            }
            p.lit = true;
            p.frame = lightmap_frame(sp);
            // A running offset: polygons' samples lie back to back in polygon order.
            p.first = samples;
            samples += static_cast<size_t>(p.frame.width * p.frame.height);
        }
        point_.resize(samples);
        from_.resize(samples);
        normal_.resize(samples);
        direct_.assign(samples, Rgb{});
        clean_.assign(samples, Rgb{});
        sky_.assign(samples, Rgb{});
        floor_.assign(samples, Rgb{});
        // 1 means no darkening, so a polygon the dirt pass skips keeps its full light.
        dirt_.assign(samples, 1.0f);
        bounce_.assign(samples, Rgb{});
        // One map per polygon, so jobs add lamp layers without sharing a container.
        layers_.resize(count);
        pool_.run(count, [this](size_t i) { place_samples(i); });
        // Needs each polygon's normal, entity and sample points from place_samples.
        phong();
        for (const LevelBrush& b : level_.brushes) {
            // Where brush b's faces start in on_face_: brushes of 6 and 5 faces give bases 0 and 6
            // and 11 lists.
            face_base_.push_back(on_face_.size());
            on_face_.resize(on_face_.size() + b.faces.size());
        }
        // Filled in polygon order, so each list ascends and light_at's first match is the lowest
        // polygon.
        for (size_t i = 0; i < count; ++i) {
            const PolygonSamples& p = polygons_[i];
            if (p.lit && p.brush >= 0 && p.face >= 0) {
                on_face_[face_base_[static_cast<size_t>(p.brush)] + static_cast<size_t>(p.face)].push_back(static_cast<int>(i));
            }
        }
        // Last, since surface lights are spread over polygons by their lit flag, centre and
        // normal.
        place_lights();
    }

    void place_samples(size_t i)
    {
        PolygonSamples& p = polygons_[i];
        if (!p.lit) {
            return;
        }
        const SurfacePolygon& sp = surfaces_.polygons[i];
        const SurfaceFace& face = surfaces_.faces[static_cast<size_t>(sp.face)];
        // Every sample starts with the face normal; phong may bend it later.
        p.normal = face.normal;
        p.bounds = empty_bounds();
        Vec3 centre{};
        for (const int v : sp.vertices) {
            const Point& x = surfaces_.vertices[static_cast<size_t>(v)];
            for (size_t k = 0; k < 3; ++k) {
                // Each corner adds its share of the mean.
                centre[k] += x[k] / static_cast<double>(sp.vertices.size());
                p.bounds.lo[k] = std::min(p.bounds.lo[k], x[k]);
                p.bounds.hi[k] = std::max(p.bounds.hi[k], x[k]);
            }
        }
        p.centre = centre;
        const Plane plane{face.normal, dot(face.normal, centre)};
        // Uses every_brush_, so a polygon on a brush that casts no shadow still finds its brush
        // and entity; no brush found gives -1 and the world entity.
        const std::pair<int, int> on = every_brush_.face_at(centre, plane);
        p.brush = on.first;
        p.face = on.second;
        p.entity = &entity_of(p.brush >= 0 ? level_.brushes[static_cast<size_t>(p.brush)].entity : 0);
        const Vec3 lifted_centre = add(centre, scale(face.normal, RAY_LIFT));
        for (int r = 0; r < p.frame.height; ++r) {
            for (int c = 0; c < p.frame.width; ++c) {
                const size_t s = p.first + static_cast<size_t>(r * p.frame.width + c);
                // Samples sit LIGHT_TEXEL apart in s and t from the frame's corner.
                point_[s] = lightmap_point(face, p.frame.s0 + LIGHT_TEXEL * c, p.frame.t0 + LIGHT_TEXEL * r);
                normal_[s] = face.normal;
                // The light falls off from the sample itself; whether it
                // arrives is seen from a point in the open just before it.
                // A sample the polygon's edge shares with a brush beside it
                // would lie in solid and darken the edge: it takes its light
                // from the first point toward the polygon's middle in the open.
                Vec3 from = add(point_[s], scale(face.normal, RAY_LIFT));
                if (shadows_.inside(from)) {
                    Vec3 settled = lifted_centre;
                    // Tries 1/8 to 7/8 of the way to the lifted centre; the first point in the
                    // open wins, and if all seven are in solid the lifted centre itself is used.
                    for (int step = 1; step < SETTLE_STEPS; ++step) {
                        const double f = static_cast<double>(step) / SETTLE_STEPS;
                        const Vec3 q = add(from, scale(sub(lifted_centre, from), f));
                        if (!shadows_.inside(q)) {
                            settled = q;
                            break;
                        }
                    }
                    from = settled;
                }
                from_[s] = from;
            }
        }
    }

    // Light smooth across the edges of brush entities that ask for it: each
    // sample's normal blended from its polygon's corners, each corner's the
    // mean of the faces of the entity meeting there at less than the angle.
    void phong()
    {
        // Keyed by exact corner coordinates: only polygons whose corners match exactly share a
        // smoothed normal.
        std::map<Point, std::vector<std::pair<Vec3, const EntityLighting*>>> at_corner;
        bool any = false;
        for (size_t i = 0; i < polygons_.size(); ++i) {
            const PolygonSamples& p = polygons_[i];
            if (!p.lit || !p.entity->phong) {
                continue;
            }
            any = true;
            for (const int v : surfaces_.polygons[i].vertices) {
                auto& list = at_corner[surfaces_.vertices[static_cast<size_t>(v)]];
                // The same entity's normal is stored once per corner, so a face split into several
                // polygons does not weigh more than its neighbour.
                const bool known = std::any_of(list.begin(), list.end(), [&](const auto& e) {
                    return e.second == p.entity && dot(e.first, p.normal) > 1.0 - 1e-9;
                });
                if (!known) {
                    list.emplace_back(p.normal, p.entity);
                }
            }
        }
        // Without any smoothing entity the normals stay the face normals and the parallel pass is
        // skipped.
        if (!any) {
            return;
        }
        // at_corner is only read here; at() rather than [] keeps the jobs from inserting into it.
        pool_.run(polygons_.size(), [&](size_t i) {
            const PolygonSamples& p = polygons_[i];
            if (!p.lit || !p.entity->phong) {
                return;
            }
            // A phong_angle of 60 gives a limit of 0.5: neighbours within 60 degrees of this
            // polygon are averaged in, its own normal always among them.
            const double limit = std::cos(p.entity->phong_angle * PI / 180.0);
            std::vector<std::pair<Vec3, Vec3>> corners; // position, normal
            for (const int v : surfaces_.polygons[i].vertices) {
                const Point& x = surfaces_.vertices[static_cast<size_t>(v)];
                Vec3 sum{};
                for (const auto& [n, e] : at_corner.at(x)) {
                    if (e == p.entity && dot(n, p.normal) >= limit) {
                        sum = add(sum, n);
                    }
                }
                corners.emplace_back(x, unit(sum));
            }
            for (size_t s = p.first; s < p.first + static_cast<size_t>(p.frame.width * p.frame.height); ++s) {
                normal_[s] = unit(fan_blend(corners, point_[s], p.normal));
                // A blended normal lying in or behind the polygon's plane is replaced, so a sample
                // never turns away from its own face.
                if (dot(normal_[s], p.normal) <= 0.0) {
                    normal_[s] = p.normal;
                }
            }
        });
    }

    // The corners' normals blended at x as over the polygon's fan of
    // triangles from its first corner: in the triangle that holds x (or
    // comes nearest to), by x's weights in it.
    static Vec3 fan_blend(const std::vector<std::pair<Vec3, Vec3>>& corners, const Vec3& x, const Vec3& normal)
    {
        // The blend of the best triangle so far; best_least keeps how far inside it x lies.
        Vec3 best{};
        double best_least = -1e30;
        for (size_t k = 1; k + 1 < corners.size(); ++k) {
            const Vec3& a = corners[0].first;
            const Vec3& b = corners[k].first;
            const Vec3& c = corners[k + 1].first;
            // Twice the triangle's area, signed along the face normal, so the weights below keep
            // their signs.
            const double area = dot(cross(sub(b, a), sub(c, a)), normal);
            // Triangles with no area give no weights and are passed over.
            if (std::fabs(area) < 1e-9) {
                continue;
            }
            // Each weight is the share of area of the triangle that x makes with the other two
            // corners: 1 at its own corner, 0 on the far edge.
            const double wa = dot(cross(sub(b, x), sub(c, x)), normal) / area;
            const double wb = dot(cross(sub(c, x), sub(a, x)), normal) / area;
            const double wc = 1.0 - wa - wb;
            // Inside a triangle every weight is at least 0; outside, the triangle whose smallest
            // weight is largest is the one x comes nearest.
            const double least = std::min({wa, wb, wc});
            if (least > best_least) {
                best_least = least;
                // Negative weights count as 0; the sum may then fall short of 1, which the
                // caller's unit() makes good.
                const double ca = std::max(wa, 0.0);
                const double cb = std::max(wb, 0.0);
                const double cc = std::max(wc, 0.0);
                best = add(add(scale(corners[0].second, ca), scale(corners[k].second, cb)), scale(corners[k + 1].second, cc));
            }
        }
        // Fewer than three corners or only flat triangles leave the face normal.
        return best_least > -1e30 ? best : normal;
    }

    std::string texture_of(size_t polygon) const
    {
        const SurfaceFace& f = surfaces_.faces[static_cast<size_t>(surfaces_.polygons[polygon].face)];
        // A face without a valid patch, or a patch with an unknown texture, gives an empty name.
        if (f.patch < 0 || static_cast<size_t>(f.patch) >= surfaces_.patches.size()) {
            return std::string();
        }
        const int texture = surfaces_.patches[static_cast<size_t>(f.patch)].texture;
        return texture >= 0 && static_cast<size_t>(texture) < level_.textures.size()
                   ? level_.textures[static_cast<size_t>(texture)].source
                   : std::string();
    }

    // The lights as they bake: the engine's own when the level says no
    // more, surface lights copied over their faces, soft lights spread.
    void place_lights()
    {
        std::vector<BakeLight> lights = lighting_.lights;
        // Without a lighting description the engine's own lights are converted: the value is
        // LIGHT_LEVEL * VALUE_PER_LEVEL per unit of intensity, the range is scaled by 100 into
        // linear_end, and colour bytes come to 0..1.
        if (!lighting_.described) {
            for (const Light& l : level_.lights) {
                BakeLight b;
                b.position = l.position;
                b.value = LIGHT_LEVEL * VALUE_PER_LEVEL * l.intensity;
                b.linear_end = l.range * 100.0;
                b.angle_scale = 1.0;
                b.colour = {l.colour[0] / 255.0, l.colour[1] / 255.0, l.colour[2] / 255.0};
                b.lamp = l.lamp;
                lights.push_back(b);
            }
        }
        std::vector<BakeLight> copies;
        for (const BakeLight& l : lights) {
            // A light without a surface passes through unchanged.
            if (l.surface.empty()) {
                copies.push_back(l);
                continue;
            }
            // A surface light is never placed itself: it becomes one copy per point of every lit
            // polygon whose texture matches, lifted SURFACE_LIFT along the polygon's normal.
            for (size_t i = 0; i < polygons_.size(); ++i) {
                if (polygons_[i].lit && same_texture(texture_of(i), l.surface)) {
                    for (const Vec3& x : surface_points(i)) {
                        BakeLight c = l;
                        c.surface.clear();
                        c.position = add(x, scale(polygons_[i].normal, SURFACE_LIFT));
                        copies.push_back(c);
                    }
                }
            }
        }
        for (size_t n = 0; n < copies.size(); ++n) {
            const BakeLight& l = copies[n];
            // A soft light becomes `samples` lights spread through its ball, each with value /
            // samples, so their total matches the one light.
            if (l.deviance > 0.0 && l.samples > 1) {
                for (int k = 0; k < l.samples; ++k) {
                    // A point in the ball of radius deviance, the same each run.
                    Vec3 d{};
                    // Tries points of the cube around the origin until one falls in the unit ball;
                    // after 16 misses the last point is kept as it is. Each try reads three hash
                    // values seeded by the copy's index, k and the try.
                    for (int tries = 0; tries < 16; ++tries) {
                        d = {2 * hash01(n, 3 * (k * 16 + tries)) - 1, 2 * hash01(n, 3 * (k * 16 + tries) + 1) - 1,
                             2 * hash01(n, 3 * (k * 16 + tries) + 2) - 1};
                        if (dot(d, d) <= 1.0) {
                            break;
                        }
                    }
                    BakeLight c = l;
                    c.position = add(l.position, scale(d, l.deviance));
                    c.value = l.value / l.samples;
                    // Reach is worked out per copy, from its own share of the value.
                    lights_.push_back({c, light_reach(c)});
                }
            } else {
                lights_.push_back({l, light_reach(l)});
            }
        }
    }

    // Points over the polygon, one every SURFACE_SPACING units, at least its middle.
    std::vector<Vec3> surface_points(size_t i) const
    {
        // Lays a grid over the polygon's box in its own plane and keeps the cell middles that fall
        // on the polygon.
        const PolygonSamples& p = polygons_[i];
        const SurfacePolygon& sp = surfaces_.polygons[i];
        std::vector<Vec3> corners;
        for (const int v : sp.vertices) {
            corners.push_back(surfaces_.vertices[static_cast<size_t>(v)]);
        }
        // x is out when, for some edge, it lies beyond the edge (by more than 1e-6) on the side
        // away from the corner after next.
        const auto within = [&](const Vec3& x) {
            for (size_t k = 0; k < corners.size(); ++k) {
                const Vec3& a = corners[k];
                const Vec3& b = corners[(k + 1) % corners.size()];
                if (dot(cross(sub(b, a), sub(x, a)), p.normal) > 1e-6 &&
                    dot(cross(sub(b, a), sub(corners[(k + 2) % corners.size()], a)), p.normal) < 0.0) {
                    return false;
                }
                if (dot(cross(sub(b, a), sub(x, a)), p.normal) < -1e-6 &&
                    dot(cross(sub(b, a), sub(corners[(k + 2) % corners.size()], a)), p.normal) > 0.0) {
                    return false;
                }
            }
            return true;
        };
        Vec3 u;
        Vec3 v;
        // u and v span the polygon's plane, so the box below is two-dimensional.
        basis(p.normal, u, v);
        double lo[2] = {1e30, 1e30};
        double hi[2] = {-1e30, -1e30};
        for (const Vec3& c : corners) {
            // Corners are measured from the centre along u and v.
            const double a = dot(sub(c, p.centre), u);
            const double b = dot(sub(c, p.centre), v);
            lo[0] = std::min(lo[0], a);
            hi[0] = std::max(hi[0], a);
            lo[1] = std::min(lo[1], b);
            hi[1] = std::max(hi[1], b);
        }
        std::vector<Vec3> out;
        // Cells per axis: a 300-unit extent gives ceil(2.34) = 3 cells of 100, with points 50, 150
        // and 250 units from the box's edge.
        const int na = std::max(1, static_cast<int>(std::ceil((hi[0] - lo[0]) / SURFACE_SPACING)));
        const int nb = std::max(1, static_cast<int>(std::ceil((hi[1] - lo[1]) / SURFACE_SPACING)));
        for (int a = 0; a < na; ++a) {
            for (int b = 0; b < nb; ++b) {
                const Vec3 x = add(p.centre, add(scale(u, lo[0] + (hi[0] - lo[0]) * (a + 0.5) / na),
                                                 scale(v, lo[1] + (hi[1] - lo[1]) * (b + 0.5) / nb)));
                // Grid points off the polygon, such as in a triangle's empty corner of the box,
                // are dropped.
                if (within(x)) {
                    out.push_back(x);
                }
            }
        }
        // A polygon too thin for any grid point still gets one copy at its centre.
        if (out.empty()) {
            out.push_back(p.centre);
        }
        return out;
    }

    // ---- direct ----

    void direct()
    {
        // Each job touches only its own polygon's samples and layers.
        pool_.run(polygons_.size(), [this](size_t i) { direct_polygon(i); });
    }

    void direct_polygon(size_t i)
    {
        const PolygonSamples& p = polygons_[i];
        // Ignoring lights leaves all of the polygon's light arrays at zero.
        if (!p.lit || p.entity->ignore_lights) {
            return;
        }
        const size_t n = static_cast<size_t>(p.frame.width * p.frame.height);
        std::map<int, std::vector<float>>& layers = layers_[i];
        for (const PlacedLight& pl : lights_) {
            const BakeLight& l = pl.light;
            // The light's sphere must meet the polygon's box, and the light
            // stand in front of its plane.
            double d2 = 0.0;
            for (size_t k = 0; k < 3; ++k) {
                // The gap along each axis between the light and the box, 0 where the light lies
                // within that axis's span; d2 is the squared distance to the box.
                const double e = std::max({p.bounds.lo[k] - l.position[k], 0.0, l.position[k] - p.bounds.hi[k]});
                d2 += e * e;
            }
            if (d2 > pl.reach * pl.reach ||
                (dot(p.normal, sub(l.position, p.centre)) < -SURFACE_LIFT && !p.entity->phong)) {
                continue;
            }
            std::vector<float>* layer = nullptr;
            if (l.lamp != 0) {
                // A lamp light goes into its own per-lamp layer rather than the main colour;
                // resize adds zeros only the first time.
                layer = &layers[l.lamp];
                layer->resize(n, 0.0f);
            }
            for (size_t s = 0; s < n; ++s) {
                const size_t at = p.first + s;
                const Vec3 to = sub(l.position, point_[at]);
                const double d = length(to);
                // A light exactly on the sample, or beyond reach, gives nothing.
                if (d <= 0.0 || d > pl.reach) {
                    continue;
                }
                const double c = dot(normal_[at], to) / d;
                // A local minimum light reaches every sample facing it fully; others are weighted
                // by incidence on the sample's normal.
                double share = l.falloff == LightFalloff::LOCAL_MINIMUM ? (c > 0.0 ? 1.0 : 0.0) : incidence(c, l.angle_scale);
                if (share <= 0.0) {
                    continue;
                }
                if (l.spot) {
                    // a is the cosine between the spot's direction and the line to the sample.
                    // With cone_outer 0.8 and cone_inner 0.9, a = 0.85 gives half the share.
                    const double a = -dot(l.direction, to) / d;
                    if (a <= l.cone_outer) {
                        continue;
                    }
                    if (a < l.cone_inner) {
                        share *= (a - l.cone_outer) / (l.cone_inner - l.cone_outer);
                    }
                }
                const double value = falloff_value(l, d) * share;
                // The shadow ray, the most costly test, is traced only after every other test
                // passes, and from the sample's settled origin.
                if (value <= 0.0 || shadows_.blocked(from_[at], l.position)) {
                    continue;
                }
                const double level = value / VALUE_PER_LEVEL;
                if (layer != nullptr) {
                    (*layer)[s] = static_cast<float>(std::min(LEVEL_MOST + 0.5, (*layer)[s] + level));
                    continue;
                }
                // Local minimum lights go to floor_ and keep the brightest, not the sum; lights
                // marked for dirt go to direct_, the rest to clean_.
                Rgb& to_add = l.falloff == LightFalloff::LOCAL_MINIMUM ? floor_[at] : (l.dirt ? direct_[at] : clean_[at]);
                for (size_t k = 0; k < 3; ++k) {
                    const float v = static_cast<float>(level * l.colour[k]);
                    to_add[k] = l.falloff == LightFalloff::LOCAL_MINIMUM ? std::max(to_add[k], v) : to_add[k] + v;
                }
            }
        }
    }

    // ---- sky ----

    struct SkyRay {
        // Unit length, pointing from the sample toward the sun or dome.
        Vec3 toward; // from the sample toward the sky
        // Already divided among the rays of its sun or dome.
        Rgb level;   // the level a face square to it gets
        double angle_scale = 1.0;
        // Dome rays are taken on every other sample; suns on every sample.
        bool dome = false; // soft: taken on every other sample
    };

    std::vector<SkyRay> sky_rays() const
    {
        std::vector<SkyRay> out;
        for (const SunLight& sun : lighting_.suns) {
            // Negated, since the sun's direction runs the way its light travels.
            const Vec3 toward = scale(unit(sun.direction), -1.0);
            // A sun with a penumbra becomes 12 rays, each with a twelfth of its value.
            const int n = sun.penumbra > 0.0 ? PENUMBRA_RAYS : 1;
            Vec3 a;
            Vec3 b;
            basis(toward, a, b);
            // Offsets up to this, one unit along the sun's direction, tilt it by up to half the
            // penumbra: 10 degrees gives tan 5 degrees, about 0.087.
            const double spread = std::tan(sun.penumbra / 2.0 * PI / 180.0);
            for (int k = 0; k < n; ++k) {
                // Points of a disc, evenly spread, tilting the direction.
                const double r = n == 1 ? 0.0 : spread * std::sqrt((k + 0.5) / n);
                const double phi = k * PI * (3.0 - std::sqrt(5.0));
                const Vec3 dir = unit(add(toward, add(scale(a, r * std::cos(phi)), scale(b, r * std::sin(phi)))));
                Rgb level{};
                for (size_t c = 0; c < 3; ++c) {
                    level[c] = static_cast<float>(sun.value / VALUE_PER_LEVEL * sun.colour[c] / n);
                }
                out.push_back({dir, level, sun.angle_scale});
            }
        }
        // Upper dome first, then lower, whose directions are flipped to point down.
        for (const int side : {1, -1}) {
            const double value = side > 0 ? lighting_.dome_upper : lighting_.dome_lower;
            const LightVec& colour = side > 0 ? lighting_.dome_upper_colour : lighting_.dome_lower_colour;
            // Written as !(value > 0) so NaN is skipped too.
            if (!(value > 0.0)) {
                continue;
            }
            // Weighted so that a face square to the dome's top gets the whole value.
            const std::vector<Vec3> dirs = hemisphere(DOME_RAYS);
            // The sum of every direction's height, which each ray's level is divided by.
            double total = 0.0;
            for (const Vec3& d : dirs) {
                total += d[2];
            }
            for (const Vec3& d : dirs) {
                Rgb level{};
                for (size_t c = 0; c < 3; ++c) {
                    level[c] = static_cast<float>(value / VALUE_PER_LEVEL * colour[c] / total);
                }
                out.push_back({Vec3{d[0], d[1], d[2] * side}, level, 1.0, true});
            }
        }
        return out;
    }

    bool sees_sky(const Vec3& from, const Vec3& toward) const
    {
        LightTracer::Hit hit;
        // Only a hit on a sky-looking brush face lets sky in; running past LIGHT_REACH_MOST or a
        // hit without a face does not. Brushes that cast no shadow are not traced, so sky shines
        // through them.
        if (!shadows_.first_hit(from, toward, LIGHT_REACH_MOST, hit) || hit.face < 0) {
            return false;
        }
        return level_.brushes[static_cast<size_t>(hit.brush)].faces[static_cast<size_t>(hit.face)].look == FaceLook::SKY;
    }

    void sky()
    {
        const std::vector<SkyRay> rays = sky_rays();
        // No suns and no dome leave sky_ at zero.
        if (rays.empty()) {
            return;
        }
        pool_.run(polygons_.size(), [&](size_t i) {
            const PolygonSamples& p = polygons_[i];
            if (!p.lit || p.entity->ignore_lights) {
                return;
            }
            const auto light = [&](size_t s, bool dome) {
                Rgb sum{};
                for (const SkyRay& r : rays) {
                    // A ray of the other kind gives no share, so one call sums only suns or only
                    // dome.
                    const double share = r.dome == dome ? incidence(dot(normal_[s], r.toward), r.angle_scale) : 0.0;
                    if (share > 0.0 && sees_sky(from_[s], r.toward)) {
                        for (size_t c = 0; c < 3; ++c) {
                            sum[c] += static_cast<float>(r.level[c] * share);
                        }
                    }
                }
                return sum;
            };
            std::vector<Rgb> dome;
            // The soft dome on every other sample, the suns' sharp edges on each.
            every_other(p.frame, dome, [&](size_t k) { return light(p.first + k, true); });
            for (size_t k = 0; k < dome.size(); ++k) {
                sky_[p.first + k] = rgb_add(light(p.first + k, false), dome[k]);
            }
        });
    }

    // ---- dirt ----

    bool dirty(const PolygonSamples& p) const
    {
        // Positive dirt forces it on and negative off; 0 follows the level's switch unless the
        // world's dirt is negative.
        return p.entity->dirt > 0 || (p.entity->dirt == 0 && world_.dirt >= 0 && lighting_.dirt);
    }

    void dirt()
    {
        bool any = false;
        for (const PolygonSamples& p : polygons_) {
            // Polygons are checked before any cone or pool work.
            any = any || (p.lit && dirty(p));
        }
        if (!any) {
            return;
        }
        // Directions within the cone of _dirtangle around +z.
        std::vector<Vec3> cone;
        // Heights step from 1 down toward this cosine, spreading the rays evenly over the cone; an
        // angle of 90 gives the whole hemisphere.
        const double lowest = std::cos(lighting_.dirt_angle * PI / 180.0);
        const double golden = PI * (3.0 - std::sqrt(5.0));
        for (int i = 0; i < DIRT_RAYS; ++i) {
            const double z = 1.0 - (1.0 - lowest) * (i + 0.5) / DIRT_RAYS;
            const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
            cone.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
        }
        const double depth = lighting_.dirt_depth;
        pool_.run(polygons_.size(), [&](size_t i) {
            const PolygonSamples& p = polygons_[i];
            if (!p.lit || !dirty(p)) {
                return;
            }
            // Dirt changes over its depth of many samples: every other one is taken.
            std::vector<Rgb> kept;
            every_other(p.frame, kept, [&](size_t k) {
                const size_t s = p.first + k;
                Vec3 a;
                Vec3 b;
                basis(normal_[s], a, b);
                // A turn of the cone about the normal from the polygon and sample numbers, so
                // neighbours look in different directions and each run matches.
                const double turn = 2.0 * PI * hash01(i, s);
                double occluded = 0.0;
                for (const Vec3& d : cone) {
                    const double x = d[0] * std::cos(turn) - d[1] * std::sin(turn);
                    const double y = d[0] * std::sin(turn) + d[1] * std::cos(turn);
                    const Vec3 dir = add(add(scale(a, x), scale(b, y)), scale(normal_[s], d[2]));
                    LightTracer::Hit hit;
                    if (shadows_.first_hit(from_[s], dir, depth, hit)) {
                        // A hit at distance 0 counts 1 and one at the full depth 0: with depth
                        // 128, a hit at 32 counts 0.75; a miss counts nothing.
                        occluded += 1.0 - std::min(hit.distance, depth) / depth;
                    }
                }
                occluded /= DIRT_RAYS;
                // With scale 1 and gain 2, an occlusion of 0.25 gives 0.5 dark, so half the light
                // is kept.
                const double dark = std::clamp(lighting_.dirt_scale * std::pow(occluded, 1.0 / lighting_.dirt_gain), 0.0, 1.0);
                const float lit = static_cast<float>(1.0 - dark);
                return Rgb{lit, lit, lit};
            });
            for (size_t k = 0; k < kept.size(); ++k) {
                // All three channels are the same, so the first is stored.
                dirt_[p.first + k] = kept[k][0];
            }
        });
    }

    // ---- bounce ----

    // The light at x on the brush face, from the samples of the polygon there.
    bool light_at(int brush, int face, const Vec3& x, const std::vector<Rgb>& source, Rgb& out) const
    {
        // Each polygon on that brush face is tried in ascending order until one covers x.
        for (const int i : on_face_[face_base_[static_cast<size_t>(brush)] + static_cast<size_t>(face)]) {
            const SurfacePolygon& sp = surfaces_.polygons[static_cast<size_t>(i)];
            const SurfaceFace& f = surfaces_.faces[static_cast<size_t>(sp.face)];
            // s and t of x: x - origin = s u + t v.
            const Vec3 d = sub(x, f.origin);
            const double uu = dot(f.u_axis, f.u_axis);
            const double uv = dot(f.u_axis, f.v_axis);
            const double vv = dot(f.v_axis, f.v_axis);
            const double du = dot(d, f.u_axis);
            const double dv = dot(d, f.v_axis);
            const double det = uu * vv - uv * uv;
            // Parallel axes leave no solution and the polygon is skipped.
            if (std::fabs(det) < 1e-12) {
                continue;
            }
            const double s = (du * vv - dv * uv) / det;
            const double t = (dv * uu - du * uv) / det;
            // A margin of one unit around the polygon's s and t range lets hits on a shared edge
            // still match.
            if (s < sp.s_lo - 1.0 || s > sp.s_hi + 1.0 || t < sp.t_lo - 1.0 || t > sp.t_hi + 1.0) {
                continue;
            }
            const PolygonSamples& p = polygons_[static_cast<size_t>(i)];
            // The nearest sample, clamped into the grid for points in the margin.
            const int c = std::clamp(static_cast<int>(std::lround((s - p.frame.s0) / LIGHT_TEXEL)), 0, p.frame.width - 1);
            const int r = std::clamp(static_cast<int>(std::lround((t - p.frame.t0) / LIGHT_TEXEL)), 0, p.frame.height - 1);
            out = source[p.first + static_cast<size_t>(r * p.frame.width + c)];
            return true;
        }
        return false;
    }

    void bounce()
    {
        // No bounces leave bounce_ at zero.
        if (lighting_.bounces <= 0) {
            return;
        }
        std::vector<Rgb> source(point_.size());
        for (size_t s = 0; s < point_.size(); ++s) {
            for (size_t c = 0; c < 3; ++c) {
                // The light the first bounce reflects: direct and sky darkened by dirt, plus
                // clean; floors and lamp layers are not reflected.
                source[s][c] = (direct_[s][c] + sky_[s][c]) * dirt_[s] + clean_[s][c];
            }
        }
        const std::vector<Vec3> dirs = hemisphere(BOUNCE_RAYS);
        // REFLECTANCE stands in for every face's colour, so bounce_scale alone tunes the strength.
        const float gain = static_cast<float>(lighting_.bounce_scale * REFLECTANCE);
        std::vector<Rgb> gathered(point_.size());
        for (int pass = 0; pass < lighting_.bounces; ++pass) {
            pool_.run(polygons_.size(), [&](size_t i) {
                const PolygonSamples& p = polygons_[i];
                if (!p.lit || p.entity->ignore_lights) {
                    return;
                }
                std::vector<Rgb> own;
                every_other(p.frame, own, [&](size_t k) {
                    const size_t s = p.first + k;
                    Vec3 a;
                    Vec3 b;
                    basis(normal_[s], a, b);
                    // Offset from dirt's seed, so a sample's bounce rays turn differently from its
                    // dirt rays.
                    const double turn = 2.0 * PI * hash01(i + 7919, s);
                    Rgb sum{};
                    for (const Vec3& d : dirs) {
                        // The hemisphere's spread by the cosine: its points pressed toward the pole.
                        const double z = std::sqrt(d[2]);
                        const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
                        const double phi = std::atan2(d[1], d[0]) + turn;
                        const Vec3 dir = add(add(scale(a, r * std::cos(phi)), scale(b, r * std::sin(phi))),
                                             scale(normal_[s], z));
                        LightTracer::Hit hit;
                        Rgb there{};
                        // A miss, a hit without a face, or a face with no polygon covering the
                        // point adds nothing, yet still counts in the division.
                        if (shadows_.first_hit(from_[s], dir, BOUNCE_REACH, hit) && hit.face >= 0 &&
                            light_at(hit.brush, hit.face, add(from_[s], scale(dir, hit.distance)), source, there)) {
                            sum = rgb_add(sum, there);
                        }
                    }
                    for (size_t c = 0; c < 3; ++c) {
                        // gain / BOUNCE_RAYS: with bounce_scale 1, 32 rays that each see level 10
                        // give 5.
                        sum[c] *= gain / BOUNCE_RAYS;
                    }
                    return sum;
                });
                // A 3 x 3 mean over the polygon's samples smooths the rays' grain.
                for (int r = 0; r < p.frame.height; ++r) {
                    for (int c = 0; c < p.frame.width; ++c) {
                        Rgb sum{};
                        int count = 0;
                        for (int dr = -1; dr <= 1; ++dr) {
                            for (int dc = -1; dc <= 1; ++dc) {
                                const int rr = r + dr;
                                const int cc = c + dc;
                                if (rr >= 0 && rr < p.frame.height && cc >= 0 && cc < p.frame.width) {
                                    // Edges and corners average fewer neighbours, so count is 4, 6
                                    // or 9.
                                    sum = rgb_add(sum, own[static_cast<size_t>(rr * p.frame.width + cc)]);
                                    ++count;
                                }
                            }
                        }
                        for (size_t k = 0; k < 3; ++k) {
                            gathered[p.first + static_cast<size_t>(r * p.frame.width + c)][k] = sum[k] / count;
                        }
                    }
                }
            });
            // Serial, after the pool's jobs for this pass are done.
            for (size_t s = 0; s < point_.size(); ++s) {
                bounce_[s] = rgb_add(bounce_[s], gathered[s]);
            }
            // The next pass reflects only what this pass gathered, so each pass adds one more
            // bounce.
            source.swap(gathered);
        }
    }

    // ---- finish ----

    Lightmaps finish()
    {
        // Per polygon, so jobs write without sharing.
        std::vector<std::vector<LightColour>> texels(polygons_.size());
        std::vector<PolygonLightmap> maps(polygons_.size());
        std::vector<std::vector<LightColour>> palettes(polygons_.size());
        pool_.run(polygons_.size(), [&](size_t i) {
            const PolygonSamples& p = polygons_[i];
            if (!p.lit) {
                return;
            }
            PolygonLightmap& lm = maps[i];
            lm = p.frame;
            const EntityLighting& e = *p.entity;
            // An entity's own minimum light counts only when 0 or more; otherwise the world's
            // applies.
            const double minlight = e.minlight >= 0.0 ? e.minlight : world_.minlight;
            const LightVec& min_colour = e.minlight >= 0.0 ? e.minlight_colour : world_.minlight_colour;
            std::vector<LightColour> samples;
            for (size_t s = p.first; s < p.first + static_cast<size_t>(p.frame.width * p.frame.height); ++s) {
                LightColour out{};
                for (size_t c = 0; c < 3; ++c) {
                    // The same mix as bounce's source, plus the bounced light.
                    double level = (direct_[s][c] + sky_[s][c]) * dirt_[s] + clean_[s][c] + bounce_[s][c];
                    if (lighting_.gamma != 1.0 && level > 0.0) {
                        const double top = LEVEL_MOST;
                        // Levels above LEVEL_MOST are clamped first; with gamma 2, 31.75 becomes
                        // 127 * sqrt(0.25) = 63.5.
                        level = top * std::pow(std::min(level, top) / top, 1.0 / lighting_.gamma);
                    }
                    // A level's minimum light is a floor; without one the
                    // engine's dim ambient is added everywhere.
                    level = minlight >= 0.0 ? std::max(level, minlight / VALUE_PER_LEVEL * min_colour[c])
                                            : level + LIGHT_AMBIENT;
                    // Local minimum lights raise the floor after gamma and the level's minimum.
                    level = std::max(level, static_cast<double>(floor_[s][c]));
                    // Stored as twice the rounded level: 63.5 rounds to 64 and stores 128.
                    out[c] = static_cast<uint8_t>(2 * static_cast<int>(std::lround(std::clamp(level, 0.0, LEVEL_MOST))));
                }
                samples.push_back(out);
            }
            // light_palette turns the samples into the polygon's colour table and lm.samples.
            light_palette(samples, palettes[i], lm.samples);
            for (auto& [lamp, levels] : layers_[i]) {
                // A layer is kept only if some sample stores at least 1: 0.25 doubles to 0.5,
                // which lround takes to 1.
                if (std::any_of(levels.begin(), levels.end(), [](float v) { return v >= 0.25f; })) {
                    LampLayer layer{lamp, {}};
                    for (const float v : levels) {
                        // Twice the level, clamped to a byte.
                        layer.samples.push_back(static_cast<uint8_t>(std::clamp(std::lround(2.0 * v), 0L, 255L)));
                    }
                    lm.layers.push_back(std::move(layer));
                }
            }
        });
        Lightmaps out;
        // The highest lamp number among placed lights and engine lights, the latter counted even
        // when the lighting is described.
        for (const PlacedLight& l : lights_) {
            out.lamp_count = std::max(out.lamp_count, l.light.lamp);
        }
        for (const Light& l : level_.lights) {
            out.lamp_count = std::max(out.lamp_count, l.lamp);
        }
        // Serial, so colour tables follow polygon order and first_colour gives each one's offset;
        // every polygon gets an entry, so out.polygons lines up with surfaces_.polygons.
        for (size_t i = 0; i < polygons_.size(); ++i) {
            if (maps[i].lit) {
                maps[i].first_colour = static_cast<int>(out.colours.size());
                out.colours.insert(out.colours.end(), palettes[i].begin(), palettes[i].end());
            }
            out.polygons.push_back(std::move(maps[i]));
        }
        return out;
    }

    const LevelModel& level_;
    const LevelLighting& lighting_;
    const SurfaceMap& surfaces_;
    // Lives for the whole bake; every pass runs its jobs on it.
    WorkerPool pool_;
    // Traces for light, sky, dirt and bounce; only brushes that cast shadows.
    LightTracer shadows_;
    LightTracer every_brush_;
    // Entity 0's settings, the fallback for entity_of and for minimum light.
    EntityLighting world_;
    std::vector<PolygonSamples> polygons_;
    std::vector<PlacedLight> lights_;
    std::vector<size_t> face_base_;          // of each brush, in on_face_
    std::vector<std::vector<int>> on_face_;  // the polygons on each brush face
    // Per sample.
    std::vector<Vec3> point_;
    // The open-air origin of every ray from the sample.
    std::vector<Vec3> from_;
    // The face normal, or the smoothed one for phong entities.
    std::vector<Vec3> normal_;
    std::vector<Rgb> direct_; // lights that corners darken
    std::vector<Rgb> clean_;  // lights that they do not
    std::vector<Rgb> sky_;
    std::vector<Rgb> floor_;  // local minimum lights
    // The dirt pass's multiplier: 1 leaves light as it is, 0 removes it.
    std::vector<float> dirt_;
    // The sum over every bounce pass.
    std::vector<Rgb> bounce_;
    std::vector<std::map<int, std::vector<float>>> layers_; // per polygon, by lamp
};

} // namespace

Lightmaps bake_lightmaps(const LevelModel& level, const SurfaceMap& surfaces, const LightOptions& options)
{
    LevelBaker baker(level, surfaces, options);
    // options.times may be null; the passes' times are then dropped.
    return baker.run(options.times);
}

} // namespace mapgen
