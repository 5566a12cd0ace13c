/*
 * Cuts the faces of different brushes that lie on one another, so that each place is drawn once.
 * uncovered_parts works on the pieces landed in one cell. It groups them by plane number, and cuts
 * each piece by the edge planes of every piece of another brush ranked before it. body_face_parts
 * works on a body's brushes with no tree: each face is cut by every other member's full set of
 * face planes. Both rely on cut_away, which peels a winding plane by plane and keeps what lies in
 * front.
 */
#include "tools/mapgen/faces/face_overlap.h"

#include "tools/mapgen/geometry/vec3.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace mapgen {

namespace {

// Corners this close to a covering face's edge lie on it: finer than the
// vertex snap, so that a face cut at a covering edge leaves no sliver the
// snap would not close.
constexpr double OVERLAP_EPSILON = 0.01;
// Planes of two brushes this close (normals and distance) are one.
constexpr double COPLANAR_NORMAL = 1e-6;
// The same tolerance the cuts use, so planes judged one here are planes a cut treats as one.
constexpr double COPLANAR_DIST = OVERLAP_EPSILON;

// Lower rank first, then the lower brush number. A piece never ranks before another piece of its
// own brush.
bool ranks_before(int rank_a, size_t brush_a, int rank_b, size_t brush_b)
{
    return std::tie(rank_a, brush_a) < std::tie(rank_b, brush_b);
}

// Each box is widened by OVERLAP_EPSILON, so boxes that only touch still meet, as do the flat
// boxes of faces on one axis-aligned plane.
bool boxes_meet(const Box& a, const Box& b)
{
    for (size_t k = 0; k < 3; ++k) {
        if (a.lo[k] > b.hi[k] + OVERLAP_EPSILON || b.lo[k] > a.hi[k] + OVERLAP_EPSILON) {
            return false;
        }
    }
    return true;
}

// The planes through the winding's edges, standing on it, facing out of it.
std::vector<Plane> edge_planes(const Winding& w, const Vec3& normal)
{
    // The centre only orients each plane: a plane with the centre on its positive side is flipped,
    // so the winding lies behind every edge plane, which is the region cut_away removes.
    const Vec3 centre = winding_centre(w);
    std::vector<Plane> planes;
    for (size_t k = 0; k < w.points.size(); ++k) {
        const Vec3& a = w.points[k];
        const Vec3& b = w.points[(k + 1) % w.points.size()];
        // The edge crossed with the face normal lies in the face's plane, across the edge. An edge
        // of near-zero length gives no direction and is skipped.
        Vec3 n = cross(sub(b, a), normal);
        const double len = length(n);
        if (len < 1e-9) {
            continue;
        }
        n = scale(n, 1.0 / len);
        Plane p{n, dot(n, a)};
        if (plane_distance(p, centre) > 0.0) {
            p = flipped(p);
        }
        planes.push_back(p);
    }
    return planes;
}

// Each part is peeled on its own and the leftovers gathered, so one part may give several pieces,
// or none when the region holds all of it.
std::vector<Winding> cut_all(const std::vector<Winding>& parts, const std::vector<Plane>& planes)
{
    std::vector<Winding> left;
    for (const Winding& part : parts) {
        cut_away(part, planes, left);
    }
    return left;
}

} // namespace

int face_rank(const LevelBrush& brush)
{
    // Liquid and illusionary brushes, and any brush with alpha under 255, rank 1 and are cut by
    // solid ones; every other brush ranks 0.
    return brush.role == BrushRole::LIQUID || brush.role == BrushRole::ILLUSIONARY || brush.alpha < 255 ? 1 : 0;
}

void cut_away(const Winding& w, const std::vector<Plane>& planes, std::vector<Winding>& out)
{
    // What lies in front of a plane is outside the region and kept, and the back goes on to the
    // next plane. When a plane leaves no back, nothing is inside and the loop ends. Whatever is
    // still behind after the last plane is dropped.
    Winding rest = w;
    for (const Plane& plane : planes) {
        Winding front;
        Winding back;
        split_winding(rest, plane, front, back, OVERLAP_EPSILON);
        if (!front.empty()) {
            out.push_back(std::move(front));
            if (back.empty()) {
                return;
            }
        }
        if (!back.empty()) {
            rest = std::move(back);
        }
    }
}

std::vector<Uncovered> uncovered_parts(const std::vector<FacePiece>& pieces)
{
    std::vector<Uncovered> out(pieces.size());
    if (pieces.size() < 2) {
        return out;
    }
    std::vector<size_t> order(pieces.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // A stable sort keeps the pieces of one plane in their given order, so the cuts come out the
    // same on every run.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return pieces[a].plane < pieces[b].plane; });
    std::vector<Box> bounds(pieces.size());
    // Pieces g to end share a plane number, which encodes the facing, so pieces facing opposite
    // ways never meet. A run from a single brush keeps every piece whole and gets no bounds.
    for (size_t g = 0; g < order.size();) {
        size_t end = g + 1;
        bool brushes = false; // of more than one brush
        while (end < order.size() && pieces[order[end]].plane == pieces[order[g]].plane) {
            brushes = brushes || pieces[order[end]].brush != pieces[order[g]].brush;
            ++end;
        }
        for (size_t k = g; k < end && brushes; ++k) {
            bounds[order[k]] = winding_bounds(*pieces[order[k]].winding);
        }
        for (size_t k = g; k < end && brushes; ++k) {
            const FacePiece& p = pieces[order[k]];
            Uncovered& left = out[order[k]];
            // The loop stops once a piece has nothing left. Each cover cuts with its whole
            // winding, not with what is left of it.
            for (size_t m = g; m < end && (left.whole || !left.parts.empty()); ++m) {
                const FacePiece& q = pieces[order[m]];
                if (q.brush == p.brush || !ranks_before(q.rank, q.brush, p.rank, p.brush) ||
                    !boxes_meet(bounds[order[k]], bounds[order[m]])) {
                    continue;
                }
                // The first cover turns the piece into one part, its full winding, which the cuts
                // then shrink.
                if (left.whole) {
                    left.whole = false;
                    left.parts.push_back(*p.winding);
                }
                left.parts = cut_all(left.parts, edge_planes(*q.winding, q.normal));
            }
        }
        g = end;
    }
    return out;
}

std::vector<std::vector<std::vector<Winding>>> body_face_parts(const LevelModel& level,
                                                               const std::vector<std::vector<Winding>>& windings,
                                                               const std::vector<size_t>& members)
{
    // Each member's box spans all its face windings, indexed like members, to skip members that
    // cannot touch.
    std::vector<Box> bounds;
    for (const size_t b : members) {
        Box box = empty_bounds();
        for (const Winding& w : windings[b]) {
            add_bounds(box, w);
        }
        bounds.push_back(box);
    }
    std::vector<std::vector<std::vector<Winding>>> out(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const LevelBrush& brush = level.brushes[members[i]];
        out[i].resize(brush.faces.size());
        for (size_t f = 0; f < brush.faces.size(); ++f) {
            const Plane& own = brush.faces[f].plane;
            std::vector<Winding> parts;
            if (!windings[members[i]][f].empty()) {
                parts.push_back(windings[members[i]][f]);
            }
            // An empty winding, or a face already cut to nothing, skips the other members.
            for (size_t j = 0; j < members.size() && !parts.empty(); ++j) {
                const LevelBrush& other = level.brushes[members[j]];
                if (j == i || !boxes_meet(bounds[i], bounds[j])) {
                    continue;
                }
                // A face that lies on the other's face of the same facing
                // is cut by it only when the other ranks first; on one
                // facing the other way it lies against the other's inside.
                bool covers = true;
                // Cutting by all the other brush's planes drops the face's parts inside that
                // brush. A coplanar face of the same facing lets the rank decide whether that
                // brush cuts at all.
                std::vector<Plane> planes;
                for (const LevelFace& g : other.faces) {
                    const bool same = length(sub(g.plane.normal, own.normal)) < COPLANAR_NORMAL &&
                                      std::fabs(g.plane.dist - own.dist) < COPLANAR_DIST;
                    if (same) {
                        // A solid brush 3 on a liquid brush 5 ranks (0,3) before (1,5), so it cuts
                        // the liquid's face, while the liquid leaves the solid's face whole.
                        covers = ranks_before(face_rank(other), members[j], face_rank(brush), members[i]);
                    }
                    planes.push_back(g.plane);
                }
                if (covers) {
                    parts = cut_all(parts, planes);
                }
            }
            // Parts are stored by the member's index in members and by face, not by the level's
            // brush number.
            out[i][f] = std::move(parts);
        }
    }
    return out;
}

} // namespace mapgen
