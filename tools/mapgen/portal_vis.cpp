/*
 * Computes each cell's visible set by flowing over directed portals, two for each level portal.
 * PortalVis first floods from every directed portal in parallel to get its might set, the portals
 * it could see, then flows each portal exactly by recursing through chains of portals. Along a
 * chain, windings are clipped against the base plane, the plane of the portal passed last and the
 * separating planes from clip_to_separators. Flows run in batches ordered by might count, and a
 * portal's sees set narrows later flows only once its batch is over, so results do not depend on
 * the thread count. A shared step budget caps each flow, a capped flow keeps its might set, and
 * the per-portal sets are finally merged into per-cell byte sets.
 */
#include "tools/mapgen/portal_vis.h"

#include "tools/mapgen/separators.h"
#include "tools/mapgen/vec3.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace mapgen {

namespace {

using Bits = std::vector<uint64_t>;

// Portals flowed at once; a flow reads the sets of earlier batches only.
constexpr size_t FLOW_BATCH = 128;


// Bit i lives in word i / 64 at position i % 64: portal 70 is bit 6 of word 1.
bool bit(const Bits& b, size_t i) { return ((b[i >> 6] >> (i & 63)) & 1u) != 0; }
void set_bit(Bits& b, size_t i) { b[i >> 6] |= uint64_t{1} << (i & 63); }

// A portal leaving `from` into `to`; its plane faces into `to`.
struct VisPortal {
    Points winding;
    Plane plane;
    int from = 0;
    int to = 0;
    Bits might;                        // what the flood reaches
    Bits sees;                         // what the exact flow reaches
    bool done = false; // flowed in an earlier batch: its set may narrow later flows
    // Bits set in might, counted once after the flood; it orders the flows.
    size_t might_count = 0;
};

class PortalVis {
public:
    PortalVis(const LevelBsp& bsp, size_t steps_max, size_t steps_total)
        : bsp_(bsp), steps_max_(steps_max), steps_left_(steps_total), portals_(2 * bsp.portals.size()),
          leaving_(bsp.cells.size())
    {
        // One bit per directed portal, in 64-bit words rounded up.
        words_ = (portals_.size() + 63) / 64;
        for (size_t i = 0; i < bsp.portals.size(); ++i) {
            const LevelPortal& p = bsp.portals[i];
            const Plane plane = bsp.planes.plane(p.plane);
            // cells[0] lies in front of the plane: the portal from cells[1] faces it.
            make(2 * i, p.winding.points, plane, p.cells[1], p.cells[0]);
            // The odd twin runs the other way with the plane flipped, so it too faces into its to
            // cell.
            make(2 * i + 1, p.winding.points, flipped(plane), p.cells[0], p.cells[1]);
        }
    }

    std::vector<CellSet> run()
    {
        // Floods are independent: each writes only its own might, sees and might_count.
        run_on_cores(0, portals_.size(), [this](size_t p) { flood(p); });
        std::vector<size_t> order(portals_.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // The stable sort keeps equal counts in index order, so the order, and with it the
        // batches, is the same on every run.
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return portals_[a].might_count < portals_[b].might_count; });
        // In batches, each flow narrowed only by the batches before its own:
        // the sets come out the same whatever the number of cores.
        for (size_t first = 0; first < order.size(); first += FLOW_BATCH) {
            const size_t end = std::min(order.size(), first + FLOW_BATCH);
            // Each flow may use an even share of what is left of the total budget, capped by
            // steps_max_: 1,000,000 left over 500 remaining portals allows 2,000 each.
            const size_t limit = std::min(steps_max_, steps_left_ / (order.size() - first));
            std::vector<size_t> used(end - first, 0);
            run_on_cores(first, end, [this, &order, &used, first, limit](size_t i) {
                used[i - first] = flow(order[i], limit);
            });
            // done is set only after the whole batch has joined, so flows in one batch never read
            // each other's half-built sees.
            for (size_t i = first; i < end; ++i) {
                portals_[order[i]].done = true;
                // The subtraction is clamped so the budget stops at zero and does not wrap.
                steps_left_ -= std::min(steps_left_, used[i - first]);
            }
        }
        // Solid cells keep an all-zero set.
        std::vector<CellSet> sets(bsp_.cells.size(), CellSet((bsp_.cells.size() + 7) / 8, 0));
        for (size_t c = 0; c < bsp_.cells.size(); ++c) {
            if (bsp_.cells[c].solid) {
                continue;
            }
            CellSet& set = sets[c];
            const auto mark = [&set](int cell) { set[static_cast<size_t>(cell) >> 3] |= static_cast<uint8_t>(1u << (cell & 7)); };
            mark(static_cast<int>(c));
            // Unions each leaving portal with everything that portal sees, then marks the cell
            // each of those portals enters, so direct neighbours count too.
            Bits seen(words_, 0);
            for (const size_t p : leaving_[c]) {
                set_bit(seen, p);
                for (size_t w = 0; w < words_; ++w) {
                    seen[w] |= portals_[p].sees[w];
                }
            }
            for (size_t p = 0; p < portals_.size(); ++p) {
                if (bit(seen, p)) {
                    mark(portals_[p].to);
                }
            }
        }
        return sets;
    }

private:
    // One step of a flow's chain: the source winding as clipped so far, the pass winding, the last
    // plane and the might set narrowed along the chain.
    struct Stack {
        const Points* source;
        const Points* pass; // null for the first portal beyond the base
        const Plane* plane; // of the portal passed last
        const Bits* might;
    };

    // Also files the portal under the cell it leaves, which is how the flood and the flow find the
    // next portals.
    void make(size_t index, const Points& winding, const Plane& plane, int from, int to)
    {
        VisPortal& p = portals_[index];
        p.winding = winding;
        p.plane = plane;
        p.from = from;
        p.to = to;
        leaving_[static_cast<size_t>(from)].push_back(index);
    }

    template <class Work> void run_on_cores(size_t first, size_t end, const Work& work)
    {
        // A shared counter hands out the indexes first to end - 1; each worker takes the next one
        // until they run out.
        std::atomic<size_t> next{first};
        const auto worker = [&]() {
            for (size_t i = next++; i < end; i = next++) {
                work(i);
            }
        };
        // hardware_concurrency may report 0, hence the floor of 1. The calling thread works too,
        // so at most min(cores, end - first) threads run, and a single item starts no extra
        // thread.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < cores && t < end - first; ++t) {
            threads.emplace_back(worker);
        }
        worker();
        for (std::thread& t : threads) {
            t.join();
        }
    }

    // A portal is ahead of another when some of it lies in front of the
    // other's plane and some of the other lies behind its own.
    bool ahead(const VisPortal& p, const VisPortal& q) const
    {
        const bool front = std::any_of(q.winding.begin(), q.winding.end(),
                                       [&p](const Point& x) { return plane_distance(p.plane, x) > ON_EPSILON; });
        const bool behind = std::any_of(p.winding.begin(), p.winding.end(),
                                        [&q](const Point& x) { return plane_distance(q.plane, x) < -ON_EPSILON; });
        // Both tests are strict beyond ON_EPSILON, so a portal lying in p's plane is never ahead
        // of it.
        return front && behind;
    }

    void flood(size_t index)
    {
        VisPortal& p = portals_[index];
        p.might.assign(words_, 0);
        p.sees.assign(words_, 0);
        // Depth first over cells, starting at the cell p enters; each cell is expanded once.
        std::vector<int> cells{p.to};
        std::vector<uint8_t> visited(bsp_.cells.size(), 0);
        visited[static_cast<size_t>(p.to)] = 1;
        while (!cells.empty()) {
            const int c = cells.back();
            cells.pop_back();
            for (const size_t q : leaving_[static_cast<size_t>(c)]) {
                // A portal joins might when it is ahead of p alone; it is not tested against the
                // portals passed before it, so might covers at least what the flow finds.
                if (bit(p.might, q) || !ahead(p, portals_[q])) {
                    continue;
                }
                set_bit(p.might, q);
                const int to = portals_[q].to;
                // A cell is queued once even when several portals lead into it, but each such
                // portal is still added to might.
                if (visited[static_cast<size_t>(to)] == 0) {
                    visited[static_cast<size_t>(to)] = 1;
                    cells.push_back(to);
                }
            }
        }
        for (const uint64_t w : p.might) {
            // Counts the set bits with the GCC/Clang builtin.
            p.might_count += static_cast<size_t>(__builtin_popcountll(w));
        }
    }

    // The steps the flow took.
    size_t flow(size_t index, size_t limit)
    {
        VisPortal& base = portals_[index];
        // The chain starts with the base's own winding as source, no pass winding and the base's
        // plane.
        const Stack start{&base.winding, nullptr, &base.plane, &base.might};
        size_t steps = 0;
        // On a step-limit stop sees may be partly filled; it is replaced by the whole might set,
        // and the atomic counter records the stop from any thread.
        if (!recurse(base, base.to, start, steps, limit)) {
            base.sees = base.might;
            ++coarse_;
        }
        return steps;
    }

public:
    // Portals whose flow stopped at the step limit and kept the flood's set.
    size_t coarse() const { return coarse_; }

private:
    // False when the flow passed more than `limit` portals.
    bool recurse(VisPortal& base, int cell, const Stack& previous, size_t& steps, const size_t limit)
    {
        // Each call counts one step, the base itself included; exceeding the limit unwinds every
        // level through the false return.
        if (++steps > limit) {
            return false;
        }
        Bits might(words_, 0);
        for (const size_t q : leaving_[static_cast<size_t>(cell)]) {
            // Only portals that the chain so far might see are tried.
            if (!bit(*previous.might, q)) {
                continue;
            }
            const VisPortal& next = portals_[q];
            // A portal flowed in an earlier batch narrows with its exact sees, any other with its
            // might.
            const Bits& narrow = next.done ? next.sees : next.might;
            bool more = false;
            for (size_t w = 0; w < words_; ++w) {
                might[w] = (*previous.might)[w] & narrow[w];
                // more tells whether anything beyond q is not yet in base.sees.
                more = more || (might[w] & ~base.sees[w]) != 0;
            }
            if (!more && bit(base.sees, q)) {
                continue; // nothing new lies beyond
            }
            // Keeps the part of next lying in front of the base plane.
            Points pass = clip_ahead(next.winding, base.plane.normal, base.plane.dist);
            if (pass.empty()) {
                continue;
            }
            const Plane back = flipped(next.plane);
            // Keeps the part of the source behind next, that is in front of its flipped plane; if
            // nothing is left, no line goes from the source through next.
            const Points source = clip_ahead(*previous.source, back.normal, back.dist);
            if (source.empty()) {
                continue;
            }
            if (previous.pass == nullptr) {
                // Right beyond the base only a portal in its own plane is hidden.
                set_bit(base.sees, q);
                if (!recurse(base, next.to, Stack{&source, &pass, &next.plane, &might}, steps, limit)) {
                    return false;
                }
                continue;
            }
            // Past the first step the pass winding must also lie in front of the portal passed
            // last.
            pass = clip_ahead(pass, previous.plane->normal, previous.plane->dist);
            if (pass.empty()) {
                continue;
            }
            // Then cut to what lines from the clipped source through the previous pass winding can
            // reach.
            pass = clip_to_separators(source, *previous.pass, pass);
            if (pass.empty()) {
                continue;
            }
            // q is seen once some of it survives every clip; the walk goes on into its cell with
            // the clipped windings as the new source and pass.
            set_bit(base.sees, q);
            if (!recurse(base, next.to, Stack{&source, &pass, &next.plane, &might}, steps, limit)) {
                return false;
            }
        }
        return true;
    }

    const LevelBsp& bsp_;
    const size_t steps_max_;
    size_t steps_left_; // of the whole run's budget
    std::vector<VisPortal> portals_;
    std::vector<std::vector<size_t>> leaving_; // portals leaving each cell
    size_t words_ = 0;
    // Atomic because flows on several threads may hit the limit at once.
    std::atomic<size_t> coarse_{0};
};

} // namespace

std::vector<CellSet> compute_pvs(const LevelBsp& bsp, size_t* coarse, size_t steps_max, size_t steps_total)
{
    // Above VIS_PORTALS_MOST directed portals no flow runs: every open cell sees every open cell,
    // solid cells see none, and every directed portal is reported as coarse.
    if (2 * bsp.portals.size() > VIS_PORTALS_MOST) {
        std::vector<CellSet> sets(bsp.cells.size(), CellSet((bsp.cells.size() + 7) / 8, 0));
        for (size_t c = 0; c < bsp.cells.size(); ++c) {
            // The condition on c ends the inner loop at once for a solid c, leaving its set empty.
            for (size_t d = 0; d < bsp.cells.size() && !bsp.cells[c].solid; ++d) {
                if (!bsp.cells[d].solid) {
                    sets[c][d >> 3] |= static_cast<uint8_t>(1u << (d & 7));
                }
            }
        }
        if (coarse != nullptr) {
            *coarse = 2 * bsp.portals.size();
        }
        return sets;
    }
    PortalVis vis(bsp, steps_max, steps_total);
    std::vector<CellSet> sets = vis.run();
    if (coarse != nullptr) {
        *coarse = vis.coarse();
    }
    return sets;
}

} // namespace mapgen
