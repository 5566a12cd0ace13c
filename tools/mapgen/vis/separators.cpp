#include "tools/mapgen/vis/separators.h"

#include "tools/mapgen/geometry/vec3.h"

#include <cmath>
#include <utility>

namespace mapgen {

namespace {

// Within this distance a point counts as on a plane when planes are tested
// for separating two portals.
constexpr double ON_PLANE = 1e-7;
// What clipping keeps beyond a plane, so that lines grazing an edge pass.
constexpr double CLIP_MARGIN = 1e-3;

// The corner after corner i of n, without a division.
size_t after(size_t i, size_t n) { return i + 1 == n ? 0 : i + 1; }

// A corner's distance to a plane is found to within far less than this
// (coordinates of some thousands, doubles good to 1e-16 of them): a sphere
// this far ahead of the margin has every corner it holds kept.
constexpr double SPHERE_SLACK = 1e-6;

bool wholly_kept(const KeepPlane& plane, const Sphere* bound)
{
    return bound != nullptr && plane.distance(bound->centre) - bound->radius >= SPHERE_SLACK - CLIP_MARGIN;
}

// Windings of portals have few corners: up to this many are clipped on
// the stack, more through the heap.
constexpr size_t HELD = 32;

// Edge a b's share of a clip: a if kept, and where the edge crosses.
[[gnu::always_inline]] inline void clip_edge(const Point& a, const Point& b, double da, double db, Point* out,
                                             size_t& m)
{
    if (da >= 0) {
        out[m++] = a;
    }
    if ((da >= 0) != (db >= 0)) {
        const double t = da / (da - db);
        out[m++] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    }
}

// Corners at or above -CLIP_MARGIN kept, the edges that cross it cut;
// `d` holds each corner's distance plus the margin. At most 2 n corners.
[[gnu::always_inline]] inline size_t clip_corners(const Point* w, size_t n, const double* d, Point* out)
{
    size_t m = 0;
    if (n == 0) {
        return 0;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        clip_edge(w[i], w[i + 1], d[i], d[i + 1], out, m);
    }
    clip_edge(w[n - 1], w[0], d[n - 1], d[0], out, m);
    return m;
}

// The distances plus the margin into d; true when no corner lies below.
[[gnu::always_inline]] inline bool distances(const Point* w, size_t n, const KeepPlane& plane, double* d)
{
    bool all = true;
    for (size_t i = 0; i < n; ++i) {
        d[i] = plane.distance(w[i]) + CLIP_MARGIN;
        all = all & (d[i] >= 0);
    }
    return all;
}

Clipped clip_large(const Points& w, const KeepPlane& plane, Points& part)
{
    std::vector<double> d(w.size());
    if (distances(w.data(), w.size(), plane, d.data())) {
        return w.size() >= 3 ? Clipped::whole : Clipped::nothing;
    }
    part.resize(2 * w.size());
    const size_t m = clip_corners(w.data(), w.size(), d.data(), part.data());
    part.resize(m);
    return m >= 3 ? Clipped::part : Clipped::nothing;
}

} // namespace

Clipped clip_kept(const Points& w, const KeepPlane& plane, Points& part, const Sphere* bound)
{
    const size_t n = w.size();
    if (wholly_kept(plane, bound)) {
        return n >= 3 ? Clipped::whole : Clipped::nothing;
    }
    if (n > HELD) {
        return clip_large(w, plane, part);
    }
    double d[HELD];
    if (distances(w.data(), n, plane, d)) {
        return n >= 3 ? Clipped::whole : Clipped::nothing;
    }
    Point out[2 * HELD];
    const size_t m = clip_corners(w.data(), n, d, out);
    if (m < 3) {
        return Clipped::nothing;
    }
    part.assign(out, out + m);
    return Clipped::part;
}

Clipped clip_kept(const Points& w, std::span<const KeepPlane> planes, Points& part, const Sphere* bound)
{
    // Two buffers on the stack taken in turn; a winding grown past them
    // goes on through the heap.
    Point held[2][2 * HELD];
    const Point* at = w.data();
    size_t n = w.size();
    size_t next = 0;
    bool cut = false;
    for (size_t k = 0; k < planes.size(); ++k) {
        if (n > HELD) {
            Points rest(at, at + n);
            Points spare;
            for (; k < planes.size(); ++k) {
                const Clipped c = clip_kept(rest, planes[k], spare, bound);
                if (c == Clipped::nothing) {
                    return Clipped::nothing;
                }
                if (c == Clipped::part) {
                    rest.swap(spare);
                }
            }
            part.swap(rest);
            return part.size() >= 3 ? Clipped::part : Clipped::nothing;
        }
        double d[HELD];
        if (wholly_kept(planes[k], bound) || distances(at, n, planes[k], d)) {
            continue;
        }
        n = clip_corners(at, n, d, held[next]);
        if (n < 3) {
            return Clipped::nothing;
        }
        at = held[next];
        next ^= 1u;
        cut = true;
    }
    if (n < 3) {
        return Clipped::nothing;
    }
    if (!cut) {
        return Clipped::whole;
    }
    part.assign(at, at + n);
    return Clipped::part;
}

namespace {

// What a clip left of `whole`, as a winding of its own.
Points clip_left(Clipped kept, const Points& whole, Points&& part)
{
    switch (kept) {
    case Clipped::nothing:
        return {};
    case Clipped::whole:
        return whole;
    case Clipped::part:
        break;
    }
    return std::move(part);
}

} // namespace

Points clip_ahead(const Points& w, const Point& normal, double dist)
{
    Points part;
    const Clipped kept = clip_kept(w, KeepPlane{normal, -dist}, part);
    return clip_left(kept, w, std::move(part));
}

namespace {

double dot3(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A winding's corners as the separator search reads them.
using Corners = std::span<const Point>;

// No corner of the pass behind the plane and some ahead of it. (The
// farthest ahead is kept rather than a flag: a distance that is not a
// number passes neither test either way.)
[[gnu::always_inline]] inline bool pass_ahead(const KeepPlane& plane, Corners pass)
{
    double farthest = ON_PLANE;
    for (const Point& p : pass) {
        const double d = plane.distance(p);
        if (d < -ON_PLANE) {
            return false;
        }
        farthest = d > farthest ? d : farthest;
    }
    return farthest > ON_PLANE;
}

// The plane through edge a b (`along` from a to b) and corner v when it has
// the source wholly behind and the pass ahead. The plane turned round gives
// every point the same distance with the other sign.
[[gnu::always_inline]] inline bool separating_plane(const Point& a, const Point& along, const Point& v,
                                                    Corners source, Corners pass, bool edge_of_source,
                                                    KeepPlane& out)
{
    Point n = cross(along, sub(v, a));
    const double length = std::sqrt(dot3(n, n));
    if (length < 1e-9) {
        return false;
    }
    n = {n[0] / length, n[1] / length, n[2] / length};
    KeepPlane plane{n, -dot3(n, a)};
    // The source must lie wholly on one side, not in the plane. When the
    // edge is its own, it does: the side of its farthest corner tells which.
    // There the pass, most often astride the plane, is asked first.
    bool in_front = false;
    bool in_back = false;
    if (edge_of_source) {
        bool pass_front = false;
        bool pass_back = false;
        for (const Point& p : pass) {
            const double d = plane.distance(p);
            pass_front = pass_front || d > ON_PLANE;
            pass_back = pass_back || d < -ON_PLANE;
            if (pass_front && pass_back) {
                return false;
            }
        }
        if (pass_front == pass_back) {
            return false; // the pass lies in the plane
        }
        double far = 0;
        for (const Point& p : source) {
            const double d = plane.distance(p);
            far = std::fabs(d) > std::fabs(far) ? d : far;
        }
        in_front = far > ON_PLANE;
        in_back = far < -ON_PLANE;
        // The source behind and the pass ahead, the plane turned round or not.
        if (in_front == in_back || in_front != pass_back) {
            return false;
        }
        out = in_front ? KeepPlane{{-n[0], -n[1], -n[2]}, -plane.d} : plane;
        return true;
    }
    for (const Point& p : source) {
        const double d = plane.distance(p);
        in_front = in_front || d > ON_PLANE;
        in_back = in_back || d < -ON_PLANE;
        if (in_front && in_back) {
            break;
        }
    }
    if (in_front == in_back) {
        return false; // the source straddles the plane or lies in it
    }
    if (in_front) {
        plane = KeepPlane{{-n[0], -n[1], -n[2]}, -plane.d};
    }
    if (!pass_ahead(plane, pass)) {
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

Shape shape_of(Corners w)
{
    Shape s;
    const size_t n = w.size();
    const double count = static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
        const Point& p = w[i];
        const Point& q = w[after(i, n)];
        s.normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
        s.normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
        s.normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
        for (size_t k = 0; k < 3; ++k) {
            s.centre[k] += p[k] / count;
        }
    }
    return s;
}

// Seen along the edge, the edge's own winding leaves it in one direction;
// when the other winding lies wholly to one side of that direction, the
// only plane through the edge that can part them touches the other's
// corner nearest that direction in angle, and it has the own winding on
// one side and the other on the other. Else every corner is tried.
[[gnu::always_inline]] inline void edge_separators(const Point& a, const EdgeFrame& frame, Corners other,
                                                   Corners source, Corners pass, bool edge_of_source, KeepPlane*& out)
{
    if (frame.square) {
        const Point& u = frame.along;
        const Point& e1 = frame.into;
        const Point& e2 = frame.up;
        constexpr double SIDE = 1e-6;
        const Point w0 = sub(other[0], a);
        double bx = dot3(w0, e1);
        double by = dot3(w0, e2);
        bool above = by > SIDE;
        bool below = by < -SIDE;
        size_t best = 0;
        for (size_t k = 1; k < other.size(); ++k) {
            const Point w = sub(other[k], a);
            const double x = dot3(w, e1);
            const double y = dot3(w, e2);
            above = above & (y > SIDE);
            below = below & (y < -SIDE);
            // Nearer in angle to e1: clockwise of the best above, anticlockwise below.
            const double turn = bx * y - by * x;
            if (y > 0 ? turn < 0 : turn > 0) {
                best = k;
                bx = x;
                by = y;
            }
        }
        if (above || below) {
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
            if (pass_ahead(plane, pass)) {
                *out++ = plane;
            }
            return;
        }
    }
    KeepPlane plane{};
    for (const Point& v : other) {
        if (separating_plane(a, frame.along, v, source, pass, edge_of_source, plane)) {
            *out++ = plane;
        }
    }
}

} // namespace

void edges_of(const Points& winding, std::vector<EdgeFrame>& frames)
{
    const Corners w(winding);
    const size_t n = w.size();
    const Shape shape = shape_of(w);
    frames.resize(n);
    EdgeFrame* const out = frames.data();
    for (size_t i = 0; i < n; ++i) {
        EdgeFrame& f = out[i];
        const Point& a = w[i];
        const Point along = sub(w[after(i, n)], a);
        f.along = along;
        f.square = false;
        if (dot3(along, along) <= 1e-12) {
            continue;
        }
        // Into the own winding, square to the edge.
        Point e1 = cross(shape.normal, along);
        if (dot3(e1, sub(shape.centre, a)) < 0) {
            e1 = {-e1[0], -e1[1], -e1[2]};
        }
        const double l1 = std::sqrt(dot3(e1, e1));
        if (l1 <= 1e-9) {
            continue;
        }
        const Point into{e1[0] / l1, e1[1] / l1, e1[2] / l1};
        const Point e2 = cross(along, into);
        const double l2 = std::sqrt(dot3(e2, e2));
        f.into = into;
        f.up = {e2[0] / l2, e2[1] / l2, e2[2] / l2};
        f.square = true;
    }
}

void find_separators(const Points& source, const Points& pass, SeparatorPlanes& out,
                     const std::vector<EdgeFrame>& source_edges, const std::vector<EdgeFrame>& pass_edges)
{
    out.count = 0;
    if (source.size() < 3 || pass.size() < 3) {
        return; // nothing passes an empty winding: no plane parts it from the other
    }
    // An edge gives a plane for at most each corner of the other winding.
    const size_t most = 2 * source.size() * pass.size();
    if (out.store.size() < most) {
        out.store.resize(most);
    }
    KeepPlane* const first = out.store.data();
    KeepPlane* at = first;
    const Corners s(source);
    const Corners p(pass);
    for (size_t i = 0; i < s.size(); ++i) {
        edge_separators(s[i], source_edges[i], p, s, p, true, at);
    }
    for (size_t i = 0; i < p.size(); ++i) {
        edge_separators(p[i], pass_edges[i], s, s, p, false, at);
    }
    out.count = static_cast<size_t>(at - first);
}

void find_separators(const Points& source, const Points& pass, std::vector<KeepPlane>& out)
{
    thread_local std::vector<EdgeFrame> source_edges;
    thread_local std::vector<EdgeFrame> pass_edges;
    thread_local SeparatorPlanes found;
    edges_of(source, source_edges);
    edges_of(pass, pass_edges);
    find_separators(source, pass, found, source_edges, pass_edges);
    out.assign(found.store.data(), found.store.data() + found.count);
}

Points clip_to_separators(const Points& source, const Points& pass, Points target)
{
    std::vector<KeepPlane> planes;
    find_separators(source, pass, planes);
    Points part;
    const Clipped kept = clip_kept(target, planes, part);
    return clip_left(kept, target, std::move(part));
}

} // namespace mapgen
