// Light reflected off lit faces, gathered by rays from each sample.
#include "tools/mapgen/light/level_light_bake.h"

namespace mapgen::light_bake {

// The light at x on the brush face, from the samples of the polygon there.
bool LevelBaker::light_at(int brush, int face, const Vec3& x, const SampleTable<Rgb>& source, Rgb& out) const
{
    // face_base_ per brush plus the face index gives a flat face number.
    // face_first_[f]..face_first_[f + 1] is that face's range of polygon indices in on_face_.
    const size_t f = face_base_[static_cast<size_t>(brush)] + static_cast<size_t>(face);
    for (size_t n = face_first_[f]; n < face_first_[f + 1]; ++n) {
        const int i = on_face_[n];
        const SurfacePolygon& sp = surfaces_.polygons[static_cast<size_t>(i)];
        const SurfaceFace& f = surfaces_.faces[static_cast<size_t>(sp.face)];
        // s and t of x: x - origin = s u + t v.
        const Vec3 d = sub(x, f.origin);
        const double uu = dot(f.u_axis, f.u_axis);
        const double uv = dot(f.u_axis, f.v_axis);
        const double vv = dot(f.v_axis, f.v_axis);
        const double du = dot(d, f.u_axis);
        const double dv = dot(d, f.v_axis);
        // Cramer's rule solves [uu uv; uv vv][s t] = [du dv], so u and v need not be orthogonal. A
        // near-zero det means parallel axes, and that polygon is skipped. With u = (1,0,0), v =
        // (0,1,0) and d = (3,4,z), s is 3 and t is 4.
        const double det = uu * vv - uv * uv;
        if (std::fabs(det) < 1e-12) {
            continue;
        }
        const double s = (du * vv - dv * uv) / det;
        const double t = (dv * uu - du * uv) / det;
        // A margin of one unit beyond the polygon's bounds still matches, so hits on shared edges
        // are not lost. The first polygon that matches wins.
        if (s < sp.s_lo - 1.0 || s > sp.s_hi + 1.0 || t < sp.t_lo - 1.0 || t > sp.t_hi + 1.0) {
            continue;
        }
        const PolygonSamples& p = polygons_[static_cast<size_t>(i)];
        // The nearest texel is taken and clamped into the frame: if s - s0 is 2.6 texels, the
        // column is 3.
        const int c = std::clamp(static_cast<int>(std::lround((s - p.frame.s0) / LIGHT_TEXEL)), 0, p.frame.width - 1);
        const int r = std::clamp(static_cast<int>(std::lround((t - p.frame.t0) / LIGHT_TEXEL)), 0, p.frame.height - 1);
        out = source[p.first + static_cast<size_t>(r * p.frame.width + c)];
        return true;
    }
    // If no polygon on the face covers x, false is returned and the caller adds nothing for that
    // ray.
    return false;
}

std::vector<Rgb> LevelBaker::bounce_tints() const
{
    const double k = lighting_.bounce_colour_scale;
    // If the scale is zero, negative or NaN, the result is empty, which callers read as untinted.
    if (!(k > 0.0)) {
        return {};
    }
    std::vector<Rgb> out(polygons_.size(), Rgb{1.0f, 1.0f, 1.0f});
    for (size_t i = 0; i < polygons_.size(); ++i) {
        const LevelTexture* t = polygons_[i].lit ? texture_at(i) : nullptr;
        // Unlit polygons, polygons without a texture and textures with a negative colour keep the
        // white tint of 1.
        if (t == nullptr || t->colour[0] < 0.0) {
            continue;
        }
        for (size_t c = 0; c < 3; ++c) {
            // The tint is a blend of REFLECTANCE and the texture colour, divided by REFLECTANCE.
            // With k 0.5, REFLECTANCE 0.5 and colour 0.3, the tint is (0.25 + 0.15) / 0.5 = 0.8.
            out[i][c] = static_cast<float>(((1.0 - k) * REFLECTANCE + k * t->colour[c]) / REFLECTANCE);
        }
    }
    return out;
}

void LevelBaker::bounce()
{
    // With no bounces, the method returns before bounce_ is reset.
    if (lighting_.bounces <= 0) {
        return;
    }
    SampleTable<Rgb> source;
    fill(source, Rgb{});
    each_polygon("bounce: the light to reflect", [&](size_t i) {
        const PolygonSamples& p = polygons_[i];
        for (size_t s = p.first; s < p.first + static_cast<size_t>(p.frame.width * p.frame.height); ++s) {
            const Rgb sky = sky_at(s);
            for (size_t c = 0; c < 3; ++c) {
                // The first light to reflect is the same mix finish uses, without bounce, minlight
                // or gamma.
                source[s][c] = (direct_[s][c] + sky[c]) * dirt_at(s) + clean_[s][c];
            }
        }
    });
    // The hemisphere's directions spread by the cosine: its points pressed toward the pole.
    std::vector<Vec3> pattern;
    for (const Vec3& d : hemisphere(BOUNCE_RAYS)) {
        // Taking the square root of z moves a direction with z 0.25 to z 0.5. r keeps the
        // direction at unit length and phi keeps its azimuth.
        const double z = std::sqrt(d[2]);
        const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
        const double phi = std::atan2(d[1], d[0]);
        pattern.push_back({r * std::cos(phi), r * std::sin(phi), z});
    }
    // Dividing by BOUNCE_RAYS below turns the sum into a mean. Rays that hit nothing still count
    // in that divisor.
    const float gain = static_cast<float>(lighting_.bounce_scale * REFLECTANCE);
    SampleTable<Rgb> gathered;
    fill(gathered, Rgb{});
    fill(bounce_, Rgb{});
    const std::vector<Rgb> tints = bounce_tints();
    // Each pass gathers from source and then makes the gathered light the next source, so pass n
    // carries light reflected n times. bounce_ accumulates every pass.
    for (int pass = 0; pass < lighting_.bounces; ++pass) {
        // The light leaving each face takes its colour.
        if (!tints.empty()) {
            each_polygon("bounce: the faces' colours", [&](size_t i) {
                const PolygonSamples& p = polygons_[i];
                for (size_t s = p.first; s < p.first + static_cast<size_t>(p.frame.width * p.frame.height); ++s) {
                    for (size_t c = 0; c < 3; ++c) {
                        // The tint is applied once per pass, so light reflected twice is tinted
                        // twice.
                        source[s][c] *= tints[i][c];
                    }
                }
            });
        }
        each_polygon("bounce", [&](size_t i) {
            const PolygonSamples& p = polygons_[i];
            if (p.entity->ignore_lights) {
                return;
            }
            std::vector<Rgb> own;
            every_other(p.frame, own, [&](size_t k) {
                const size_t s = p.first + k;
                Rgb sum{};
                std::vector<Vec3> dirs;
                // The pattern is turned about the sample's normal by an angle hashed from the
                // polygon and the sample, so neighbouring samples use differently rotated rays.
                set_about(pattern, normal_at(p, s), 2.0 * PI * hash01(i + 7919, s), dirs);
                for (const Vec3& dir : dirs) {
                    LightTracer::Hit hit;
                    Rgb there{};
                    // A ray counts only if it hits a brush face and a polygon on that face covers
                    // the hit point.
                    if (shadows_.first_hit(from_[s], dir, BOUNCE_REACH, hit) && hit.face >= 0 &&
                        light_at(hit.brush, hit.face, add(from_[s], scale(dir, hit.distance)), source, there)) {
                        sum = rgb_add(sum, there);
                    }
                }
                for (size_t c = 0; c < 3; ++c) {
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
                            // Out-of-frame neighbours are left out, so a corner averages 4 samples
                            // and an edge averages 6.
                            if (rr >= 0 && rr < p.frame.height && cc >= 0 && cc < p.frame.width) {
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
        constexpr size_t CHUNK = 1 << 16;
        // The tasks are counted by rounding up, so 150000 samples make 3 chunks of up to 65536.
        pool_.run((samples_ + CHUNK - 1) / CHUNK, [&](size_t c) {
            for (size_t s = c * CHUNK; s < std::min(samples_, (c + 1) * CHUNK); ++s) {
                bounce_[s] = rgb_add(bounce_[s], gathered[s]);
            }
        });
        // The swap exchanges buffers without copying.
        source.values.swap(gathered.values);
    }
}

} // namespace mapgen::light_bake
