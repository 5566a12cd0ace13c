/*
 * Computes a potentially visible set for each cell by walking chains of portals outward from every
 * open cell. Flow builds, for each cell, the list of exits (a portal and the cell beyond it).
 * from() then walks chains depth first, keeping the cells of the current chain in on_path_ so a
 * chain never re-enters one. The first portal of a chain is the source, and each later portal's
 * winding is clipped by clip_to_separators against the source and the previous clipped winding;
 * the chain ends when nothing is left. The seen_ and source_ members carry the state of the
 * current from() call into pass(), and the BspMap overload first turns axis-aligned room portals
 * into LevelBsp portals.
 */
#include "tools/mapgen/portal_flow.h"

#include <cmath>
#include <map>
#include <utility>

namespace mapgen {

namespace {

// Within this distance a point counts as on a plane when planes are tested
// for separating two portals.
constexpr double ON_PLANE = 1e-7;
// What clipping keeps beyond a plane, so that lines grazing an edge pass.
constexpr double CLIP_MARGIN = 1e-3;

using Points = std::vector<Point>;

// A plane as normal n and offset d; distance is signed, positive on the side n points to, and is a
// true distance only when n has unit length, as clip_to_separators ensures.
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
    // Walks each edge a→b, wrapping the last corner back to the first, keeps a corner lying at or
    // above -CLIP_MARGIN and adds the crossing point whenever an edge changes side. Example: da =
    // 0.5, db = -0.5 gives t = 0.5, the edge's midpoint.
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
    // Fewer than three points has no area and comes back empty, which callers read as fully
    // clipped away.
    return out.size() >= 3 ? out : Points{};
}

// The planes through an edge of one portal and a corner of the other that
// have the source wholly behind and the pass portal ahead: beyond the pass
// portal, every line through both stays ahead of each. The target keeps what
// lies ahead of all of them.
Points clip_to_separators(const Points& source, const Points& pass, Points target)
{
    // First the planes through source edges and pass corners, then those through pass edges and
    // source corners.
    for (const bool edges_of_pass : {false, true}) {
        const Points& edges = edges_of_pass ? pass : source;
        const Points& corners = edges_of_pass ? source : pass;
        for (size_t i = 0; i < edges.size(); ++i) {
            const Point& a = edges[i];
            const Point& b = edges[(i + 1) % edges.size()];
            for (const Point& v : corners) {
                Point n = cross(sub(b, a), sub(v, a));
                const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // A corner on the edge's line, or a zero-length edge, leaves the cross product
                // near zero and gives no plane.
                if (length < 1e-9) {
                    continue;
                }
                n = {n[0] / length, n[1] / length, n[2] / length};
                Plane3 plane{n, -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2])};
                // most and least start at 0, so most is never below 0 and least never above 0; the
                // test below only asks which sides source points reach.
                double most = 0;
                double least = 0;
                for (const Point& p : source) {
                    most = std::fmax(most, plane.distance(p));
                    least = std::fmin(least, plane.distance(p));
                }
                if ((most > ON_PLANE && least < -ON_PLANE) || (most <= ON_PLANE && least >= -ON_PLANE)) {
                    continue; // the source straddles the plane or lies in it
                }
                // Flips the plane so the source lies behind it, every source distance at or below
                // ON_PLANE.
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
                // A separator must have the whole pass portal on or in front of it, and some of it
                // strictly in front.
                if (behind || !ahead) {
                    continue;
                }
                target = clip(target, plane);
                // Once the target is empty no later clip can bring anything back, so the search
                // stops.
                if (target.empty()) {
                    return target;
                }
            }
        }
    }
    return target;
}

Points portal_winding(const Portal& p)
{
    // u and v are the two axes other than the normal axis, in cyclic order: axis 2 gives u = 0, v
    // = 1.
    const int u = (p.axis + 1) % 3;
    const int v = (p.axis + 2) % 3;
    Points w(4);
    // Corners go around the face in order lo-lo, hi-lo, hi-hi, lo-hi, so consecutive points share
    // an edge as clip expects.
    const double uv[4][2] = {{p.box.lo[u], p.box.lo[v]}, {p.box.hi[u], p.box.lo[v]},
                             {p.box.hi[u], p.box.hi[v]}, {p.box.lo[u], p.box.hi[v]}};
    for (size_t c = 0; c < 4; ++c) {
        w[c][p.axis] = p.coord;
        w[c][u] = uv[c][0];
        w[c][v] = uv[c][1];
    }
    return w;
}

// One way out of a cell: the portal's index and the cell on its far side.
struct Exit {
    int portal;
    int to;
};

class Flow {
public:
    explicit Flow(const LevelBsp& bsp) : bsp_(bsp), exits_(bsp.cells.size()), on_path_(bsp.cells.size(), 0)
    {
        // Each portal is an exit from both of its cells, leading to the other one.
        for (size_t i = 0; i < bsp.portals.size(); ++i) {
            const LevelPortal& p = bsp.portals[i];
            exits_[static_cast<size_t>(p.cells[1])].push_back({static_cast<int>(i), p.cells[0]});
            exits_[static_cast<size_t>(p.cells[0])].push_back({static_cast<int>(i), p.cells[1]});
        }
    }

    CellSet from(int cell)
    {
        // One bit per cell, rounded up to whole bytes: 10 cells take 2 bytes. A solid cell returns
        // this set empty.
        CellSet seen((bsp_.cells.size() + 7) / 8, 0);
        if (bsp_.cells[static_cast<size_t>(cell)].solid) {
            return seen;
        }
        seen_ = &seen;
        mark(cell);
        on_path_[static_cast<size_t>(cell)] = 1;
        // A direct neighbour is seen without any clipping; each of these portals in turn becomes
        // the source of the chains walked beyond it.
        for (const Exit& e : exits_[static_cast<size_t>(cell)]) {
            source_ = e.portal;
            mark(e.to);
            on_path_[static_cast<size_t>(e.to)] = 1;
            pass(e.to, -1, Points{});
            on_path_[static_cast<size_t>(e.to)] = 0;
        }
        on_path_[static_cast<size_t>(cell)] = 0;
        return seen;
    }

private:
    // Cell 13 sets bit 5 of byte 1.
    void mark(int cell) { (*seen_)[static_cast<size_t>(cell) >> 3] |= static_cast<uint8_t>(1u << (cell & 7)); }

    bool coplanar(int a, int b) const
    {
        return bsp_.portals[static_cast<size_t>(a)].plane == bsp_.portals[static_cast<size_t>(b)].plane;
    }

    const Points& points(int portal) const { return bsp_.portals[static_cast<size_t>(portal)].winding.points; }

    // In `cell`, reached through the source portal and then `pass_portal`
    // (clipped to `pass`), or through the source portal alone when it is -1.
    void pass(int cell, int pass_portal, const Points& pass_winding)
    {
        // Skips exits into a cell already on the chain, and portals sharing a plane with the
        // source or with the portal just passed, since a line through two coplanar portals stays
        // in their plane.
        for (const Exit& e : exits_[static_cast<size_t>(cell)]) {
            if (on_path_[static_cast<size_t>(e.to)] != 0 || coplanar(e.portal, source_) ||
                (pass_portal >= 0 && coplanar(e.portal, pass_portal))) {
                continue;
            }
            Points target = points(e.portal);
            // The first portal beyond the source keeps its whole winding; later ones keep only
            // what lines through the source and the clipped pass winding reach.
            if (pass_portal >= 0) {
                target = clip_to_separators(points(source_), pass_winding, target);
                if (target.empty()) {
                    continue;
                }
            }
            // The cell is marked before going deeper and taken off the chain on return, so other
            // chains may pass through it again.
            mark(e.to);
            on_path_[static_cast<size_t>(e.to)] = 1;
            pass(e.to, e.portal, target);
            on_path_[static_cast<size_t>(e.to)] = 0;
        }
    }

    const LevelBsp& bsp_;
    std::vector<std::vector<Exit>> exits_;
    // 1 for each cell on the chain being walked.
    std::vector<uint8_t> on_path_;
    // The set from() is filling; it points at that call's local only while the call runs.
    CellSet* seen_ = nullptr;
    // Portal the current chains start from.
    int source_ = -1;
};

} // namespace

std::vector<CellSet> compute_pvs(const LevelBsp& bsp)
{
    // One Flow serves every cell: its exit lists are built once, and on_path_ is all zero again
    // after each from().
    Flow flow(bsp);
    std::vector<CellSet> sets;
    sets.reserve(bsp.cells.size());
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        sets.push_back(flow.from(static_cast<int>(c)));
    }
    return sets;
}

std::vector<CellSet> compute_pvs(const BspMap& map)
{
    // The flow needs of the room map only which cells are open and the portals.
    LevelBsp bsp;
    for (const BspCell& c : map.cells) {
        LevelCell cell;
        // A cell without a room (room < 0) is solid and sees nothing.
        cell.solid = c.room < 0;
        bsp.cells.push_back(cell);
    }
    // Gives one plane index per distinct (axis, coord); emplace keeps an existing index, and a new
    // key gets the count before insertion: keys (2, 64), (0, 32), (2, 64) get 0, 1, 0.
    std::map<std::pair<int, double>, int> planes;
    for (const Portal& p : map.portals) {
        LevelPortal portal;
        portal.winding.points = portal_winding(p);
        portal.plane = planes.emplace(std::make_pair(p.axis, p.coord), static_cast<int>(planes.size())).first->second;
        portal.cells[0] = p.front_cell;
        portal.cells[1] = p.back_cell;
        bsp.portals.push_back(portal);
    }
    return compute_pvs(bsp);
}

} // namespace mapgen
