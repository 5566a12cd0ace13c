// Point, spot and surface lights, with a shadow ray a sample.
#include "tools/mapgen/light/level_light_bake.h"

namespace mapgen::light_bake {

void LevelBaker::direct()
{
    // LOCAL_MINIMUM lights store the largest value in floor_ instead of adding to it, so floor_ is
    // set to zero before any of them writes.
    if (std::any_of(lights_.begin(), lights_.end(),
                    [](const PlacedLight& l) { return l.light.falloff == LightFalloff::LOCAL_MINIMUM; })) {
        fill(floor_, Rgb{});
    }
    if (!lights_.empty()) {
        each_polygon("lights", [this](size_t i) { direct_polygon(i); });
    }
}

// Tests whether a light can reach any part of the polygon. The squared distance from the light to
// the polygon's bounding box must be within its reach. On each axis, e is how far the light lies
// outside the box: for a box from 0 to 10 and a light at 13, e is 3. The light may also sit at
// most SURFACE_LIFT behind the plane, unless the entity's phong normals could still face it.
bool LevelBaker::may_light(const PlacedLight& pl, const PolygonSamples& p)
{
    const BakeLight& l = pl.light;
    double d2 = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        const double e = std::max({p.bounds.lo[k] - l.position[k], 0.0, l.position[k] - p.bounds.hi[k]});
        d2 += e * e;
    }
    return d2 <= pl.reach * pl.reach && (dot(p.normal, sub(l.position, p.centre)) >= -SURFACE_LIFT || p.entity->phong);
}

void LevelBaker::direct_polygon(size_t i)
{
    const PolygonSamples& p = polygons_[i];
    if (!p.lit || p.entity->ignore_lights) {
        return;
    }
    const size_t n = static_cast<size_t>(p.frame.width * p.frame.height);
    std::map<int, std::vector<float>>& layers = layers_[i];
    for (const PlacedLight& pl : lights_) {
        const BakeLight& l = pl.light;
        if (!may_light(pl, p)) {
            continue;
        }
        // Its own dirt, else the world's in the finish where l.dirt is 0.
        const float* const own = darkens(pl, p) ? &own_dirt_[static_cast<size_t>(pl.dirt_curve)][p.first] : nullptr;
        std::vector<float>* layer = nullptr;
        // A lamp's lights go into that lamp's layer, which gets n zeros on first use and keeps its
        // sums afterwards.
        if (l.lamp != 0) {
            layer = &layers[l.lamp];
            layer->resize(n, 0.0f);
        }
        for (size_t s = 0; s < n; ++s) {
            const size_t at = p.first + s;
            const Vec3 to = sub(l.position, point_at(p, s));
            const double d = length(to);
            // A d of 0 would be divided by below, and past reach the value is under
            // LIGHT_VALUE_LEAST.
            if (d <= 0.0 || d > pl.reach) {
                continue;
            }
            const double c = dot(normal_at(p, at), to) / d;
            // LOCAL_MINIMUM gives its full share to any sample facing it, ignoring the angle.
            // Otherwise, with angle_scale 0.5 and c 0.6, share is 0.8.
            double share = l.falloff == LightFalloff::LOCAL_MINIMUM ? (c > 0.0 ? 1.0 : 0.0) : incidence(c, l.angle_scale);
            if (share <= 0.0) {
                continue;
            }
            if (l.spot) {
                // a is the cosine between the spot's direction and the ray from the light to the
                // sample, and the cone limits are compared as cosines. At or below outer nothing
                // arrives; between the limits the share ramps linearly, so outer 0.8, inner 0.9
                // and a 0.85 halve it.
                const double a = -dot(l.direction, to) / d;
                if (a <= l.cone_outer) {
                    continue;
                }
                if (a < l.cone_inner) {
                    share *= (a - l.cone_outer) / (l.cone_inner - l.cone_outer);
                }
            }
            const double value = falloff_value(l, d) * share;
            // A sample is lit only when the ray from its open point from_[at] to the light is
            // clear.
            if (value <= 0.0 || shadows_.blocked(from_[at], l.position)) {
                continue;
            }
            double level = value / VALUE_PER_LEVEL;
            if (layer != nullptr) {
                // The world's dirt leaves the lamps' layers alone, but not a lamp's own "_dirt" 1.
                if (own != nullptr && l.dirt > 0) {
                    level *= own[s];
                }
                (*layer)[s] = static_cast<float>(std::min(LEVEL_MOST + 0.5, (*layer)[s] + level));
                continue;
            }
            if (own != nullptr) {
                level *= own[s];
            }
            // Lampless colour goes to floor_ as a per-channel maximum for LOCAL_MINIMUM lights. It
            // goes to direct_ for lights left to the world's dirt, and otherwise to clean_, which
            // holds lights with _dirt -1 or with a curve of their own.
            Rgb& to_add = l.falloff == LightFalloff::LOCAL_MINIMUM     ? floor_[at]
                          : (l.dirt == 0 && pl.dirt_curve < 0) ? direct_[at]
                                                               : clean_[at];
            for (size_t k = 0; k < 3; ++k) {
                const float v = static_cast<float>(level * l.colour[k]);
                to_add[k] = l.falloff == LightFalloff::LOCAL_MINIMUM ? std::max(to_add[k], v) : to_add[k] + v;
            }
        }
    }
}

} // namespace mapgen::light_bake
