// The suns and the sky's dome: light from every direction that meets a sky face.
#include "tools/mapgen/light/level_light_bake.h"

namespace mapgen::light_bake {

// Each sun gives PENUMBRA_RAYS rays when its penumbra is above 0, otherwise one ray, and each ray
// carries 1/n of the sun's level. Then each dome half whose value is positive adds one ray per
// direction from hemisphere(DOME_RAYS), flagged as dome.
std::vector<LevelBaker::SkyRay> LevelBaker::sky_rays() const
{
    std::vector<SkyRay> out;
    for (const SunLight& sun : lighting_.suns) {
        // The rays point back toward the light, against its travel: a sun with direction (0,0,-1)
        // gives toward (0,0,1).
        const Vec3 toward = scale(unit(sun.direction), -1.0);
        const int n = sun.penumbra > 0.0 ? PENUMBRA_RAYS : 1;
        Vec3 a;
        Vec3 b;
        basis(toward, a, b);
        // The disc's radius at unit distance is the tangent of half the penumbra; a 10-degree
        // penumbra gives tan(5°) ≈ 0.087.
        const double spread = std::tan(sun.penumbra / 2.0 * PI / 180.0);
        for (int k = 0; k < n; ++k) {
            // Points of a disc, evenly spread, tilting the direction.
            const double r = n == 1 ? 0.0 : spread * std::sqrt((k + 0.5) / n);
            // The angle steps by pi*(3 - sqrt 5), about 2.4 radians (the golden angle), and the
            // sqrt radius gives each point an equal area of the disc.
            const double phi = k * PI * (3.0 - std::sqrt(5.0));
            const Vec3 dir = unit(add(toward, add(scale(a, r * std::cos(phi)), scale(b, r * std::sin(phi)))));
            Rgb level{};
            for (size_t c = 0; c < 3; ++c) {
                // Dividing by n makes all of a sun's rays together carry value / VALUE_PER_LEVEL
                // times its colour.
                level[c] = static_cast<float>(sun.value / VALUE_PER_LEVEL * sun.colour[c] / n);
            }
            out.push_back({dir, level, sun.angle_scale});
        }
    }
    for (const int side : {1, -1}) {
        const double value = side > 0 ? lighting_.dome_upper : lighting_.dome_lower;
        const LightVec& colour = side > 0 ? lighting_.dome_upper_colour : lighting_.dome_lower_colour;
        // Written as !(value > 0) so that zero, negative and NaN values all skip this half.
        if (!(value > 0.0)) {
            continue;
        }
        // Weighted so that a face square to the dome's top gets the whole value.
        const std::vector<Vec3> dirs = hemisphere(DOME_RAYS);
        double total = 0.0;
        for (const Vec3& d : dirs) {
            // Summing z weighs each direction by its cosine to the dome's axis, which is the share
            // a face facing that axis takes.
            total += d[2];
        }
        for (const Vec3& d : dirs) {
            Rgb level{};
            for (size_t c = 0; c < 3; ++c) {
                level[c] = static_cast<float>(value / VALUE_PER_LEVEL * colour[c] / total);
            }
            // For the lower half, side -1 mirrors z, so its rays point downward.
            out.push_back({Vec3{d[0], d[1], d[2] * side}, level, 1.0, true});
        }
    }
    return out;
}

// Only a ray whose first hit within LIGHT_REACH_MOST is a SKY face sees the sky. Reaching nothing
// counts as not seeing it, and so does starting inside a brush (face -1).
bool LevelBaker::sees_sky(const Vec3& from, const Vec3& toward) const
{
    LightTracer::Hit hit;
    if (!shadows_.first_hit(from, toward, LIGHT_REACH_MOST, hit) || hit.face < 0) {
        return false;
    }
    return level_.brushes[static_cast<size_t>(hit.brush)].faces[static_cast<size_t>(hit.face)].look == FaceLook::SKY;
}

void LevelBaker::sky()
{
    const std::vector<SkyRay> rays = sky_rays();
    // With no suns or dome, sky_ is returned untouched rather than cleared.
    if (rays.empty()) {
        return;
    }
    fill(sky_, Rgb{});
    each_polygon("sky", [&](size_t i) {
        const PolygonSamples& p = polygons_[i];
        // Polygons of entities that ignore lights keep the zeros from the fill.
        if (p.entity->ignore_lights) {
            return;
        }
        const auto light = [&](size_t s, bool dome) {
            Rgb sum{};
            for (const SkyRay& r : rays) {
                // Rays of the other kind get no share, so one light() call sums either the suns
                // alone or the dome alone.
                const double share = r.dome == dome ? incidence(dot(normal_at(p, s), r.toward), r.angle_scale) : 0.0;
                if (share > 0.0 && sees_sky(from_[s], r.toward)) {
                    for (size_t c = 0; c < 3; ++c) {
                        sum[c] += static_cast<float>(r.level[c] * share);
                    }
                }
            }
            return sum;
        };
        std::vector<Rgb> dome;
        // The many dome rays go through every_other over the polygon's frame; the sun rays are
        // then traced at each sample that dome holds, and the two are added together.
        every_other(p.frame, dome, [&](size_t k) { return light(p.first + k, true); });
        for (size_t k = 0; k < dome.size(); ++k) {
            sky_[p.first + k] = rgb_add(light(p.first + k, false), dome[k]);
        }
    });
}

} // namespace mapgen::light_bake
