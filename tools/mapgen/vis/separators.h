#pragma once
// The geometry of portal visibility: what of a portal some straight line
// through two others can reach. Clipping keeps a small margin, so that lines
// grazing an edge pass: the result errs on the side of seeing more.
#include "tools/mapgen/tree/bsp_map.h"

#include <span>
#include <vector>

namespace mapgen {

using Points = std::vector<Point>;

// A plane that keeps what lies at or ahead of it: n . x + d >= 0.
struct KeepPlane {
    Point n;
    double d;
    double distance(const Point& p) const { return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + d; }
};

// The part of the winding at or ahead of the plane (normal . x >= dist), less the margin.
Points clip_ahead(const Points& w, const Point& normal, double dist);

// What a clip left of a winding: nothing, all of it (the winding itself
// serves, `part` is not written) or a part, written to `part` (storage of
// its own, not the winding's).
enum class Clipped { nothing, whole, part };

// A sphere round a winding.
struct Sphere {
    Point centre;
    double radius;
};

// The part of the winding at or ahead of the plane, less the margin.
// `bound`, when given, holds the winding: a plane that has all of it well
// ahead keeps the winding whole without a look at each corner.
Clipped clip_kept(const Points& w, const KeepPlane& plane, Points& part, const Sphere* bound = nullptr);

// The winding clipped to every plane in turn.
Clipped clip_kept(const Points& w, std::span<const KeepPlane> planes, Points& part, const Sphere* bound = nullptr);

// An edge of a winding seen along itself: the edge from its first corner,
// the direction square to it into the winding and the one square to both
// (`square` false when the edge or the winding is too small for them).
struct EdgeFrame {
    Point along{};
    Point into{};
    Point up{};
    bool square = false;
};

// The frames of every edge, edge i from corner i to corner i + 1.
void edges_of(const Points& w, std::vector<EdgeFrame>& frames);

// The planes through an edge of one portal and a corner of the other that
// have the source wholly behind and the pass portal ahead: beyond the pass
// portal, every line through both stays ahead of each. Found once for a
// source and pass, they clip every portal beyond.
void find_separators(const Points& source, const Points& pass, std::vector<KeepPlane>& out);

// The planes of a search, written straight into storage that only grows,
// kept from search to search: the first `count` of `store`.
struct SeparatorPlanes {
    std::vector<KeepPlane> store;
    size_t count = 0;
    std::span<const KeepPlane> planes() const { return {store.data(), count}; }
};

// The same with edges_of(source) and edges_of(pass) found before, for a
// source or pass that serves many searches.
void find_separators(const Points& source, const Points& pass, SeparatorPlanes& out,
                     const std::vector<EdgeFrame>& source_edges, const std::vector<EdgeFrame>& pass_edges);

// find_separators and clip_kept to its planes at once.
Points clip_to_separators(const Points& source, const Points& pass, Points target);

} // namespace mapgen
