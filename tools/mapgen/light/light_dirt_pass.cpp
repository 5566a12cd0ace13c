// Corners and crevices darkened: the share of short rays that meet a brush.
#include "tools/mapgen/light/level_light_bake.h"

namespace mapgen::light_bake {

bool LevelBaker::dirty(const PolygonSamples& p) const
{
    return p.entity->dirt > 0 || (p.entity->dirt == 0 && world_.dirt >= 0 && lighting_.dirt);
}

void LevelBaker::dirt()
{
    bool any = false;
    for (const PolygonSamples& p : polygons_) {
        any = any || (p.lit && dirty(p));
    }
    if (!any) {
        return;
    }
    // Directions within the cone of _dirtangle around +z.
    std::vector<Vec3> cone;
    const double lowest = std::cos(lighting_.dirt_angle * PI / 180.0);
    const double golden = PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < DIRT_RAYS; ++i) {
        const double z = 1.0 - (1.0 - lowest) * (i + 0.5) / DIRT_RAYS;
        const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
        cone.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    const double depth = lighting_.dirt_depth;
    fill(dirt_, 1.0f);
    each_polygon("dirt", [&](size_t i) {
        const PolygonSamples& p = polygons_[i];
        if (!dirty(p)) {
            return;
        }
        // Dirt changes over its depth of many samples: every other one is taken.
        std::vector<Rgb> kept;
        every_other(p.frame, kept, [&](size_t k) {
            const size_t s = p.first + k;
            double occluded = 0.0;
            std::vector<Vec3> dirs;
            set_about(cone, normal_at(p, s), 2.0 * PI * hash01(i, s), dirs);
            for (const Vec3& dir : dirs) {
                LightTracer::Hit hit;
                if (shadows_.first_hit(from_[s], dir, depth, hit)) {
                    occluded += 1.0 - std::min(hit.distance, depth) / depth;
                }
            }
            occluded /= DIRT_RAYS;
            const double dark = std::clamp(lighting_.dirt_scale * std::pow(occluded, 1.0 / lighting_.dirt_gain), 0.0, 1.0);
            const float lit = static_cast<float>(1.0 - dark);
            return Rgb{lit, lit, lit};
        });
        for (size_t k = 0; k < kept.size(); ++k) {
            dirt_[p.first + k] = kept[k][0];
        }
    });
}

} // namespace mapgen::light_bake
