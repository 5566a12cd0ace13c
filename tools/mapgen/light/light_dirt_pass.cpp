// Corners and crevices darkened: the share of short rays that meet a brush.
// The world's darkening is one share a sample, applied in the finish to the
// lights it darkens; a light of its own dirt takes its own share as it is
// added, so that it darkens that light alone.
#include "tools/mapgen/light/level_light_bake.h"

namespace mapgen::light_bake {

// A face's _dirt above 0 always dirties it and below 0 never does. At 0 it follows the world: the
// world's own dirt must not be switched off and the lighting's dirt must be on.
bool LevelBaker::dirty(const PolygonSamples& p) const
{
    return p.entity->dirt > 0 || (p.entity->dirt == 0 && world_.dirt >= 0 && lighting_.dirt);
}

// Only lights given a curve by choose_dirt_curves darken. Those with _dirt 1 darken every face
// except faces of _dirt -1, even when world dirt is off; the others follow dirty.
bool LevelBaker::darkens(const PlacedLight& l, const PolygonSamples& p) const
{
    if (l.dirt_curve < 0 || !p.lit || p.entity->ignore_lights) {
        return false;
    }
    // A face's "_dirt" -1 keeps its corners clear of every light's dirt.
    return l.light.dirt > 0 ? p.entity->dirt >= 0 : dirty(p);
}

// Curve 0 is the world's. A light gets an index only when it has dirt of its own: _dirt 1, or
// _dirt 0 with a scale or gain unlike the world's. Lights with equal scale and gain share one
// curve, and a _dirt 1 light with the world's values takes curve 0. Lights with _dirt -1 and
// LOCAL_MINIMUM lights keep dirt_curve as it was.
void LevelBaker::choose_dirt_curves()
{
    const DirtCurve world{lighting_.dirt_scale, lighting_.dirt_gain};
    dirt_curves_ = {world};
    for (PlacedLight& pl : lights_) {
        const BakeLight& l = pl.light;
        const DirtCurve own{l.dirt_scale >= 0.0 ? l.dirt_scale : world.scale, l.dirt_gain >= 0.0 ? l.dirt_gain : world.gain};
        const bool same = own.scale == world.scale && own.gain == world.gain;
        if (l.dirt < 0 || (l.dirt == 0 && same) || l.falloff == LightFalloff::LOCAL_MINIMUM) {
            continue;
        }
        const auto found = std::find_if(dirt_curves_.begin(), dirt_curves_.end(),
                                        [&](const DirtCurve& c) { return c.scale == own.scale && c.gain == own.gain; });
        pl.dirt_curve = static_cast<int>(found - dirt_curves_.begin());
        if (found == dirt_curves_.end()) {
            dirt_curves_.push_back(own);
        }
    }
}

std::vector<double> LevelBaker::occlusion(size_t i, const std::vector<Vec3>& cone) const
{
    const PolygonSamples& p = polygons_[i];
    const double depth = lighting_.dirt_depth;
    std::vector<double> out(static_cast<size_t>(p.frame.width * p.frame.height), 0.0);
    std::vector<Vec3> dirs;
    // Dirt changes over its depth of many samples: every other one is taken.
    each_kept(p.frame, [&](size_t k) {
        const size_t s = p.first + k;
        double occluded = 0.0;
        // The cone is turned about the normal by an angle hashed from the polygon and sample, so
        // neighbouring samples aim differently while each run gives the same rays.
        set_about(cone, normal_at(p, s), 2.0 * PI * hash01(i, s), dirs);
        for (const Vec3& dir : dirs) {
            LightTracer::Hit hit;
            if (shadows_.first_hit(from_[s], dir, depth, hit)) {
                // A hit at the surface counts 1 and one at half the depth counts 0.5. The result
                // is 0 in the open and 1 when every ray meets a brush at once.
                occluded += 1.0 - std::min(hit.distance, depth) / depth;
            }
        }
        out[k] = occluded / DIRT_RAYS;
    });
    return out;
}

void LevelBaker::dirt()
{
    bool world = false;
    for (const PolygonSamples& p : polygons_) {
        world = world || (p.lit && dirty(p));
    }
    std::vector<bool> own_curve(dirt_curves_.size(), false);
    std::vector<const PlacedLight*> own_lights;
    for (const PlacedLight& l : lights_) {
        if (l.dirt_curve >= 0) {
            own_curve[static_cast<size_t>(l.dirt_curve)] = true;
            own_lights.push_back(&l);
        }
    }
    if (!world && own_lights.empty()) {
        return;
    }
    // Directions within the cone of _dirtangle around +z.
    std::vector<Vec3> cone;
    const double lowest = std::cos(lighting_.dirt_angle * PI / 180.0);
    const double golden = PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < DIRT_RAYS; ++i) {
        // z steps evenly from near 1 down to near the cone's lowest cosine, and each ray turns by
        // the golden angle from the last. With a _dirtangle of 90 the lowest cosine is 0 and the
        // rays spread over the hemisphere.
        const double z = 1.0 - (1.0 - lowest) * (i + 0.5) / DIRT_RAYS;
        const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
        cone.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    // Samples that no polygon darkens keep 1, meaning no darkening.
    if (world) {
        fill(dirt_, 1.0f);
    }
    own_dirt_.resize(dirt_curves_.size());
    for (size_t c = 0; c < dirt_curves_.size(); ++c) {
        if (own_curve[c]) {
            fill(own_dirt_[c], 1.0f);
        }
    }
    each_polygon("dirt", [&](size_t i) {
        const PolygonSamples& p = polygons_[i];
        // A polygon is traced when the world dirties it, or when some light with dirt of its own
        // both darkens it and may reach it.
        const bool own = std::any_of(own_lights.begin(), own_lights.end(),
                                     [&](const PlacedLight* l) { return darkens(*l, p) && may_light(*l, p); });
        if (!dirty(p) && !own) {
            return;
        }
        const std::vector<double> occluded = occlusion(i, cone);
        std::vector<Rgb> kept;
        // The curve turns occlusion into the share that stays lit. every_other fills kept from it
        // as grey, and the first channel is stored in the table.
        const auto darken = [&](const DirtCurve& curve, SampleTable<float>& table) {
            every_other(p.frame, kept, [&](size_t k) {
                const float lit = curve.lit(occluded[k]);
                return Rgb{lit, lit, lit};
            });
            for (size_t k = 0; k < kept.size(); ++k) {
                table[p.first + k] = kept[k][0];
            }
        };
        if (dirty(p)) {
            darken(dirt_curves_[0], dirt_);
        }
        for (size_t c = 0; own && c < dirt_curves_.size(); ++c) {
            if (own_curve[c]) {
                darken(dirt_curves_[c], own_dirt_[c]);
            }
        }
    });
}

} // namespace mapgen::light_bake
