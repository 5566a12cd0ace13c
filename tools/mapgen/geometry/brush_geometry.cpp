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
// in face order; past it, in another order (the corners come out the same
// to far below a unit, not to the bit).
constexpr size_t FACES_IN_ORDER_MOST = 64;
constexpr size_t NEIGHBOURS_FIRST = 32;

} // namespace

namespace {

// A winding and a sphere round it: a plane the sphere lies wholly behind
// leaves the winding as it is, so that each face far from a plane costs a
// test, not a clip.
struct HeldWinding {
    Winding w;
    Vec3 centre{};
    double radius = 0;

    void hold()
    {
        centre = winding_centre(w);
        radius = 0;
        for (const Vec3& p : w.points) {
            radius = std::max(radius, length(sub(p, centre)));
        }
    }
    // Behind the plane: clipped to what lies behind it (an empty winding
    // stays empty).
    void clip(const Plane& plane, double norm)
    {
        if (w.empty() || plane_distance(plane, centre) + radius * norm < BRUSH_CLIP_EPSILON / 2) {
            return;
        }
        w = clip_winding(w, plane, false, BRUSH_CLIP_EPSILON);
        hold();
    }
};

bool same_face_plane(const Plane& a, const Plane& b)
{
    return dot(a.normal, b.normal) > 1.0 - NORMAL_EPSILON && std::fabs(a.dist - b.dist) < DIST_EPSILON;
}

// Face i's winding: its base winding clipped behind every other plane, in
// the given order of planes; the first of two faces on one plane keeps the
// winding.
Winding face_winding(const std::vector<Plane>& planes, const std::vector<double>& norms, const size_t i,
                     const std::vector<size_t>& order)
{
    HeldWinding face{base_winding(planes[i])};
    face.hold();
    for (size_t k = 0; k < order.size() && !face.w.empty(); ++k) {
        const size_t j = order[k];
        if (j == i) {
            continue;
        }
        if (same_face_plane(planes[i], planes[j])) {
            if (j < i) {
                face.w = Winding{};
            }
            continue;
        }
        face.clip(planes[j], norms[j]);
    }
    return face.w;
}

// Each face's winding, clipped in face order.
std::vector<Winding> windings_in_face_order(const std::vector<Plane>& planes, const std::vector<double>& norms)
{
    std::vector<size_t> order(planes.size());
    for (size_t j = 0; j < order.size(); ++j) {
        order[j] = j;
    }
    std::vector<Winding> out(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) {
        out[i] = face_winding(planes, norms, i, order);
    }
    return out;
}

// Past FACES_IN_ORDER_MOST faces: the same, but each face clipped first by
// the NEIGHBOURS_FIRST planes facing most alike, which on a round shape are
// its neighbours and cut its base winding down to its size at once, so that
// the sphere leaves out nearly every other plane.
std::vector<Winding> windings_neighbours_first(const std::vector<Plane>& planes, const std::vector<double>& norms)
{
    const size_t n = planes.size();
    std::vector<Winding> out(n);
    std::vector<size_t> order(n);
    std::vector<double> facing(n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            order[j] = j;
            facing[j] = -dot(planes[i].normal, planes[j].normal) / (norms[i] * norms[j]);
        }
        const auto nearer = [&facing](size_t a, size_t b) { return facing[a] != facing[b] ? facing[a] < facing[b] : a < b; };
        std::nth_element(order.begin(), order.begin() + NEIGHBOURS_FIRST, order.end(), nearer);
        std::sort(order.begin(), order.begin() + NEIGHBOURS_FIRST, nearer);
        out[i] = face_winding(planes, norms, i, order);
    }
    return out;
}

} // namespace

std::vector<Winding> windings_cut_in_turn(const std::vector<Plane>& planes)
{
    if (planes.size() <= FACES_IN_ORDER_MOST) {
        return windings_of_planes(planes);
    }
    std::vector<double> norms(planes.size());
    for (size_t j = 0; j < planes.size(); ++j) {
        norms[j] = length(planes[j].normal);
    }
    struct Face {
        size_t plane; // planes.size() for a side of the box
        Plane own;
        double norm;
        HeldWinding held;
    };
    std::vector<Face> faces;
    const size_t box_side = planes.size();
    for (size_t k = 0; k < 3; ++k) {
        for (const double sign : {1.0, -1.0}) {
            Vec3 n{0, 0, 0};
            n[k] = sign;
            const Plane side{n, WINDING_EXTENT};
            faces.push_back(Face{box_side, side, 1.0, HeldWinding{base_winding(side)}});
        }
    }
    for (Face& f : faces) {
        for (const Face& g : faces) {
            if (&f != &g) {
                f.held.clip(g.own, 1.0);
            }
        }
    }
    std::vector<Vec3> corners;
    const auto gather = [&faces, &corners] {
        corners.clear();
        for (const Face& f : faces) {
            corners.insert(corners.end(), f.held.w.points.begin(), f.held.w.points.end());
        }
    };
    gather();
    for (size_t j = 0; j < planes.size() && !faces.empty(); ++j) {
        const Plane& plane = planes[j];
        const bool cuts = std::any_of(corners.begin(), corners.end(),
                                      [&plane](const Vec3& x) { return plane_distance(plane, x) > BRUSH_CLIP_EPSILON; });
        const bool repeated = std::any_of(faces.begin(), faces.end(), [&](const Face& f) {
            return f.plane != box_side && same_face_plane(f.own, plane);
        });
        if (!cuts || repeated) {
            continue;
        }
        HeldWinding made{base_winding(plane)};
        made.hold();
        for (Face& f : faces) {
            f.held.clip(plane, norms[j]);
            made.clip(f.own, f.norm);
        }
        faces.erase(std::remove_if(faces.begin(), faces.end(), [](const Face& f) { return f.held.w.empty(); }),
                    faces.end());
        if (!made.w.empty()) {
            faces.push_back(Face{j, plane, norms[j], std::move(made)});
        }
        gather();
    }
    std::vector<Winding> out(planes.size());
    // A side of the box left means the shape is open there: the faces that
    // run out to it say so with their far corners.
    for (Face& f : faces) {
        if (f.plane != box_side) {
            out[f.plane] = std::move(f.held.w);
        }
    }
    for (Winding& w : out) {
        if (winding_area(w) < FACE_AREA_MIN) {
            w = Winding{};
        }
    }
    return out;
}

std::vector<Winding> windings_of_planes(const std::vector<Plane>& planes)
{
    std::vector<double> norms(planes.size());
    for (size_t j = 0; j < planes.size(); ++j) {
        norms[j] = length(planes[j].normal);
    }
    std::vector<Winding> out = planes.size() <= FACES_IN_ORDER_MOST ? windings_in_face_order(planes, norms)
                                                                     : windings_neighbours_first(planes, norms);
    // A plane that only touches an edge or a corner leaves a sliver of no area.
    for (Winding& w : out) {
        if (winding_area(w) < FACE_AREA_MIN) {
            w = Winding{};
        }
    }
    return out;
}

std::string brush_place(const LevelBrush& brush, const int line)
{
    return "line " + std::to_string(line) + ": " +
           (brush.name.empty() ? "entity " + std::to_string(brush.entity) : brush.name);
}

namespace {

// What the brush's planes leave of each face: how many faces have area, the
// first face left nothing, and the first that runs out without bound.
struct BrushFaces {
    size_t faces = 0;
    int first_empty = -1;
    int runs_out = -1;
};

BrushFaces brush_faces(const std::vector<Winding>& windings)
{
    BrushFaces out;
    for (size_t i = 0; i < windings.size(); ++i) {
        const Winding& w = windings[i];
        out.faces += w.empty() ? 0 : 1;
        if (w.empty() && out.first_empty < 0) {
            out.first_empty = static_cast<int>(i);
        }
        for (const Vec3& p : w.points) {
            if (out.runs_out < 0 &&
                (std::fabs(p[0]) > BRUSH_EXTENT || std::fabs(p[1]) > BRUSH_EXTENT || std::fabs(p[2]) > BRUSH_EXTENT)) {
                out.runs_out = static_cast<int>(i);
            }
        }
    }
    return out;
}

// The snapped planes of the brush's faces; false when a face has none.
bool brush_planes(const LevelBrush& brush, std::vector<Plane>& planes, int& bad_line)
{
    for (const LevelFace& f : brush.faces) {
        if (!(length(f.plane.normal) > 0.0) || !std::isfinite(f.plane.dist)) {
            bad_line = f.line;
            return false;
        }
        planes.push_back(snap_plane(f.plane));
    }
    return true;
}

} // namespace

bool brush_windings(const LevelBrush& brush, std::vector<Winding>& windings, std::string& error)
{
    if (brush.faces.size() < 4) {
        error = brush_place(brush, brush.line) + ": a brush needs at least four faces, this one has " +
                std::to_string(brush.faces.size());
        return false;
    }
    std::vector<Plane> planes;
    int bad_line = 0;
    if (!brush_planes(brush, planes, bad_line)) {
        error = brush_place(brush, bad_line) + ": the face has no plane";
        return false;
    }
    windings = windings_of_planes(planes);
    // Each fault is named at a face that shows it: one that runs out without
    // bound, or the first that is left nothing.
    const BrushFaces shape = brush_faces(windings);
    if (shape.runs_out >= 0) {
        error = brush_place(brush, brush.faces[static_cast<size_t>(shape.runs_out)].line) +
                ": the brush is open on some side (its faces do not enclose a space; this one runs out)";
        return false;
    }
    if (shape.faces < 4) {
        error = brush_place(brush, brush.faces[static_cast<size_t>(std::max(shape.first_empty, 0))].line) +
                ": the brush is empty (its planes leave no space between them)";
        return false;
    }
    if (shape.first_empty >= 0) {
        error = brush_place(brush, brush.faces[static_cast<size_t>(shape.first_empty)].line) +
                ": the face cuts nothing from the brush";
        return false;
    }
    return true;
}

std::vector<size_t> faces_cutting_nothing(const LevelBrush& brush)
{
    std::vector<Plane> planes;
    int bad_line = 0;
    if (brush.faces.size() < 4 || !brush_planes(brush, planes, bad_line)) {
        return {};
    }
    const std::vector<Winding> windings = windings_of_planes(planes);
    const BrushFaces shape = brush_faces(windings);
    if (shape.runs_out >= 0 || shape.faces < 4) {
        return {};
    }
    std::vector<size_t> out;
    for (size_t i = 0; i < windings.size(); ++i) {
        if (windings[i].empty()) {
            out.push_back(i);
        }
    }
    return out;
}

} // namespace mapgen
