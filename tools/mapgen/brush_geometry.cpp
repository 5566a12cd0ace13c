/*
 * Turns a brush's face planes into face windings and checks that the brush is a closed solid.
 * windings_of_planes clips each plane's base winding by every other plane. brush_windings first
 * rejects too few faces or a face with no usable plane, snaps the planes, gets their windings, and
 * then refuses an open brush, an empty one, or one with a face that shapes nothing. Each message
 * starts with brush_place.
 */
#include "tools/mapgen/brush_geometry.h"

#include "tools/mapgen/plane_table.h"
#include "tools/mapgen/vec3.h"

#include <cmath>

namespace mapgen {

namespace {

// Corners this close to a plane stay where they are instead of being cut
// into near twins.
constexpr double BRUSH_CLIP_EPSILON = 1e-4;
// Windings of less area than this count as empty faces.
constexpr double FACE_AREA_MIN = 1e-3; // square units

} // namespace

std::vector<Winding> windings_of_planes(const std::vector<Plane>& planes)
{
    std::vector<Winding> out(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) {
        Winding w = base_winding(planes[i]);
        // Clipping stops once the winding is gone.
        for (size_t j = 0; j < planes.size() && !w.empty(); ++j) {
            if (j == i) {
                continue;
            }
            // A second face on the same plane leaves the first one its winding.
            const bool same = dot(planes[i].normal, planes[j].normal) > 1.0 - NORMAL_EPSILON &&
                              std::fabs(planes[i].dist - planes[j].dist) < DIST_EPSILON;
            // For two faces on one plane, the earlier one skips the later and keeps its winding,
            // while the later one meets the earlier first and is emptied. With faces 2 and 5
            // coplanar, face 2 keeps its polygon and face 5 gets none.
            if (same && j > i) {
                continue;
            }
            w = same ? Winding{} : clip_winding(w, planes[j], false, BRUSH_CLIP_EPSILON);
        }
        // A plane that only touches an edge or a corner leaves a sliver of no area.
        out[i] = winding_area(w) < FACE_AREA_MIN ? Winding{} : w;
    }
    return out;
}

std::string brush_place(const LevelBrush& brush)
{
    return "line " + std::to_string(brush.line) + " (entity " + std::to_string(brush.entity) + ")";
}

bool brush_windings(const LevelBrush& brush, std::vector<Winding>& windings, std::string& error)
{
    const std::string place = brush_place(brush);
    if (brush.faces.size() < 4) {
        error = place + ": a brush needs at least four faces, this one has " + std::to_string(brush.faces.size());
        return false;
    }
    std::vector<Plane> planes;
    for (const LevelFace& f : brush.faces) {
        // The negated comparison also refuses a NaN normal length.
        if (!(length(f.plane.normal) > 0.0) || !std::isfinite(f.plane.dist)) {
            error = place + ": the face at line " + std::to_string(f.line) + " has no plane";
            return false;
        }
        planes.push_back(snap_plane(f.plane));
    }
    windings = windings_of_planes(planes);
    size_t faces = 0;
    for (const Winding& w : windings) {
        faces += w.empty() ? 0 : 1;
        for (const Vec3& p : w.points) {
            // Any corner beyond BRUSH_EXTENT on any axis is taken to mean that some direction was
            // never closed by a plane.
            if (std::fabs(p[0]) > BRUSH_EXTENT || std::fabs(p[1]) > BRUSH_EXTENT || std::fabs(p[2]) > BRUSH_EXTENT) {
                error = place + ": the brush is open on some side (its faces do not enclose a space)";
                return false;
            }
        }
    }
    // A closed solid needs at least four faces that enclose something.
    if (faces < 4) {
        error = place + ": the brush is empty (its planes leave no space between them)";
        return false;
    }
    // This runs after the count, so an empty brush gets the empty message. A later duplicate of a
    // plane, emptied above, fails here.
    for (size_t i = 0; i < windings.size(); ++i) {
        if (windings[i].empty()) {
            error = place + ": the face at line " + std::to_string(brush.faces[i].line) +
                    " cuts nothing from the brush";
            return false;
        }
    }
    return true;
}

} // namespace mapgen
