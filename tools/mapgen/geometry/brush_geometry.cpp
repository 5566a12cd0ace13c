#include "tools/mapgen/geometry/brush_geometry.h"

#include "tools/mapgen/geometry/plane_table.h"
#include "tools/mapgen/geometry/vec3.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

namespace {

// Corners this close to a plane stay where they are instead of being cut
// into near twins.
constexpr double BRUSH_CLIP_EPSILON = 1e-4;
constexpr double FACE_AREA_MIN = 1e-3; // square units
// A brush of up to this many faces clips each face's winding by the others
// in face order; past it, by the NEIGHBOURS_FIRST planes facing most alike
// first (the corners come out the same to far below a unit, not to the bit).
constexpr size_t FACES_IN_ORDER_MOST = 64;
constexpr size_t NEIGHBOURS_FIRST = 32;

} // namespace

std::vector<Winding> windings_of_planes(const std::vector<Plane>& planes)
{
    const size_t n = planes.size();
    std::vector<Winding> out(n);
    std::vector<double> norms(n);
    for (size_t j = 0; j < n; ++j) {
        norms[j] = length(planes[j].normal);
    }
    std::vector<size_t> order(n);
    std::vector<double> facing(n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            order[j] = j;
        }
        if (n > FACES_IN_ORDER_MOST) {
            // The planes facing most alike first: on a round shape they are
            // the face's neighbours, which cut its base winding down to its
            // size at once, so that the sphere below leaves out the rest.
            for (size_t j = 0; j < n; ++j) {
                facing[j] = -dot(planes[i].normal, planes[j].normal) / (norms[i] * norms[j]);
            }
            const auto nearer = [&facing](size_t a, size_t b) { return facing[a] != facing[b] ? facing[a] < facing[b] : a < b; };
            std::nth_element(order.begin(), order.begin() + NEIGHBOURS_FIRST, order.end(), nearer);
            std::sort(order.begin(), order.begin() + NEIGHBOURS_FIRST, nearer);
        }
        Winding w = base_winding(planes[i]);
        // A sphere round the winding: a plane it lies wholly behind leaves the
        // winding as it is, so that each face far from this one costs a test,
        // not a clip.
        Vec3 centre{};
        double radius = 0;
        const auto hold = [&w, &centre, &radius] {
            centre = winding_centre(w);
            radius = 0;
            for (const Vec3& p : w.points) {
                radius = std::max(radius, length(sub(p, centre)));
            }
        };
        hold();
        for (size_t k = 0; k < n && !w.empty(); ++k) {
            const size_t j = order[k];
            if (j == i) {
                continue;
            }
            // A second face on the same plane leaves the first one its winding.
            const bool same = dot(planes[i].normal, planes[j].normal) > 1.0 - NORMAL_EPSILON &&
                              std::fabs(planes[i].dist - planes[j].dist) < DIST_EPSILON;
            if (same && j > i) {
                continue;
            }
            if (!same && plane_distance(planes[j], centre) + radius * norms[j] < BRUSH_CLIP_EPSILON / 2) {
                continue;
            }
            w = same ? Winding{} : clip_winding(w, planes[j], false, BRUSH_CLIP_EPSILON);
            if (!w.empty()) {
                hold();
            }
        }
        // A plane that only touches an edge or a corner leaves a sliver of no area.
        out[i] = winding_area(w) < FACE_AREA_MIN ? Winding{} : w;
    }
    return out;
}

std::string brush_place(const LevelBrush& brush, const int line)
{
    return "line " + std::to_string(line) + ": " +
           (brush.name.empty() ? "entity " + std::to_string(brush.entity) : brush.name);
}

bool brush_windings(const LevelBrush& brush, std::vector<Winding>& windings, std::string& error)
{
    if (brush.faces.size() < 4) {
        error = brush_place(brush, brush.line) + ": a brush needs at least four faces, this one has " +
                std::to_string(brush.faces.size());
        return false;
    }
    std::vector<Plane> planes;
    for (const LevelFace& f : brush.faces) {
        if (!(length(f.plane.normal) > 0.0) || !std::isfinite(f.plane.dist)) {
            error = brush_place(brush, f.line) + ": the face has no plane";
            return false;
        }
        planes.push_back(snap_plane(f.plane));
    }
    windings = windings_of_planes(planes);
    // Each fault is named at a face that shows it: one that runs out without
    // bound, or the first that is left nothing.
    size_t faces = 0;
    int first_empty = -1;
    for (size_t i = 0; i < windings.size(); ++i) {
        const Winding& w = windings[i];
        faces += w.empty() ? 0 : 1;
        if (w.empty() && first_empty < 0) {
            first_empty = static_cast<int>(i);
        }
        for (const Vec3& p : w.points) {
            if (std::fabs(p[0]) > BRUSH_EXTENT || std::fabs(p[1]) > BRUSH_EXTENT || std::fabs(p[2]) > BRUSH_EXTENT) {
                error = brush_place(brush, brush.faces[i].line) +
                        ": the brush is open on some side (its faces do not enclose a space; this one runs out)";
                return false;
            }
        }
    }
    if (faces < 4) {
        error = brush_place(brush, brush.faces[static_cast<size_t>(std::max(first_empty, 0))].line) +
                ": the brush is empty (its planes leave no space between them)";
        return false;
    }
    if (first_empty >= 0) {
        error = brush_place(brush, brush.faces[static_cast<size_t>(first_empty)].line) +
                ": the face cuts nothing from the brush";
        return false;
    }
    return true;
}

} // namespace mapgen
