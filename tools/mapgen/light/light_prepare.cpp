// The bake's first pass: the samples of every polygon, the brush face
// each polygon lies on, smooth normals, and the lights as they bake.
#include "tools/mapgen/light/level_light_bake.h"

#include "tools/mapgen/geometry/winding.h"

namespace mapgen::light_bake {

// The order of steps matters. Frames come before numbering, and samples and their memory come
// before phong, which reads their normals and entities. The face index comes after place_samples
// sets each polygon's brush and face, and place_lights runs before choose_dirt_curves, which walks
// lights_.
void LevelBaker::prepare()
{
    const size_t count = surfaces_.polygons.size();
    polygons_.resize(count);
    // Each polygon's frame on the workers; their samples numbered in order.
    pool_.run_ranges(count, 256, [this](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            PolygonSamples& p = polygons_[i];
            const SurfacePolygon& sp = surfaces_.polygons[i];
            const SurfaceFace& face = surfaces_.faces[static_cast<size_t>(sp.face)];
            // Sky polygons stay unlit and get no frame or samples.
            if ((face.flags & FACE_FLAG_SKY) == 0) {
                p.lit = true;
                p.surface = &face;
                p.frame = lightmap_frame(sp);
            }
        }
    });
    // Serial numbering gives each lit polygon a contiguous run of samples from first, in polygon
    // order. Frames of 2x3 and 4x1 give firsts 0 and 6, and samples_ is 10.
    size_t samples = 0;
    for (size_t i = 0; i < count; ++i) {
        PolygonSamples& p = polygons_[i];
        if (!p.lit) {
            continue;
        }
        p.first = samples;
        samples += static_cast<size_t>(p.frame.width * p.frame.height);
        order_.push_back(i);
    }
    samples_ = samples;
    const auto size = [this](size_t i) { return polygons_[i].frame.width * polygons_[i].frame.height; };
    // order_ lists the lit polygons, largest frame first; the stable sort keeps equal sizes in
    // polygon order.
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return size(a) > size(b); });
    // place_samples sets these for every lit polygon's samples: first
    // written on every core.
    from_.values = sample_memory<Vec3>();
    direct_.values = sample_memory<Rgb>();
    clean_.values = sample_memory<Rgb>();
    layers_.resize(count);
    each_polygon("samples", [this](size_t i) { place_samples(i); });
    phong();
    // The polygons on each brush face, in polygon order.
    size_t faces = 0;
    for (const LevelBrush& b : level_.brushes) {
        face_base_.push_back(faces);
        faces += b.faces.size();
    }
    // A counting sort: face_first_[f + 1] first counts the lit polygons on face f. Prefix sums
    // then make face_first_[f] the start of face f's run in on_face_, and the last entry the
    // total.
    face_first_.assign(faces + 1, 0);
    const auto face_of = [this](const PolygonSamples& p) {
        return face_base_[static_cast<size_t>(p.brush)] + static_cast<size_t>(p.face);
    };
    for (const PolygonSamples& p : polygons_) {
        if (p.lit && p.brush >= 0 && p.face >= 0) {
            ++face_first_[face_of(p) + 1];
        }
    }
    for (size_t f = 0; f < faces; ++f) {
        face_first_[f + 1] += face_first_[f];
    }
    on_face_.resize(face_first_[faces]);
    // next holds each face's next free slot; filling in polygon order keeps each run in polygon
    // order.
    std::vector<size_t> next(face_first_.begin(), face_first_.end() - 1);
    for (size_t i = 0; i < count; ++i) {
        const PolygonSamples& p = polygons_[i];
        if (p.lit && p.brush >= 0 && p.face >= 0) {
            on_face_[next[face_of(p)]++] = static_cast<int>(i);
        }
    }
    place_lights();
    choose_dirt_curves();
}

void LevelBaker::place_samples(size_t i)
{
    PolygonSamples& p = polygons_[i];
    if (!p.lit) {
        return;
    }
    const SurfacePolygon& sp = surfaces_.polygons[i];
    const SurfaceFace& face = surfaces_.faces[static_cast<size_t>(sp.face)];
    // The centre is the mean of the vertices, and bounds is their box.
    p.normal = face.normal;
    p.bounds = empty_bounds();
    Vec3 centre{};
    for (const int v : sp.vertices) {
        const Point& x = surfaces_.vertices[static_cast<size_t>(v)];
        for (size_t k = 0; k < 3; ++k) {
            centre[k] += x[k] / static_cast<double>(sp.vertices.size());
            p.bounds.lo[k] = std::min(p.bounds.lo[k], x[k]);
            p.bounds.hi[k] = std::max(p.bounds.hi[k], x[k]);
        }
    }
    p.centre = centre;
    const Plane plane{face.normal, dot(face.normal, centre)};
    // Finds the brush face at the centre in the polygon's plane; a negative brush takes the entity
    // of index 0.
    const std::pair<int, int> on = every_brush_.face_at(centre, plane);
    p.brush = on.first;
    p.face = on.second;
    p.entity = &entity_of(p.brush >= 0 ? level_.brushes[static_cast<size_t>(p.brush)].entity : 0);
    const size_t n = static_cast<size_t>(p.frame.width * p.frame.height);
    // The direct and clean sums start at zero here, on the worker that handles the polygon.
    std::fill(&direct_[p.first], &direct_[p.first] + n, Rgb{});
    std::fill(&clean_[p.first], &clean_[p.first] + n, Rgb{});
    const Vec3 lifted_centre = add(centre, scale(face.normal, RAY_LIFT));
    // Every point tested lies between a lifted sample and the lifted
    // middle: the brushes near them are found once for the polygon.
    Box reach{lifted_centre, lifted_centre};
    for (size_t k = 0; k < n; ++k) {
        const Vec3 from = add(point_at(p, k), scale(face.normal, RAY_LIFT));
        for (size_t a = 0; a < 3; ++a) {
            reach.lo[a] = std::min(reach.lo[a], from[a]);
            reach.hi[a] = std::max(reach.hi[a], from[a]);
        }
    }
    std::vector<uint32_t> near;
    shadows_.near_box(reach, near);
    for (int r = 0; r < p.frame.height; ++r) {
        for (int c = 0; c < p.frame.width; ++c) {
            const size_t s = p.first + static_cast<size_t>(r * p.frame.width + c);
            const Vec3 point = lightmap_point(face, p.frame.s0 + LIGHT_TEXEL * c, p.frame.t0 + LIGHT_TEXEL * r);
            // The light falls off from the sample itself; whether it
            // arrives is seen from a point in the open just before it.
            // A sample the polygon's edge shares with a brush beside it
            // would lie in solid and darken the edge: it takes its light
            // from the first point toward the polygon's middle in the open.
            Vec3 from = add(point, scale(face.normal, RAY_LIFT));
            if (shadows_.inside(from, near)) {
                Vec3 settled = lifted_centre;
                // Walks from the lifted sample toward the lifted centre in SETTLE_STEPS parts and
                // takes the first point not inside. If every tested point is inside, the lifted
                // centre itself is used.
                for (int step = 1; step < SETTLE_STEPS; ++step) {
                    const double f = static_cast<double>(step) / SETTLE_STEPS;
                    const Vec3 q = add(from, scale(sub(lifted_centre, from), f));
                    if (!shadows_.inside(q, near)) {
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
void LevelBaker::phong()
{
    // For each corner position, collects the distinct face normals met there with their entity. A
    // normal within 1e-9 of one already listed for the same entity is not repeated, so coplanar
    // polygons don't weigh a corner twice.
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
            const bool known = std::any_of(list.begin(), list.end(), [&](const auto& e) {
                return e.second == p.entity && dot(e.first, p.normal) > 1.0 - 1e-9;
            });
            if (!known) {
                list.emplace_back(p.normal, p.entity);
            }
        }
    }
    // Without any phong polygon, normal_ is given no memory.
    if (!any) {
        return;
    }
    normal_.values = sample_memory<Vec3>();
    each_polygon("smooth normals", [&](size_t i) {
        const PolygonSamples& p = polygons_[i];
        const size_t n = static_cast<size_t>(p.frame.width * p.frame.height);
        // Every polygon first gets its flat normal, so non-phong polygons also find it in normal_.
        std::fill(&normal_[p.first], &normal_[p.first] + n, p.normal);
        if (!p.entity->phong) {
            return;
        }
        const double limit = std::cos(p.entity->phong_angle * PI / 180.0);
        std::vector<std::pair<Vec3, Vec3>> corners; // position, normal
        for (const int v : surfaces_.polygons[i].vertices) {
            const Point& x = surfaces_.vertices[static_cast<size_t>(v)];
            Vec3 sum{};
            for (const auto& [n, e] : at_corner.at(x)) {
                // Only faces of the same entity within phong_angle count; the polygon's own normal
                // always passes, with a dot of 1.
                if (e == p.entity && dot(n, p.normal) >= limit) {
                    sum = add(sum, n);
                }
            }
            corners.emplace_back(x, unit(sum));
        }
        for (size_t s = p.first; s < p.first + n; ++s) {
            normal_[s] = unit(fan_blend(corners, point_at(p, s - p.first), p.normal));
            // A blended normal that does not point to the face's side is replaced by the flat one.
            if (dot(normal_[s], p.normal) <= 0.0) {
                normal_[s] = p.normal;
            }
        }
    });
}

// The corners' normals blended at x as over the polygon's fan of
// triangles from its first corner: in the triangle that holds x (or
// comes nearest to), by x's weights in it.
Vec3 LevelBaker::fan_blend(const std::vector<std::pair<Vec3, Vec3>>& corners, const Vec3& x, const Vec3& normal)
{
    // For each fan triangle (a, b, c), the weights are signed area ratios about the face normal. A
    // point x inside gives all three weights in 0..1, and the triangle with the largest smallest
    // weight wins. Negative weights are cut to 0 when x lies outside every triangle. At corner a,
    // wa is 1 and the blend is a's normal. Degenerate triangles are skipped, and with none left
    // the flat normal is returned.
    Vec3 best{};
    double best_least = -1e30;
    for (size_t k = 1; k + 1 < corners.size(); ++k) {
        const Vec3& a = corners[0].first;
        const Vec3& b = corners[k].first;
        const Vec3& c = corners[k + 1].first;
        const double area = dot(cross(sub(b, a), sub(c, a)), normal);
        if (std::fabs(area) < 1e-9) {
            continue;
        }
        const double wa = dot(cross(sub(b, x), sub(c, x)), normal) / area;
        const double wb = dot(cross(sub(c, x), sub(a, x)), normal) / area;
        const double wc = 1.0 - wa - wb;
        const double least = std::min({wa, wb, wc});
        if (least > best_least) {
            best_least = least;
            const double ca = std::max(wa, 0.0);
            const double cb = std::max(wb, 0.0);
            const double cc = std::max(wc, 0.0);
            best = add(add(scale(corners[0].second, ca), scale(corners[k].second, cb)), scale(corners[k + 1].second, cc));
        }
    }
    return best_least > -1e30 ? best : normal;
}

const LevelTexture* LevelBaker::texture_at(size_t polygon) const
{
    const SurfaceFace& f = surfaces_.faces[static_cast<size_t>(surfaces_.polygons[polygon].face)];
    // Returns null when the face has no patch or the patch's texture is out of range; texture_of
    // then gives the empty string.
    if (f.patch < 0 || static_cast<size_t>(f.patch) >= surfaces_.patches.size()) {
        return nullptr;
    }
    const int texture = surfaces_.patches[static_cast<size_t>(f.patch)].texture;
    return texture >= 0 && static_cast<size_t>(texture) < level_.textures.size()
               ? &level_.textures[static_cast<size_t>(texture)]
               : nullptr;
}

std::string LevelBaker::texture_of(size_t polygon) const
{
    const LevelTexture* t = texture_at(polygon);
    return t != nullptr ? t->source : std::string();
}

// The lights as they bake: the engine's own when the level says no
// more, surface lights copied over their faces, soft lights spread.
void LevelBaker::place_lights()
{
    std::vector<BakeLight> lights = lighting_.lights;
    // Without a lighting description, each engine light becomes a linear light of LIGHT_LEVEL
    // levels times its intensity. It fades to nothing at 100 times its range and has a plain
    // cosine share on faces.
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
    // A light with a surface is not placed itself. Instead a copy goes to each point over every
    // lit polygon whose texture matches, lifted SURFACE_LIFT off the face.
    for (const BakeLight& l : lights) {
        if (l.surface.empty()) {
            copies.push_back(l);
            continue;
        }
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
        // A light with deviance and more than one sample is split into that many copies scattered
        // in the ball. Each copy carries an equal share, so together they give the light's whole
        // value.
        if (l.deviance > 0.0 && l.samples > 1) {
            for (int k = 0; k < l.samples; ++k) {
                // A point in the ball of radius deviance, the same each run.
                Vec3 d{};
                // Rejection sampling tries up to 16 hashed points in the cube, keyed on the copy's
                // index n and on k, and keeps the first inside the unit ball.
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
                // Reach is computed from the split value, so each copy reaches less far than the
                // whole light would.
                lights_.push_back({c, light_reach(c)});
            }
        } else {
            lights_.push_back({l, light_reach(l)});
        }
    }
}

// Points over the polygon, one every SURFACE_SPACING units, at least its middle.
std::vector<Vec3> LevelBaker::surface_points(size_t i) const
{
    const PolygonSamples& p = polygons_[i];
    const SurfacePolygon& sp = surfaces_.polygons[i];
    std::vector<Vec3> corners;
    for (const int v : sp.vertices) {
        corners.push_back(surfaces_.vertices[static_cast<size_t>(v)]);
    }
    // x is out when it lies, by more than 1e-6, on the far side of an edge from the corner after
    // that edge. This holds for either winding of a convex polygon.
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
    // The corners are measured along two directions in the polygon's plane around the centre,
    // giving a rectangle that holds the polygon.
    basis(p.normal, u, v);
    double lo[2] = {1e30, 1e30};
    double hi[2] = {-1e30, -1e30};
    for (const Vec3& c : corners) {
        const double a = dot(sub(c, p.centre), u);
        const double b = dot(sub(c, p.centre), v);
        lo[0] = std::min(lo[0], a);
        hi[0] = std::max(hi[0], a);
        lo[1] = std::min(lo[1], b);
        hi[1] = std::max(hi[1], b);
    }
    std::vector<Vec3> out;
    // Uses cells of at most SURFACE_SPACING across, at least one: a span of 2.5 spacings gives 3
    // cells, with the points at their centres.
    const int na = std::max(1, static_cast<int>(std::ceil((hi[0] - lo[0]) / SURFACE_SPACING)));
    const int nb = std::max(1, static_cast<int>(std::ceil((hi[1] - lo[1]) / SURFACE_SPACING)));
    for (int a = 0; a < na; ++a) {
        for (int b = 0; b < nb; ++b) {
            const Vec3 x = add(p.centre, add(scale(u, lo[0] + (hi[0] - lo[0]) * (a + 0.5) / na),
                                             scale(v, lo[1] + (hi[1] - lo[1]) * (b + 0.5) / nb)));
            if (within(x)) {
                out.push_back(x);
            }
        }
    }
    // A polygon whose cell centres all fall outside still gets its centre.
    if (out.empty()) {
        out.push_back(p.centre);
    }
    return out;
}

} // namespace mapgen::light_bake
