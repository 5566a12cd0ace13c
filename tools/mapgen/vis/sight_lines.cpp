/*
 * Checks computed visible sets against straight lines drawn through the cell tree. Sampler picks
 * points a hair inside a cell's portal openings, weighted by area, and line_clear walks the
 * segment between two such points through the tree's nodes, failing at the first solid cell.
 * check_sight_lines runs this for every pair of open cells on a worker pool. It counts the lines
 * that reach pairs the sets call hidden, and it separates those that step between cells no portal
 * joins. share_joined_by_lines draws random pairs, and structural_cells builds the flattened tree
 * from a level's brushes.
 */
#include "tools/mapgen/vis/sight_lines.h"

#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/vis/portal_flow.h"
#include "tools/mapgen/tree/tree_portals.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace mapgen {

namespace {

// How far a line's end is moved off its opening into its own cell: far
// below any brush's size, far above the arithmetic's drift.
constexpr double INTO_CELL = 0.01;
// Draws of a point before a cell's opening is given up as too thin.
constexpr int DRAWS_MOST = 8;
// Only this many hidden pairs reached by lines through portals are returned, the lowest pairs
// after sorting.
constexpr size_t FAULTS_KEPT = 16;

// The smaller index goes in the high half and the larger in the low half, so both orders give one
// key: pair_key(5, 3) and pair_key(3, 5) are both (3 << 32) | 5.
uint64_t pair_key(int a, int b)
{
    return (static_cast<uint64_t>(std::min(a, b)) << 32) | static_cast<uint32_t>(std::max(a, b));
}

// splitmix64: a pair's own stream of numbers.
struct Numbers {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The high bits of next() are scaled to a share in [0, 1), which pick multiplies by the total
    // area.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

// An opening of a cell: its triangles from the first corner, by their
// summed area, and the way into the cell.
struct Opening {
    const Winding* winding;
    Vec3 into;
    // Entry k holds the summed area of the fan triangles (0, 1, 2) through (0, k + 1, k + 2), so
    // index k names the triangle whose far corners are k + 1 and k + 2.
    std::vector<double> area_to; // area of triangles 1..k
};

struct CellOpenings {
    std::vector<Opening> openings;
    std::vector<double> area_to;
};

class Sampler {
public:
    explicit Sampler(const LevelBsp& bsp) : bsp_(bsp), cells_(bsp.cells.size())
    {
        for (const LevelPortal& p : bsp.portals) {
            const Plane plane = bsp.planes.plane(p.plane);
            // cells[0] takes the plane's normal as its way in from the opening, and cells[1] takes
            // the reverse.
            note_opening(p.cells[0], p.winding, plane.normal);
            note_opening(p.cells[1], p.winding, scale(plane.normal, -1.0));
        }
    }

    bool has_openings(size_t cell) const { return !cells_[cell].openings.empty(); }

    // A point of the cell a hair inside one of its openings; false when
    // none was found inside it.
    bool point(int cell, Numbers& numbers, Vec3& out) const
    {
        const CellOpenings& c = cells_[static_cast<size_t>(cell)];
        for (int draw = 0; draw < DRAWS_MOST; ++draw) {
            // First an opening is chosen by its share of the cell's area, then a fan triangle
            // within it by its share of the opening's area.
            const Opening& o = c.openings[pick(c.area_to, numbers.unit())];
            const std::vector<Vec3>& w = o.winding->points;
            const size_t t = pick(o.area_to, numbers.unit()) + 1;
            double u = numbers.unit();
            double v = numbers.unit();
            // A (u, v) pair past the diagonal is folded back into the triangle, which keeps the
            // points uniform over its area.
            if (u + v > 1) {
                u = 1 - u;
                v = 1 - v;
            }
            const Vec3 on = add(w[0], add(scale(sub(w[t], w[0]), u), scale(sub(w[t + 1], w[0]), v)));
            out = add(on, scale(o.into, INTO_CELL));
            // A point nudged off the opening can land in another cell where the opening is thin or
            // slanted, so it is drawn again, up to DRAWS_MOST times.
            if (bsp_.cell_at(out) == cell) {
                return true;
            }
        }
        return false;
    }

private:
    void note_opening(int cell, const Winding& w, const Vec3& into)
    {
        if (w.points.size() < 3) {
            return;
        }
        Opening o{&w, into, {}};
        double sum = 0;
        for (size_t t = 1; t + 1 < w.points.size(); ++t) {
            sum += 0.5 * length(cross(sub(w.points[t], w.points[0]), sub(w.points[t + 1], w.points[0])));
            o.area_to.push_back(sum);
        }
        // An opening with fewer than three corners or no area is never noted, so has_openings
        // stays false for a cell with nothing else.
        if (sum <= 0) {
            return;
        }
        CellOpenings& c = cells_[static_cast<size_t>(cell)];
        c.area_to.push_back((c.area_to.empty() ? 0 : c.area_to.back()) + sum);
        c.openings.push_back(std::move(o));
    }

    // The index whose summed area first exceeds a share of the whole.
    static size_t pick(const std::vector<double>& area_to, double share)
    {
        const double at = share * area_to.back();
        const auto it = std::upper_bound(area_to.begin(), area_to.end(), at);
        // The clamp keeps the index in range when rounding puts the share at or past the last sum.
        return std::min(static_cast<size_t>(it - area_to.begin()), area_to.size() - 1);
    }

    const LevelBsp& bsp_;
    std::vector<CellOpenings> cells_;
};

} // namespace

bool line_clear(const LevelBsp& bsp, const Vec3& a, const Vec3& b, std::vector<int>* cells)
{
    if (bsp.nodes.empty()) {
        return false; // no structural brush: nothing is open
    }
    // The pieces still to trace, nearest last; a piece crossing a node's
    // plane is split there, its near part traced first.
    struct Piece {
        uint32_t node;
        Vec3 from;
        Vec3 to;
    };
    // The far part of a split piece is pushed and its near part is traced at once, so popping from
    // the back visits the cells in order from a to b.
    std::vector<Piece> pieces{{0, a, b}};
    while (!pieces.empty()) {
        Piece piece = pieces.back();
        pieces.pop_back();
        uint32_t n = piece.node;
        while ((n & CHILD_CELL) == 0) {
            const LevelNode& node = bsp.nodes[n];
            const Plane plane = bsp.planes.plane(node.plane);
            const double da = plane_distance(plane, piece.from);
            const double db = plane_distance(plane, piece.to);
            // A point lying on a plane counts as in front of it.
            if (da >= 0 && db >= 0) {
                n = node.front;
            } else if (da < 0 && db < 0) {
                n = node.back;
            } else {
                const Vec3 cut = add(piece.from, scale(sub(piece.to, piece.from), da / (da - db)));
                pieces.push_back({da >= 0 ? node.back : node.front, cut, piece.to});
                piece.to = cut;
                n = da >= 0 ? node.front : node.back;
            }
        }
        const uint32_t cell = n & ~CHILD_CELL;
        if (bsp.cells[cell].solid) {
            return false;
        }
        // Consecutive pieces in the same cell are recorded once.
        if (cells != nullptr && (cells->empty() || cells->back() != static_cast<int>(cell))) {
            cells->push_back(static_cast<int>(cell));
        }
    }
    return true;
}

SightCheck check_sight_lines(const LevelBsp& cells, const VisibleSets& sets, size_t lines_a_pair)
{
    SightCheck check;
    const Sampler sampler(cells);
    std::vector<int> open;
    for (size_t c = 0; c < cells.cells.size(); ++c) {
        if (!cells.cells[c].solid && sampler.has_openings(c)) {
            open.push_back(static_cast<int>(c));
        }
    }
    check.open_cells = open.size();
    if (open.empty()) {
        return check;
    }
    const size_t n = open.size();
    // Per row: cells its set holds, cells a line reached, lines, hidden lines, faults.
    std::vector<size_t> in_sets(n, 0);
    std::vector<size_t> by_lines(n, 0);
    std::atomic<size_t> lines{0};
    std::atomic<size_t> lines_hidden{0};
    std::atomic<size_t> through_hidden{0};
    std::atomic<size_t> through_cracks{0};
    std::unordered_set<uint64_t> joined; // pairs of cells a portal joins, lower first
    for (const LevelPortal& p : cells.portals) {
        joined.insert(pair_key(p.cells[0], p.cells[1]));
    }
    std::vector<std::vector<uint8_t>> reached(n, std::vector<uint8_t>(n, 0));
    std::mutex faults_lock;
    std::vector<std::pair<int, int>> faults;
    WorkerPool pool;
    pool.run(n, [&](size_t i) {
        const int a = open[i];
        size_t row_lines = 0;
        size_t row_hidden = 0;
        size_t row_through = 0;
        size_t row_cracks = 0;
        std::vector<int> passed;
        for (size_t j = i + 1; j < n; ++j) {
            const int b = open[j];
            // A pair counts as hidden when either cell's set leaves out the other, and visible
            // pairs get VISIBLE_LINES_FACTOR times as many tries.
            const bool hidden = !cell_in(sets[static_cast<size_t>(a)], b) || !cell_in(sets[static_cast<size_t>(b)], a);
            // The seed comes only from the pair, so each pair draws the same lines on any number
            // of workers.
            Numbers numbers{(static_cast<uint64_t>(a) << 32) ^ static_cast<uint64_t>(b)};
            const size_t tries = hidden ? lines_a_pair : lines_a_pair * VISIBLE_LINES_FACTOR;
            for (size_t k = 0; k < tries; ++k) {
                Vec3 from{};
                Vec3 to{};
                if (!sampler.point(a, numbers, from) || !sampler.point(b, numbers, to)) {
                    continue;
                }
                ++row_lines;
                row_hidden += hidden ? 1 : 0;
                passed.clear();
                if (line_clear(cells, from, to, &passed)) {
                    // Only the worker of row i writes row i of reached, with j > i, so the rows
                    // need no lock.
                    reached[i][j] = 1;
                    if (hidden) {
                        bool cracked = false;
                        for (size_t k = 1; k < passed.size() && !cracked; ++k) {
                            // Two cells the line passes in turn that no portal joins mean the line
                            // slipped through a gap between cells. Such lines are counted as
                            // cracks and not as faults of the sets.
                            cracked = joined.count(pair_key(passed[k - 1], passed[k])) == 0;
                        }
                        if (cracked) {
                            ++row_cracks;
                        } else {
                            ++row_through;
                            const std::lock_guard<std::mutex> hold(faults_lock);
                            faults.emplace_back(a, b);
                        }
                    }
                    // The first clear line settles the pair, and no further lines are drawn for
                    // it.
                    break;
                }
            }
        }
        lines += row_lines;
        lines_hidden += row_hidden;
        through_hidden += row_through;
        through_cracks += row_cracks;
    });
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            in_sets[i] += cell_in(sets[static_cast<size_t>(open[i])], open[j]) ? 1 : 0;
            // A cell counts as reaching itself, and reached holds only the upper triangle, so it
            // is read at the smaller index first.
            const bool line = i == j || reached[std::min(i, j)][std::max(i, j)] != 0;
            by_lines[i] += line ? 1 : 0;
        }
    }
    double seen = 0;
    double lit = 0;
    for (size_t i = 0; i < n; ++i) {
        seen += static_cast<double>(in_sets[i]) / static_cast<double>(n);
        lit += static_cast<double>(by_lines[i]) / static_cast<double>(n);
    }
    // Each share is the mean over rows of the fraction of open cells counted in that row, diagonal
    // included.
    check.share_in_sets = seen / static_cast<double>(n);
    check.share_by_lines = lit / static_cast<double>(n);
    check.lines = lines.load();
    check.lines_hidden = lines_hidden.load();
    check.through_hidden = through_hidden.load();
    check.through_cracks = through_cracks.load();
    // The faults are sorted so that the kept ones do not depend on the order in which workers
    // finished.
    std::sort(faults.begin(), faults.end());
    faults.resize(std::min(faults.size(), FAULTS_KEPT));
    check.faults = std::move(faults);
    return check;
}

double share_joined_by_lines(const LevelBsp& cells, size_t pairs, size_t lines_a_pair)
{
    const Sampler sampler(cells);
    std::vector<int> open;
    for (size_t c = 0; c < cells.cells.size(); ++c) {
        if (!cells.cells[c].solid && sampler.has_openings(c)) {
            open.push_back(static_cast<int>(c));
        }
    }
    if (open.size() < 2 || pairs == 0) {
        // With fewer than two open cells there is no pair to draw, and the result counts as fully
        // joined.
        return 1;
    }
    std::vector<uint8_t> joined(pairs, 0);
    WorkerPool pool;
    pool.run(pairs, [&](size_t k) {
        // Each drawn pair has its own numbers, from its place in the draw.
        Numbers numbers{0x5EEDull * (static_cast<uint64_t>(k) + 1)};
        const size_t n = open.size();
        const size_t i = static_cast<size_t>(numbers.next() % n);
        // The offset runs from 1 to n - 1, so j never equals i. For n = 4, i = 3 and a draw of 2,
        // j = (3 + 1 + 2) % 4 = 2.
        const size_t j = (i + 1 + static_cast<size_t>(numbers.next() % (n - 1))) % n;
        for (size_t line = 0; line < lines_a_pair; ++line) {
            Vec3 from{};
            Vec3 to{};
            if (sampler.point(open[i], numbers, from) && sampler.point(open[j], numbers, to) &&
                line_clear(cells, from, to)) {
                // Each draw writes only its own slot, so the workers share no counter.
                joined[k] = 1;
                return;
            }
        }
    });
    size_t count = 0;
    for (const uint8_t j : joined) {
        count += j;
    }
    return static_cast<double>(count) / static_cast<double>(pairs);
}

bool structural_cells(const LevelModel& level, LevelBsp& out, std::string& error)
{
    std::vector<std::vector<Winding>> windings(level.brushes.size());
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        if (!brush_windings(level.brushes[b], windings[b], error)) {
            return false;
        }
    }
    // The tree is built from the brush windings, given portals, and then filled from outside
    // before it is flattened. Any failure returns false with error set by the step that failed.
    BuildTree tree = build_brush_tree(level, windings);
    make_tree_portals(tree);
    std::vector<Vec3> leak;
    if (!fill_outside(tree, level, leak, error)) {
        return false;
    }
    out = flatten_tree(tree);
    return true;
}

} // namespace mapgen
