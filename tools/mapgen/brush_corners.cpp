/*
 * Finds a convex brush's corners, edges and bounds from its planes alone. Each triple of planes is
 * solved for its common point, which is kept when it lies behind or within CORNER_EPSILON of every
 * plane and is not already within that distance of a kept corner. Each corner then lists every
 * plane it lies on, and two corners that share two non-parallel planes give an edge. Fewer than
 * four corners means no volume, and the shape comes back with no corners, edges or bounds.
 */
#include "tools/mapgen/brush_corners.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

namespace {

// The point on all three planes; false when two of them are (nearly) parallel.
bool meet(const Plane& p, const Plane& q, const Plane& r, Vec3& out)
{
    const Vec3 qr = cross(q.normal, r.normal);
    const double det = dot(p.normal, qr);
    if (std::fabs(det) < 1e-9) {
        return false;
    }
    const Vec3 rp = cross(r.normal, p.normal);
    const Vec3 pq = cross(p.normal, q.normal);
    for (size_t k = 0; k < 3; ++k) {
        out[k] = (p.dist * qr[k] + q.dist * rp[k] + r.dist * pq[k]) / det;
    }
    return true;
}

// The largest difference along any one axis, so points within CORNER_EPSILON on every axis count
// as one corner.
double span(const Vec3& a, const Vec3& b)
{
    return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

} // namespace

BrushShape brush_shape(const std::vector<Plane>& planes)
{
    BrushShape shape;
    const int n = static_cast<int>(planes.size());
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            for (int k = j + 1; k < n; ++k) {
                Vec3 p{};
                if (!meet(planes[static_cast<size_t>(i)], planes[static_cast<size_t>(j)], planes[static_cast<size_t>(k)], p)) {
                    continue;
                }
                bool behind = true;
                for (int m = 0; m < n && behind; ++m) {
                    const Plane& pl = planes[static_cast<size_t>(m)];
                    behind = dot(pl.normal, p) - pl.dist <= CORNER_EPSILON;
                }
                if (!behind) {
                    continue;
                }
                // Where more than three planes meet, as at the apex of a pyramid, several triples
                // give the same point; only the first is kept.
                const auto same = std::find_if(shape.corners.begin(), shape.corners.end(),
                                               [&p](const BrushCorner& c) { return span(c.point, p) <= CORNER_EPSILON; });
                if (same == shape.corners.end()) {
                    shape.corners.push_back({p, {}});
                }
            }
        }
    }
    for (BrushCorner& c : shape.corners) {
        for (int m = 0; m < n; ++m) {
            const Plane& pl = planes[static_cast<size_t>(m)];
            // m runs upward, so each corner's plane list is ascending, which set_intersection
            // below needs.
            if (std::fabs(dot(pl.normal, c.point) - pl.dist) <= CORNER_EPSILON) {
                c.planes.push_back(m);
            }
        }
    }
    // A solid of positive volume has at least four corners; with fewer, the bounds and edges are
    // left unset.
    if (shape.corners.size() < 4) {
        shape.corners.clear();
        return shape;
    }
    // The bounds start from the first corner rather than from empty bounds.
    shape.bounds.lo = shape.bounds.hi = shape.corners[0].point;
    for (const BrushCorner& c : shape.corners) {
        for (size_t k = 0; k < 3; ++k) {
            shape.bounds.lo[k] = std::min(shape.bounds.lo[k], c.point[k]);
            shape.bounds.hi[k] = std::max(shape.bounds.hi[k], c.point[k]);
        }
    }
    // Two corners that share two planes whose normals differ bound an edge.
    for (size_t a = 0; a < shape.corners.size(); ++a) {
        for (size_t b = a + 1; b < shape.corners.size(); ++b) {
            std::vector<int> shared;
            std::set_intersection(shape.corners[a].planes.begin(), shape.corners[a].planes.end(),
                                  shape.corners[b].planes.begin(), shape.corners[b].planes.end(),
                                  std::back_inserter(shared));
            // Every pair of non-parallel shared planes gives an edge, so one corner pair that
            // shares more than two planes can give several; duplicate or parallel planes fail the
            // cross-product test.
            for (size_t i = 0; i < shared.size(); ++i) {
                for (size_t j = i + 1; j < shared.size(); ++j) {
                    const Vec3 along = cross(planes[static_cast<size_t>(shared[i])].normal,
                                             planes[static_cast<size_t>(shared[j])].normal);
                    if (dot(along, along) > 1e-12) {
                        shape.edges.push_back({static_cast<int>(a), static_cast<int>(b), shared[i], shared[j]});
                    }
                }
            }
        }
    }
    return shape;
}

} // namespace mapgen
