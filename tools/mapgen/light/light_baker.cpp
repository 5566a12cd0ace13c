#include "tools/mapgen/light/light_map.h"

#include "tools/mapgen/light/light_palette.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

namespace mapgen {

namespace {

// Shadow rays start this far in front of the lit surface.
constexpr double RAY_LIFT = 0.5;

// A wall rectangle as a blocker: flat on `axis` at `coord`.
struct Blocker {
    int axis;
    double coord;
    double lo[3];
    double hi[3];
};

// Whether the segment a..b passes through the rectangle: the ends lie
// strictly on opposite sides of its plane and the crossing inside its edges.
bool blocks(const Blocker& r, const Point& a, const Point& b)
{
    const size_t k = static_cast<size_t>(r.axis);
    const double da = a[k] - r.coord;
    const double db = b[k] - r.coord;
    if (!((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0))) {
        return false;
    }
    const double t = da / (da - db);
    for (size_t j = 0; j < 3; ++j) {
        if (j == k) {
            continue;
        }
        const double x = a[j] + (b[j] - a[j]) * t;
        if (x < r.lo[j] || x > r.hi[j]) {
            return false;
        }
    }
    return true;
}

struct LightReach {
    const Light* light;
    std::vector<Blocker> blockers; // the walls within its reach
};

double distance(const Point& a, const Point& b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The level (0 up to LIGHT_LEVEL) the light gives at p with the surface
// normal n, before shadows.
double light_level(const Light& light, const Point& p, const Point& n)
{
    const double r = light.range * 100.0;
    const double d = distance(p, light.position);
    if (!(d < r) || d <= 0.0) {
        return 0.0;
    }
    double facing = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        facing += n[k] * (light.position[k] - p[k]) / d;
    }
    if (facing <= 0.0) {
        return 0.0;
    }
    return LIGHT_LEVEL * light.intensity * (1.0 - d / r) * facing;
}

std::vector<LightReach> reaches(const RoomModel& model, const BspMap& map)
{
    std::vector<LightReach> out;
    for (const Light& light : model.lights) {
        LightReach r{&light, {}};
        const double range = light.range * 100.0;
        for (const WallPolygon& w : map.polygons) {
            Blocker b{map.planes.entries()[static_cast<size_t>(w.plane)].axis,
                      map.planes.entries()[static_cast<size_t>(w.plane)].coord, {}, {}};
            bool near = true;
            for (size_t k = 0; k < 3; ++k) {
                b.lo[k] = std::min({w.corners[0][k], w.corners[1][k], w.corners[2][k], w.corners[3][k]});
                b.hi[k] = std::max({w.corners[0][k], w.corners[1][k], w.corners[2][k], w.corners[3][k]});
                near = near && b.lo[k] <= light.position[k] + range && b.hi[k] >= light.position[k] - range;
            }
            if (near) {
                r.blockers.push_back(b);
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

uint8_t level_byte(double level) { return static_cast<uint8_t>(std::clamp(std::lround(2.0 * level), 0L, 255L)); }

// The polygon's colours join the map's table.
void add_colours(Lightmaps& out, PolygonLightmap& lm, const std::vector<std::array<uint8_t, 3>>& texels)
{
    std::vector<LightColour> palette;
    light_palette(texels, palette, lm.samples);
    lm.first_colour = static_cast<int>(out.colours.size());
    out.colours.insert(out.colours.end(), palette.begin(), palette.end());
}

// A polygon's lightmap before its colours join the map's table.
struct PolygonBake {
    PolygonLightmap lm;
    std::vector<std::array<uint8_t, 3>> texels;
};

// Lights one polygon. stopped(light index, from) tells whether that light's
// ray from a lifted sample is stopped; settle(lifted sample) gives the point
// a sample is taken from.
template <class Stopped, class Settle>
PolygonBake bake_polygon(const SurfaceMap& surfaces, const SurfacePolygon& p, const std::vector<LightReach>& lights,
                         const Stopped& stopped, const Settle& settle)
{
    PolygonBake bake;
    const SurfaceFace& face = surfaces.faces[static_cast<size_t>(p.face)];
    if ((face.flags & FACE_FLAG_SKY) != 0) {
        return bake;
    }
    PolygonLightmap& lm = bake.lm;
    lm = lightmap_frame(p);
    std::map<int, std::vector<uint8_t>> layers;
    for (int r = 0; r < lm.height; ++r) {
        for (int c = 0; c < lm.width; ++c) {
            const Point x = lightmap_point(face, lm.s0 + LIGHT_TEXEL * c, lm.t0 + LIGHT_TEXEL * r);
            // The light falls off from the sample itself; whether it
            // arrives is seen from a point in the open just before it.
            const Point from = settle(Point{x[0] + face.normal[0] * RAY_LIFT, x[1] + face.normal[1] * RAY_LIFT,
                                            x[2] + face.normal[2] * RAY_LIFT});
            double sum[3] = {LIGHT_AMBIENT, LIGHT_AMBIENT, LIGHT_AMBIENT};
            for (size_t l = 0; l < lights.size(); ++l) {
                const LightReach& reach = lights[l];
                double level = light_level(*reach.light, x, face.normal);
                if (level > 0.0 && stopped(l, from)) {
                    level = 0.0;
                }
                if (reach.light->lamp != 0) {
                    std::vector<uint8_t>& layer = layers[reach.light->lamp];
                    layer.resize(static_cast<size_t>(lm.width * lm.height), 0);
                    uint8_t& at = layer[static_cast<size_t>(r * lm.width + c)];
                    at = level_byte(std::min(127.5, at / 2.0 + level));
                    continue;
                }
                for (size_t j = 0; j < 3; ++j) {
                    sum[j] += level * reach.light->colour[j] / 255.0;
                }
            }
            bake.texels.push_back({level_byte(std::min(sum[0], 127.0)), level_byte(std::min(sum[1], 127.0)),
                                   level_byte(std::min(sum[2], 127.0))});
        }
    }
    for (auto& [lamp, samples] : layers) {
        if (std::any_of(samples.begin(), samples.end(), [](uint8_t b) { return b != 0; })) {
            lm.layers.push_back({lamp, std::move(samples)});
        }
    }
    return bake;
}

// Runs bake(polygon index) for every polygon on as many threads as there are
// cores, then gathers the colours in polygon order so that every run writes
// the same file.
template <class Bake>
Lightmaps bake_all(const SurfaceMap& surfaces, const std::vector<Light>& lights, const Bake& bake)
{
    const size_t count = surfaces.polygons.size();
    std::vector<PolygonBake> baked(count);
    std::atomic<size_t> next{0};
    const auto work = [&]() {
        for (size_t i = next++; i < count; i = next++) {
            baked[i] = bake(surfaces.polygons[i]);
        }
    };
    const size_t threads = std::clamp<size_t>(worker_threads(), 1, std::max<size_t>(count, 1));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& t : pool) {
        t.join();
    }
    Lightmaps out;
    for (const Light& l : lights) {
        out.lamp_count = std::max(out.lamp_count, l.lamp);
    }
    for (PolygonBake& b : baked) {
        if (b.lm.lit) {
            add_colours(out, b.lm, b.texels);
        }
        out.polygons.push_back(std::move(b.lm));
    }
    return out;
}

} // namespace

Point lightmap_point(const SurfaceFace& face, double s, double t)
{
    Point x{};
    for (size_t k = 0; k < 3; ++k) {
        x[k] = face.origin[k] + s * face.u_axis[k] + t * face.v_axis[k];
    }
    return x;
}

PolygonLightmap lightmap_frame(const SurfacePolygon& p)
{
    PolygonLightmap lm;
    lm.lit = true;
    lm.s0 = static_cast<int32_t>(std::floor(p.s_lo / LIGHT_TEXEL)) * LIGHT_TEXEL;
    lm.s1 = static_cast<int32_t>(std::ceil(p.s_hi / LIGHT_TEXEL)) * LIGHT_TEXEL;
    lm.t0 = static_cast<int32_t>(std::floor(p.t_lo / LIGHT_TEXEL)) * LIGHT_TEXEL;
    lm.t1 = static_cast<int32_t>(std::ceil(p.t_hi / LIGHT_TEXEL)) * LIGHT_TEXEL;
    lm.width = (lm.s1 - lm.s0) / LIGHT_TEXEL + 1;
    lm.height = (lm.t1 - lm.t0) / LIGHT_TEXEL + 1;
    return lm;
}


Lightmaps bake_lightmaps(const RoomModel& model, const BspMap& map, const SurfaceMap& surfaces)
{
    const std::vector<LightReach> lights = reaches(model, map);
    const auto stopped = [&lights](size_t l, const Point& from) {
        const LightReach& reach = lights[l];
        return std::any_of(reach.blockers.begin(), reach.blockers.end(),
                           [&](const Blocker& b) { return blocks(b, from, reach.light->position); });
    };
    const auto same = [](const Point& p) { return p; };
    return bake_all(surfaces, model.lights,
                    [&](const SurfacePolygon& p) { return bake_polygon(surfaces, p, lights, stopped, same); });
}

} // namespace mapgen
