#include "tools/mapgen/separators.h"

#include <cmath>

namespace mapgen {

namespace {

// Within this distance a point counts as on a plane when planes are tested
// for separating two portals.
constexpr double ON_PLANE = 1e-7;
// What clipping keeps beyond a plane, so that lines grazing an edge pass.
constexpr double CLIP_MARGIN = 1e-3;

struct Plane3 {
    Point n;
    double d;
    double distance(const Point& p) const { return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + d; }
};

Point sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point cross(const Point& a, const Point& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Keeps the part at or above -CLIP_MARGIN.
Points clip(const Points& w, const Plane3& plane)
{
    Points out;
    const size_t n = w.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& a = w[i];
        const Point& b = w[(i + 1) % n];
        const double da = plane.distance(a) + CLIP_MARGIN;
        const double db = plane.distance(b) + CLIP_MARGIN;
        if (da >= 0) {
            out.push_back(a);
        }
        if ((da >= 0) != (db >= 0)) {
            const double t = da / (da - db);
            out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
        }
    }
    return out.size() >= 3 ? out : Points{};
}

} // namespace

Points clip_ahead(const Points& w, const Point& normal, double dist)
{
    return clip(w, Plane3{normal, -dist});
}

// The planes through an edge of one portal and a corner of the other that
// have the source wholly behind and the pass portal ahead: beyond the pass
// portal, every line through both stays ahead of each. The target keeps what
// lies ahead of all of them.
Points clip_to_separators(const Points& source, const Points& pass, Points target)
{
    for (const bool edges_of_pass : {false, true}) {
        const Points& edges = edges_of_pass ? pass : source;
        const Points& corners = edges_of_pass ? source : pass;
        for (size_t i = 0; i < edges.size(); ++i) {
            const Point& a = edges[i];
            const Point& b = edges[(i + 1) % edges.size()];
            for (const Point& v : corners) {
                Point n = cross(sub(b, a), sub(v, a));
                const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (length < 1e-9) {
                    continue;
                }
                n = {n[0] / length, n[1] / length, n[2] / length};
                Plane3 plane{n, -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2])};
                double most = 0;
                double least = 0;
                for (const Point& p : source) {
                    most = std::fmax(most, plane.distance(p));
                    least = std::fmin(least, plane.distance(p));
                }
                if ((most > ON_PLANE && least < -ON_PLANE) || (most <= ON_PLANE && least >= -ON_PLANE)) {
                    continue; // the source straddles the plane or lies in it
                }
                if (most > ON_PLANE) {
                    plane = Plane3{{-n[0], -n[1], -n[2]}, -plane.d};
                }
                bool behind = false;
                bool ahead = false;
                for (const Point& p : pass) {
                    const double d = plane.distance(p);
                    behind = behind || d < -ON_PLANE;
                    ahead = ahead || d > ON_PLANE;
                }
                if (behind || !ahead) {
                    continue;
                }
                target = clip(target, plane);
                if (target.empty()) {
                    return target;
                }
            }
        }
    }
    return target;
}

} // namespace mapgen
