#include "tools/mapgen/vis/separators.h"

#include "tools/mapgen/geometry/vec3.h"

#include <cmath>

namespace mapgen {

namespace {

// Within this distance a point counts as on a plane when planes are tested
// for separating two portals.
constexpr double ON_PLANE = 1e-7;
// What clipping keeps beyond a plane, so that lines grazing an edge pass.
constexpr double CLIP_MARGIN = 1e-3;

} // namespace

// Keeps the part at or above -CLIP_MARGIN.
bool clip_ahead_into(const Points& w, const KeepPlane& plane, Points& out, bool* whole)
{
    out.clear();
    const size_t n = w.size();
    // The corners' distances, found once; windings of portals have few corners.
    constexpr size_t HELD = 32;
    double held[HELD];
    std::vector<double> more;
    double* d = held;
    if (n > HELD) {
        more.resize(n);
        d = more.data();
    }
    bool all = true;
    for (size_t i = 0; i < n; ++i) {
        d[i] = plane.distance(w[i]) + CLIP_MARGIN;
        all = all && d[i] >= 0;
    }
    if (whole != nullptr) {
        *whole = all;
    }
    if (all) {
        out.assign(w.begin(), w.end());
        return n >= 3;
    }
    for (size_t i = 0; i < n; ++i) {
        const Point& a = w[i];
        const size_t j = i + 1 == n ? 0 : i + 1;
        const Point& b = w[j];
        const double da = d[i];
        const double db = d[j];
        if (da >= 0) {
            out.push_back(a);
        }
        if ((da >= 0) != (db >= 0)) {
            const double t = da / (da - db);
            out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
        }
    }
    if (out.size() < 3) {
        out.clear();
        return false;
    }
    return true;
}

Points clip_ahead(const Points& w, const Point& normal, double dist)
{
    Points out;
    clip_ahead_into(w, KeepPlane{normal, -dist}, out);
    return out;
}

namespace {

double dot3(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The plane through edge a b and corner v when it has the source wholly
// behind and the pass ahead.
bool separating_plane(const Point& a, const Point& b, const Point& v, const Points& source, const Points& pass,
                      bool edge_of_source, KeepPlane& out)
{
    Point n = cross(sub(b, a), sub(v, a));
    const double length = std::sqrt(dot3(n, n));
    if (length < 1e-9) {
        return false;
    }
    n = {n[0] / length, n[1] / length, n[2] / length};
    KeepPlane plane{n, -dot3(n, a)};
    // The source must lie wholly on one side, not in the plane. When the
    // edge is its own, it does: the side of its farthest corner tells which.
    bool in_front = false;
    bool in_back = false;
    if (edge_of_source) {
        double far = 0;
        for (const Point& p : source) {
            const double d = plane.distance(p);
            far = std::fabs(d) > std::fabs(far) ? d : far;
        }
        in_front = far > ON_PLANE;
        in_back = far < -ON_PLANE;
    } else {
        for (const Point& p : source) {
            const double d = plane.distance(p);
            in_front = in_front || d > ON_PLANE;
            in_back = in_back || d < -ON_PLANE;
            if (in_front && in_back) {
                break;
            }
        }
    }
    if (in_front == in_back) {
        return false; // the source straddles the plane or lies in it
    }
    if (in_front) {
        plane = KeepPlane{{-n[0], -n[1], -n[2]}, -plane.d};
    }
    bool ahead = false;
    for (const Point& p : pass) {
        const double d = plane.distance(p);
        if (d < -ON_PLANE) {
            return false;
        }
        ahead = ahead || d > ON_PLANE;
    }
    if (!ahead) {
        return false;
    }
    out = plane;
    return true;
}

// A winding's normal (either way round) and centre, found once for all its edges.
struct Shape {
    Point normal{};
    Point centre{};
};

Shape shape_of(const Points& w)
{
    Shape s;
    for (size_t i = 0; i < w.size(); ++i) {
        const Point& p = w[i];
        const Point& q = w[(i + 1) % w.size()];
        s.normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
        s.normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
        s.normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
        for (size_t k = 0; k < 3; ++k) {
            s.centre[k] += p[k] / static_cast<double>(w.size());
        }
    }
    return s;
}

// Seen along the edge, the edge's own winding leaves it in one direction;
// when the other winding lies wholly to one side of that direction, the
// only plane through the edge that can part them touches the other's
// corner nearest that direction in angle, and it has the own winding on
// one side and the other on the other. Else every corner is tried.
void edge_separators(const Point& a, const Point& b, const EdgeFrame& frame, const Points& other, const Points& source,
                     const Points& pass, bool edge_of_source, std::vector<KeepPlane>& out)
{
    if (frame.square) {
        const Point& u = frame.along;
        const Point& e1 = frame.into;
        const Point& e2 = frame.up;
        constexpr double SIDE = 1e-6;
        size_t above = 0;
        size_t below = 0;
        size_t best = 0;
        double bx = 0;
        double by = 0;
        for (size_t k = 0; k < other.size(); ++k) {
            const Point w = sub(other[k], a);
            const double x = dot3(w, e1);
            const double y = dot3(w, e2);
            above += y > SIDE ? 1 : 0;
            below += y < -SIDE ? 1 : 0;
            // Nearer in angle to e1: clockwise of the best above, anticlockwise below.
            const double turn = bx * y - by * x;
            if (k == 0 || (y > 0 ? turn < 0 : turn > 0)) {
                best = k;
                bx = x;
                by = y;
            }
        }
        if (above == other.size() || below == other.size()) {
            Point n = cross(u, sub(other[best], a));
            const double length = std::sqrt(dot3(n, n));
            if (length < 1e-9) {
                return;
            }
            n = {n[0] / length, n[1] / length, n[2] / length};
            // The own winding lies toward e1: behind when it is the
            // source, ahead when it is the pass.
            const double own_side = dot3(n, e1);
            if (std::fabs(own_side) < 1e-9) {
                return;
            }
            const bool flip = edge_of_source == (own_side > 0);
            KeepPlane plane = flip ? KeepPlane{{-n[0], -n[1], -n[2]}, dot3(n, a)} : KeepPlane{n, -dot3(n, a)};
            bool ahead = false;
            for (const Point& p : pass) {
                const double d = plane.distance(p);
                if (d < -ON_PLANE) {
                    return;
                }
                ahead = ahead || d > ON_PLANE;
            }
            if (ahead) {
                out.push_back(plane);
            }
            return;
        }
    }
    KeepPlane plane{};
    for (const Point& v : other) {
        if (separating_plane(a, b, v, source, pass, edge_of_source, plane)) {
            out.push_back(plane);
        }
    }
}

} // namespace

void edges_of(const Points& w, std::vector<EdgeFrame>& frames)
{
    const Shape shape = shape_of(w);
    frames.resize(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        EdgeFrame& f = frames[i];
        const Point& a = w[i];
        f.along = sub(w[(i + 1) % w.size()], a);
        f.square = false;
        if (dot3(f.along, f.along) <= 1e-12) {
            continue;
        }
        // Into the own winding, square to the edge.
        Point e1 = cross(shape.normal, f.along);
        if (dot3(e1, sub(shape.centre, a)) < 0) {
            e1 = {-e1[0], -e1[1], -e1[2]};
        }
        const double l1 = std::sqrt(dot3(e1, e1));
        if (l1 <= 1e-9) {
            continue;
        }
        f.into = {e1[0] / l1, e1[1] / l1, e1[2] / l1};
        const Point e2 = cross(f.along, f.into);
        const double l2 = std::sqrt(dot3(e2, e2));
        f.up = {e2[0] / l2, e2[1] / l2, e2[2] / l2};
        f.square = true;
    }
}

void find_separators(const Points& source, const Points& pass, std::vector<KeepPlane>& out,
                     const std::vector<EdgeFrame>& source_edges, const std::vector<EdgeFrame>& pass_edges)
{
    out.clear();
    if (source.size() < 3 || pass.size() < 3) {
        return; // nothing passes an empty winding: no plane parts it from the other
    }
    for (size_t i = 0; i < source.size(); ++i) {
        edge_separators(source[i], source[(i + 1) % source.size()], source_edges[i], pass, source, pass, true, out);
    }
    for (size_t i = 0; i < pass.size(); ++i) {
        edge_separators(pass[i], pass[(i + 1) % pass.size()], pass_edges[i], source, source, pass, false, out);
    }
}

void find_separators(const Points& source, const Points& pass, std::vector<KeepPlane>& out)
{
    thread_local std::vector<EdgeFrame> source_edges;
    thread_local std::vector<EdgeFrame> pass_edges;
    edges_of(source, source_edges);
    edges_of(pass, pass_edges);
    find_separators(source, pass, out, source_edges, pass_edges);
}

bool clip_to_planes(Points& target, const std::vector<KeepPlane>& planes, Points& spare, bool* whole_out)
{
    if (whole_out != nullptr) {
        *whole_out = true;
    }
    for (const KeepPlane& plane : planes) {
        bool whole = true;
        for (const Point& p : target) {
            if (plane.distance(p) + CLIP_MARGIN < 0) {
                whole = false;
                break;
            }
        }
        if (whole) {
            continue;
        }
        if (whole_out != nullptr) {
            *whole_out = false;
        }
        if (!clip_ahead_into(target, plane, spare)) {
            target.clear();
            return false;
        }
        target.swap(spare);
    }
    return target.size() >= 3;
}

Points clip_to_separators(const Points& source, const Points& pass, Points target)
{
    std::vector<KeepPlane> planes;
    find_separators(source, pass, planes);
    Points spare;
    clip_to_planes(target, planes, spare);
    return target;
}

} // namespace mapgen
