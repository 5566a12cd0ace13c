#include "tools/mapgen/faces/seam_vertices.h"

#include "tools/mapgen/common/first_seen.h"
#include "tools/mapgen/faces/loader_convex.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace mapgen {

namespace {

// The side of a cell of the vertex hash, in world units: an edge visits a
// cell for every half of this along it.
constexpr double HASH_CELL = 64.0;
// The sine of the most a corner added to an edge may turn the outline
// inwards: the world loader takes up to 0.001 for convex.
constexpr double INWARD_TURN_MAX = 0.0005;

struct CellKey {
    int model = 0;
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
    bool operator==(const CellKey& o) const { return model == o.model && x == o.x && y == o.y && z == o.z; }
};

struct CellKeyHash {
    size_t operator()(const CellKey& k) const
    {
        uint64_t h = static_cast<uint64_t>(k.model) * 0x9E3779B97F4A7C15ull;
        for (const int64_t c : {k.x, k.y, k.z}) {
            h = (h ^ static_cast<uint64_t>(c)) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return static_cast<size_t>(h);
    }
};

int64_t cell_of(double v) { return static_cast<int64_t>(std::floor(v / HASH_CELL)); }

// Keys a run of the cell numbering holds.
constexpr size_t KEYS_RUN = 4096;

// The items of each cell, in their order: cell c's are items[first[c]] up
// to items[first[c + 1]].
struct CellMembers {
    std::vector<uint32_t> first;
    std::vector<int> items;
};

// Numbers the cells of `keys` (items' cells, in runs of KEYS_RUN) into
// `cells` and lists each cell's items.
CellMembers group_by_cell(WorkerPool& pool, FirstSeenIndex<CellKey, CellKeyHash>& cells,
                          const std::vector<std::vector<CellKey>>& keys, const std::vector<int>& items)
{
    const std::vector<std::vector<uint32_t>> numbers = cells.build(pool, keys);
    CellMembers out;
    out.first.assign(cells.distinct().size() + 1, 0);
    for (const std::vector<uint32_t>& run : numbers) {
        for (const uint32_t c : run) {
            ++out.first[c + 1];
        }
    }
    for (size_t c = 0; c + 1 < out.first.size(); ++c) {
        out.first[c + 1] += out.first[c];
    }
    std::vector<uint32_t> at(out.first.begin(), out.first.end() - 1);
    out.items.resize(items.size());
    size_t i = 0;
    for (const std::vector<uint32_t>& run : numbers) {
        for (const uint32_t c : run) {
            out.items[at[c]++] = items[i++];
        }
    }
    return out;
}

// The vertices each model's polygons use, by the cell they lie in.
class VertexHash {
public:
    VertexHash(const SurfaceMap& s, const std::vector<int>& model, WorkerPool& pool) : points_(s.vertices)
    {
        // A vertex shared by two models is listed under each: the world's,
        // then the movers' (a vertex twice under one does no harm).
        std::vector<uint8_t> in_world(s.vertices.size(), 0);
        std::vector<std::pair<int, int>> listed; // model, vertex
        std::vector<int> last(s.vertices.size(), -1);
        for (size_t p = 0; p < s.polygons.size(); ++p) {
            for (const int v : s.polygons[p].vertices) {
                if (model[p] == 0) {
                    in_world[static_cast<size_t>(v)] = 1;
                } else if (last[static_cast<size_t>(v)] != model[p]) {
                    last[static_cast<size_t>(v)] = model[p];
                    listed.emplace_back(model[p], v);
                }
            }
        }
        for (size_t v = 0; v < in_world.size(); ++v) {
            if (in_world[v] != 0) {
                vertices_.push_back(static_cast<int>(v));
            }
        }
        const size_t world = vertices_.size();
        for (const auto& [m, v] : listed) {
            vertices_.push_back(v);
        }
        // Each listed vertex's cell on the workers; the cells' lists in order.
        std::vector<std::vector<CellKey>> keys((vertices_.size() + KEYS_RUN - 1) / KEYS_RUN);
        pool.run(keys.size(), [&](size_t r) {
            for (size_t i = r * KEYS_RUN; i < vertices_.size() && i < (r + 1) * KEYS_RUN; ++i) {
                const Point& x = points_[static_cast<size_t>(vertices_[i])];
                keys[r].push_back(
                    CellKey{i < world ? 0 : listed[i - world].first, cell_of(x[0]), cell_of(x[1]), cell_of(x[2])});
            }
        });
        members_ = group_by_cell(pool, cells_, keys, vertices_);
    }

    // What one thread looking up edges keeps between them: the vertices
    // seen on the edge under way.
    struct Scratch {
        std::vector<uint32_t> seen;
        uint32_t stamp = 0;
    };

    // The model's vertices that lie on the edge a-b between its ends, in
    // order from a.
    std::vector<int> on_edge(int model, int a, int b, Scratch& scratch) const
    {
        if (scratch.seen.size() < points_.size()) {
            scratch.seen.assign(points_.size(), 0);
        }
        ++scratch.stamp;
        const Vec3& pa = points_[static_cast<size_t>(a)];
        const Vec3& pb = points_[static_cast<size_t>(b)];
        const Vec3 d = sub(pb, pa);
        const double len = length(d);
        std::vector<std::pair<double, int>> found;
        if (len <= 2 * SEAM_EPSILON) {
            return {};
        }
        // Samples half a cell apart: every point near the edge lies within a
        // quarter cell and the tolerance of one, so the cells around each
        // sample that far hold every vertex on the edge.
        const int steps = static_cast<int>(std::ceil(len / (HASH_CELL / 2)));
        const double reach = HASH_CELL / 4 + SEAM_EPSILON;
        for (int k = 0; k <= steps; ++k) {
            const Vec3 at = add(pa, scale(d, static_cast<double>(k) / steps));
            int64_t lo[3];
            int64_t hi[3];
            for (size_t i = 0; i < 3; ++i) {
                lo[i] = cell_of(at[i] - reach);
                hi[i] = cell_of(at[i] + reach);
            }
            for (int64_t x = lo[0]; x <= hi[0]; ++x) {
                for (int64_t y = lo[1]; y <= hi[1]; ++y) {
                    for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                        const int64_t cell = cells_.find(CellKey{model, x, y, z});
                        if (cell < 0) {
                            continue;
                        }
                        for (uint32_t k = members_.first[static_cast<size_t>(cell)];
                             k < members_.first[static_cast<size_t>(cell) + 1]; ++k) {
                            consider(members_.items[k], a, b, pa, d, len, found, scratch);
                        }
                    }
                }
            }
        }
        std::sort(found.begin(), found.end());
        std::vector<int> out;
        for (const auto& [t, v] : found) {
            out.push_back(v);
        }
        return out;
    }

private:
    void consider(int v, int a, int b, const Vec3& pa, const Vec3& d, double len,
                  std::vector<std::pair<double, int>>& found, Scratch& scratch) const
    {
        if (v == a || v == b || scratch.seen[static_cast<size_t>(v)] == scratch.stamp) {
            return;
        }
        scratch.seen[static_cast<size_t>(v)] = scratch.stamp;
        const Vec3 rel = sub(points_[static_cast<size_t>(v)], pa);
        const double along = dot(rel, d) / len;
        if (along <= SEAM_EPSILON || along >= len - SEAM_EPSILON) {
            return;
        }
        const Vec3 off = sub(rel, scale(d, along / len));
        if (dot(off, off) <= SEAM_EPSILON * SEAM_EPSILON) {
            found.emplace_back(along, v);
        }
    }

    const std::vector<Point>& points_;
    std::vector<int> vertices_; // listed, world's first
    FirstSeenIndex<CellKey, CellKeyHash> cells_;
    CellMembers members_;
};

// Makes one vertex of those that lie within SEAM_EPSILON of each other
// (corners that cuts along different planes placed a hair apart) and drops
// the vertices no polygon uses; a polygon left with fewer than three corners
// loses them all.
void weld_vertices(SurfaceMap& s, WorkerPool& pool)
{
    // The vertices in the order the polygons first use them: each is welded
    // to the first one before it, in that order, that it lies that close to.
    std::vector<int> order;
    std::vector<int> rank(s.vertices.size(), -1);
    for (const SurfacePolygon& p : s.polygons) {
        for (const int v : p.vertices) {
            if (rank[static_cast<size_t>(v)] < 0) {
                rank[static_cast<size_t>(v)] = static_cast<int>(order.size());
                order.push_back(v);
            }
        }
    }
    const size_t n = order.size();
    const auto at = [&](size_t i) -> const Point& { return s.vertices[static_cast<size_t>(order[i])]; };
    std::vector<std::vector<CellKey>> keys((n + KEYS_RUN - 1) / KEYS_RUN);
    pool.run(keys.size(), [&](size_t r) {
        for (size_t i = r * KEYS_RUN; i < n && i < (r + 1) * KEYS_RUN; ++i) {
            keys[r].push_back(CellKey{0, cell_of(at(i)[0]), cell_of(at(i)[1]), cell_of(at(i)[2])});
        }
    });
    std::vector<int> ranks(n);
    for (size_t i = 0; i < n; ++i) {
        ranks[i] = static_cast<int>(i);
    }
    FirstSeenIndex<CellKey, CellKeyHash> cells;
    const CellMembers members = group_by_cell(pool, cells, keys, ranks);
    // The first vertex, in the cells' order and then in order of use, for
    // which `take` holds among those that lie that close to vertex i.
    const auto first_near = [&](size_t i, const auto& take) {
        const Point& x = at(i);
        for (int64_t cx = cell_of(x[0] - SEAM_EPSILON); cx <= cell_of(x[0] + SEAM_EPSILON); ++cx) {
            for (int64_t cy = cell_of(x[1] - SEAM_EPSILON); cy <= cell_of(x[1] + SEAM_EPSILON); ++cy) {
                for (int64_t cz = cell_of(x[2] - SEAM_EPSILON); cz <= cell_of(x[2] + SEAM_EPSILON); ++cz) {
                    const int64_t cell = cells.find(CellKey{0, cx, cy, cz});
                    if (cell < 0) {
                        continue;
                    }
                    for (uint32_t k = members.first[static_cast<size_t>(cell)];
                         k < members.first[static_cast<size_t>(cell) + 1]; ++k) {
                        const size_t j = static_cast<size_t>(members.items[k]);
                        const Vec3 d = sub(at(j), x);
                        if (j != i && take(j) && dot(d, d) <= SEAM_EPSILON * SEAM_EPSILON) {
                            return static_cast<int>(j);
                        }
                    }
                }
            }
        }
        return -1;
    };
    // Most vertices have none that close: found on the workers, they stay;
    // the few others are settled in order.
    std::vector<uint8_t> alone(n, 0);
    pool.run(keys.size(), [&](size_t r) {
        for (size_t i = r * KEYS_RUN; i < n && i < (r + 1) * KEYS_RUN; ++i) {
            alone[i] = first_near(i, [](size_t) { return true; }) < 0 ? 1 : 0;
        }
    });
    std::vector<int> onto(n, -1); // the vertex (in order of use) one is welded to; -1 kept
    for (size_t i = 0; i < n; ++i) {
        if (alone[i] == 0) {
            onto[i] = first_near(i, [&](size_t j) { return j < i && onto[j] < 0; });
        }
    }
    std::vector<int> to(s.vertices.size(), -1);
    std::vector<Point> kept;
    for (size_t i = 0; i < n; ++i) {
        if (onto[i] < 0) {
            to[static_cast<size_t>(order[i])] = static_cast<int>(kept.size());
            kept.push_back(at(i));
        } else {
            to[static_cast<size_t>(order[i])] = to[static_cast<size_t>(order[static_cast<size_t>(onto[i])])];
        }
    }
    pool.run_ranges(s.polygons.size(), 1024, [&](size_t begin, size_t end) {
        for (size_t q = begin; q < end; ++q) {
            SurfacePolygon& p = s.polygons[q];
            std::vector<int> corners;
            corners.reserve(p.vertices.size());
            for (const int v : p.vertices) {
                const int w = to[static_cast<size_t>(v)];
                if (corners.empty() || corners.back() != w) {
                    corners.push_back(w);
                }
            }
            while (corners.size() > 1 && corners.front() == corners.back()) {
                corners.pop_back();
            }
            if (corners.size() >= 3) {
                p.vertices = std::move(corners);
            } else {
                p.vertices.clear();
            }
        }
    });
    s.vertices = std::move(kept);
}

double distance_from_line(const Point& x, const Point& a, const Point& b)
{
    const Vec3 d = sub(b, a);
    const double len = length(d);
    return len > 0.0 ? length(cross(sub(x, a), d)) / len : length(sub(x, a));
}

double texel(const Point& x, const SurfaceFace& face, const Point& axis)
{
    const double a2 = dot(axis, axis);
    return a2 > 0.0 ? dot(sub(x, face.origin), axis) / a2 : 0.0;
}

void set_texel_range(SurfacePolygon& p, const SurfaceMap& s)
{
    const SurfaceFace& face = s.faces[static_cast<size_t>(p.face)];
    p.s_lo = p.t_lo = 1e300;
    p.s_hi = p.t_hi = -1e300;
    for (const int v : p.vertices) {
        const Point& x = s.vertices[static_cast<size_t>(v)];
        const double sv = texel(x, face, face.u_axis);
        const double tv = texel(x, face, face.v_axis);
        p.s_lo = std::min(p.s_lo, sv);
        p.s_hi = std::max(p.s_hi, sv);
        p.t_lo = std::min(p.t_lo, tv);
        p.t_hi = std::max(p.t_hi, tv);
    }
}

// Drops added corners (`added[k]`) that turn the outline inwards: a corner a
// hair inside a short edge would leave the polygon not convex, and the crack
// it leaves is thinner than that hair.
void keep_convex(SurfacePolygon& p, std::vector<bool>& added, const SurfaceMap& s)
{
    const Vec3& normal = s.faces[static_cast<size_t>(p.face)].normal;
    for (bool dropped = true; dropped;) {
        dropped = false;
        const size_t n = p.vertices.size();
        for (size_t k = 0; k < n; ++k) {
            if (!added[k]) {
                continue;
            }
            const Point& a = s.vertices[static_cast<size_t>(p.vertices[(k + n - 1) % n])];
            const Point& b = s.vertices[static_cast<size_t>(p.vertices[k])];
            const Point& c = s.vertices[static_cast<size_t>(p.vertices[(k + 1) % n])];
            const double turn = dot(cross(sub(b, a), sub(c, b)), normal) / (length(sub(b, a)) * length(sub(c, b)));
            if (turn > INWARD_TURN_MAX) {
                p.vertices.erase(p.vertices.begin() + static_cast<std::ptrdiff_t>(k));
                added.erase(added.begin() + static_cast<std::ptrdiff_t>(k));
                dropped = true;
                break;
            }
        }
    }
}

// The pieces of the polygon on either side of the diagonal from corner
// `from` to corner `to` (from < to < from + n, counted round).
void cut_diagonal(const SurfacePolygon& p, const SurfaceMap& s, size_t from, size_t to, SurfacePolygon& a,
                  SurfacePolygon& b)
{
    const size_t n = p.vertices.size();
    a = p;
    b = p;
    a.vertices.clear();
    b.vertices.clear();
    for (size_t k = from; k <= to; ++k) {
        a.vertices.push_back(p.vertices[k % n]);
    }
    for (size_t k = to; k <= from + n; ++k) {
        b.vertices.push_back(p.vertices[k % n]);
    }
    set_texel_range(a, s);
    set_texel_range(b, s);
}

// Cuts the polygon along diagonals, between corners of its own, until each
// piece has at most `most` corners; the pieces share the diagonals' ends.
void split_corners(const SurfacePolygon& p, const SurfaceMap& s, size_t most, std::vector<SurfacePolygon>& out)
{
    const size_t n = p.vertices.size();
    if (n <= most) {
        out.push_back(p);
        return;
    }
    const auto at = [&](size_t k) -> const Point& { return s.vertices[static_cast<size_t>(p.vertices[k % n])]; };
    // From a corner that turns, to the one across that lies on neither of its sides.
    size_t from = 0;
    double sharpest = -1.0;
    for (size_t k = 0; k < n; ++k) {
        const double turn = distance_from_line(at(k), at(k + n - 1), at(k + 1));
        if (turn > sharpest) {
            sharpest = turn;
            from = k;
        }
    }
    for (size_t step = 0; step < n / 2; ++step) {
        for (const size_t to : {from + n / 2 + step, from + n / 2 - step}) {
            if (to <= from + 1 || to >= from + n - 1) {
                continue;
            }
            if (distance_from_line(at(to), at(from + n - 1), at(from)) <= SEAM_EPSILON ||
                distance_from_line(at(to), at(from), at(from + 1)) <= SEAM_EPSILON) {
                continue;
            }
            SurfacePolygon a;
            SurfacePolygon b;
            cut_diagonal(p, s, from, to, a, b);
            split_corners(a, s, most, out);
            split_corners(b, s, most, out);
            return;
        }
    }
    out.push_back(p); // all on one line: nothing to cut
}

// Whether both ends of a diagonal turn as a convex outline does in the
// piece: the pieces' other corners turn as they did in the whole.
bool ends_pass(const SurfacePolygon& piece, const SurfaceMap& s, const Point& normal)
{
    const size_t n = piece.vertices.size();
    const auto at = [&](size_t k) -> const Point& { return s.vertices[static_cast<size_t>(piece.vertices[k % n])]; };
    return loader_turn(at(n - 1), at(0), at(1), normal) >= -LOADER_CONVEX_TOLERANCE &&
           loader_turn(at(n - 2), at(n - 1), at(0), normal) >= -LOADER_CONVEX_TOLERANCE;
}

// Makes the polygon pass the world loader's check on the corners as the
// file holds them: a corner that turns the wrong way (one a hair off the
// line of its neighbours once rounded to floats) gets a diagonal that parts
// its angle, so that every piece keeps its vertices and no seam opens; a
// corner no diagonal mends (a sliver, all on one line) is dropped.
void loader_convex_pieces(SurfacePolygon p, const SurfaceMap& s, std::vector<SurfacePolygon>& out)
{
    const Point& normal = s.faces[static_cast<size_t>(p.face)].normal;
    for (;;) {
        const size_t n = p.vertices.size();
        if (n < 3) {
            return;
        }
        const int bad = loader_bad_corner(s, p.vertices, normal);
        if (bad < 0) {
            out.push_back(std::move(p));
            return;
        }
        const size_t from = static_cast<size_t>(bad);
        for (size_t step = 0; step < n / 2; ++step) {
            for (const size_t to : {from + n / 2 + step, from + n / 2 - step}) {
                if (to <= from + 1 || to >= from + n - 1) {
                    continue;
                }
                SurfacePolygon a;
                SurfacePolygon b;
                cut_diagonal(p, s, from, to, a, b);
                if (ends_pass(a, s, normal) && ends_pass(b, s, normal)) {
                    loader_convex_pieces(std::move(a), s, out);
                    loader_convex_pieces(std::move(b), s, out);
                    return;
                }
            }
        }
        p.vertices.erase(p.vertices.begin() + static_cast<std::ptrdiff_t>(from));
        set_texel_range(p, s);
    }
}

} // namespace

std::vector<size_t> add_seam_vertices(SurfaceMap& surfaces, const std::vector<int>& model, size_t corners_max)
{
    WorkerPool pool;
    weld_vertices(surfaces, pool);
    const VertexHash hash(surfaces, model, pool);
    // Each polygon mended on the workers (the vertices are only read), its
    // pieces joined in the polygons' order.
    std::vector<std::vector<SurfacePolygon>> mended_pieces(surfaces.polygons.size());
    pool.run_ranges(surfaces.polygons.size(), 256, [&](size_t begin, size_t end) {
        VertexHash::Scratch scratch;
        for (size_t p = begin; p < end; ++p) {
            const std::vector<int>& corners = surfaces.polygons[p].vertices;
            if (corners.empty()) {
                continue; // welded away
            }
            SurfacePolygon mended = surfaces.polygons[p];
            mended.vertices.clear();
            std::vector<bool> added;
            for (size_t k = 0; k < corners.size(); ++k) {
                const int a = corners[k];
                const int b = corners[(k + 1) % corners.size()];
                mended.vertices.push_back(a);
                added.push_back(false);
                for (const int v : hash.on_edge(model[p], a, b, scratch)) {
                    mended.vertices.push_back(v);
                    added.push_back(true);
                }
            }
            keep_convex(mended, added, surfaces);
            std::vector<SurfacePolygon> pieces;
            split_corners(mended, surfaces, corners_max, pieces);
            for (SurfacePolygon& piece : pieces) {
                loader_convex_pieces(std::move(piece), surfaces, mended_pieces[p]);
            }
            // Freed here, on the workers, rather than all at once after.
            std::vector<int>().swap(surfaces.polygons[p].vertices);
        }
    });
    std::vector<size_t> first(surfaces.polygons.size() + 1, 0);
    for (size_t p = 0; p < mended_pieces.size(); ++p) {
        first[p + 1] = first[p] + mended_pieces[p].size();
    }
    std::vector<SurfacePolygon> out(first.back());
    pool.run_ranges(mended_pieces.size(), 1024, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            std::move(mended_pieces[p].begin(), mended_pieces[p].end(),
                      out.begin() + static_cast<std::ptrdiff_t>(first[p]));
            std::vector<SurfacePolygon>().swap(mended_pieces[p]);
        }
    });
    surfaces.polygons = std::move(out);
    return first;
}

} // namespace mapgen
