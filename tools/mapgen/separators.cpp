/*
 * Clips a target portal winding to what straight lines through a source portal and a pass portal
 * can reach. find_separators builds candidate planes from each edge of one portal and each corner
 * of the other, keeping those with the source wholly behind and the pass portal touching or ahead.
 * clip_to_planes then cuts the target by each plane in turn with clip_ahead_into, using two
 * buffers. Clipping keeps points up to CLIP_MARGIN behind a plane, so the result can be slightly
 * larger than the exact region.
 */
#include "tools/mapgen/separators.h"

#include <cmath>

namespace mapgen {

namespace {

// Within this distance a point counts as on a plane when planes are tested
// for separating two portals.
constexpr double ON_PLANE = 1e-7;
// What clipping keeps beyond a plane, so that lines grazing an edge pass.
constexpr double CLIP_MARGIN = 1e-3;

Point sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point cross(const Point& a, const Point& b)
{
    // The cross product of two edges from one corner is normal to both; its length is zero when
    // the three points are collinear, which find_separators rejects.
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

} // namespace

// Keeps the part at or above -CLIP_MARGIN.
bool clip_ahead_into(const Points& w, const KeepPlane& plane, Points& out, bool* whole)
{
    out.clear();
    const size_t n = w.size();
    // A first pass checks whether every point is kept; if so the winding is copied unchanged, so
    // no crossing points are made for a winding already ahead.
    bool all = true;
    for (const Point& p : w) {
        if (plane.distance(p) + CLIP_MARGIN < 0) {
            all = false;
            break;
        }
    }
    if (whole != nullptr) {
        *whole = all;
    }
    if (all) {
        out.assign(w.begin(), w.end());
        // A winding wholly ahead still fails when it has fewer than three points.
        return n >= 3;
    }
    // Each edge a->b adds a when a is kept, and adds the crossing point when a and b lie on
    // different sides, so the output keeps the winding's order.
    for (size_t i = 0; i < n; ++i) {
        const Point& a = w[i];
        const Point& b = w[(i + 1) % n];
        const double da = plane.distance(a) + CLIP_MARGIN;
        const double db = plane.distance(b) + CLIP_MARGIN;
        if (da >= 0) {
            out.push_back(a);
        }
        if ((da >= 0) != (db >= 0)) {
            // One side is at least zero and the other below it, so da - db is positive; e.g. da =
            // 0.5, db = -1.5 gives t = 0.25, a quarter of the way from a to b.
            const double t = da / (da - db);
            out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
        }
    }
    // A clip that leaves fewer than three points empties out and reports failure.
    if (out.size() < 3) {
        out.clear();
        return false;
    }
    return true;
}

Points clip_ahead(const Points& w, const Point& normal, double dist)
{
    Points out;
    // KeepPlane{normal, -dist} is the form the header describes as normal . x >= dist; the success
    // flag is discarded.
    clip_ahead_into(w, KeepPlane{normal, -dist}, out);
    return out;
}

void find_separators(const Points& source, const Points& pass, std::vector<KeepPlane>& out)
{
    out.clear();
    // First the edges of the source with the corners of the pass portal, then the edges of the
    // pass portal with the corners of the source.
    for (const bool edges_of_pass : {false, true}) {
        const Points& edges = edges_of_pass ? pass : source;
        const Points& corners = edges_of_pass ? source : pass;
        for (size_t i = 0; i < edges.size(); ++i) {
            const Point& a = edges[i];
            const Point& b = edges[(i + 1) % edges.size()];
            for (const Point& v : corners) {
                Point n = cross(sub(b, a), sub(v, a));
                const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // A corner on or near the edge's line gives no plane.
                if (length < 1e-9) {
                    continue;
                }
                n = {n[0] / length, n[1] / length, n[2] / length};
                // d is set to minus n . a, the same form clip_ahead uses.
                KeepPlane plane{n, -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2])};
                // The source must lie wholly on one side, not in the plane.
                bool in_front = false;
                bool in_back = false;
                for (const Point& p : source) {
                    const double d = plane.distance(p);
                    in_front = in_front || d > ON_PLANE;
                    in_back = in_back || d < -ON_PLANE;
                    if (in_front && in_back) {
                        break;
                    }
                }
                if (in_front == in_back) {
                    continue; // the source straddles the plane or lies in it
                }
                // Negating both normal and d turns every distance's sign, so the source ends up
                // behind the plane.
                if (in_front) {
                    plane = KeepPlane{{-n[0], -n[1], -n[2]}, -plane.d};
                }
                // The pass portal must have no point behind by more than ON_PLANE and at least one
                // point ahead by more than ON_PLANE.
                bool behind = false;
                bool ahead = false;
                for (const Point& p : pass) {
                    const double d = plane.distance(p);
                    if (d < -ON_PLANE) {
                        behind = true;
                        break;
                    }
                    ahead = ahead || d > ON_PLANE;
                }
                if (behind || !ahead) {
                    continue;
                }
                out.push_back(plane);
            }
        }
    }
}

// Each plane clips target into spare, and the swap makes the result the next input, so no winding
// is allocated per plane; a failed clip empties target.
bool clip_to_planes(Points& target, const std::vector<KeepPlane>& planes, Points& spare)
{
    for (const KeepPlane& plane : planes) {
        if (!clip_ahead_into(target, plane, spare)) {
            target.clear();
            return false;
        }
        target.swap(spare);
    }
    // With no planes the target is returned as it came, and this reports whether it has three
    // points.
    return target.size() >= 3;
}

// The target is taken by value, clipped in place and returned; it is empty once any plane clips it
// away.
Points clip_to_separators(const Points& source, const Points& pass, Points target)
{
    std::vector<KeepPlane> planes;
    find_separators(source, pass, planes);
    Points spare;
    clip_to_planes(target, planes, spare);
    return target;
}

} // namespace mapgen
