#include "tools/mapgen/vis/portal_vis.h"

#include "tools/mapgen/common/pass_progress.h"
#include "tools/mapgen/vis/separators.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <span>

namespace mapgen {

namespace {

using Bits = std::vector<uint64_t>;

// How far behind a separating plane a portal must lie to be left out of
// the chains beyond it: well above the clipping's margin of a thousandth.
constexpr double BEYOND_MARGIN = 1.0;

bool bit(const uint64_t* b, size_t i) { return ((b[i >> 6] >> (i & 63)) & 1u) != 0; }
void set_bit(Bits& b, size_t i) { b[i >> 6] |= uint64_t{1} << (i & 63); }

// What a part of a flow sees so far: every portal into a cell it sees. A
// chain that could reach only such portals finds no cell not seen already.
uint64_t seen_word(const uint64_t* seen, size_t w) { return seen[w]; }
bool is_seen(const uint64_t* seen, size_t i) { return ((seen[i >> 6] >> (i & 63)) & 1u) != 0; }
void mark_seen(uint64_t* seen, size_t i) { seen[i >> 6] |= uint64_t{1} << (i & 63); }

// A set of portals kept from its first word that holds one to its last: a
// portal's neighbours in the tree are near it in number, so on a large
// level its sets take a small part of the whole span.
struct TrimmedBits {
    size_t lo = 0; // the first word kept
    Bits words;
    size_t hi() const { return lo + words.size(); }
    // The words of `full` from lo to hi; the rest are zero.
    void keep(const uint64_t* full, size_t from, size_t to)
    {
        while (from < to && full[from] == 0) {
            ++from;
        }
        while (to > from && full[to - 1] == 0) {
            --to;
        }
        lo = from;
        words.assign(full + from, full + to);
        words.shrink_to_fit();
    }
};

// A portal leaving `from` into `to`; its plane faces into `to`.
struct VisPortal {
    Points winding;
    Plane plane;
    KeepPlane ahead;  // keeps what lies in front of the plane
    KeepPlane behind; // keeps what lies behind it
    Vec3 centre{};
    double radius = 0; // of a sphere round the winding
    int from = 0;
    int to = 0;
    TrimmedBits might; // what the flood reaches; freed once no flow reads it
    TrimmedBits sees;  // what the exact flow reaches
    size_t might_count = 0;
    int round = 0; // flow_rounds of might_count
};

// What a flow through a portal may still see: the portal's own finished
// set when it was flowed in an earlier round, else its flood's; words lo to
// hi, the others zero.
struct Narrowing {
    const uint64_t* words = nullptr;
    size_t lo = 0;
    size_t hi = 0;
    bool finished = false; // the portal's own finished set
    bool has(size_t i) const
    {
        const size_t w = i >> 6;
        return w >= lo && w < hi && ((words[w - lo] >> (i & 63)) & 1u) != 0;
    }
};

// What the flood tests a portal by.
struct FloodShape {
    Plane plane;
    Vec3 centre;
    double radius;
};

// One step of a chain: the base portal's part that sees on (source), the
// last portal passed as far as lines through the chain reach it (pass),
// and what may still be seen beyond.
struct Frame {
    Bits might;
    size_t lo = 0; // words of `might` outside lo .. hi are zero
    size_t hi = 0;
    // A source or pass that a clip left whole is not copied: the source
    // is that of the nearest frame up the chain that holds it (with its
    // edges' frames, found there once), the pass the portal's own winding
    // (with the portal's edges' frames).
    Frame* source_frame = nullptr;
    const Points* pass = nullptr;
    Points own_source;
    Points own_pass;
    const KeepPlane* pass_ahead = nullptr; // in front of the last portal passed
    SeparatorPlanes separators;
    bool planes = false; // separators found for this source and pass
    size_t hider = 0;    // the separator that last had a portal wholly behind it
    const std::vector<EdgeFrame>* source_edges = nullptr;
    const std::vector<EdgeFrame>* pass_edges = nullptr;
    std::vector<EdgeFrame> own_source_edges;
    std::vector<EdgeFrame> own_pass_edges;
    Bits kept;                   // of `might`, portals found not to lie behind them
    // The words of `might` that held a portal not seen yet when the frame
    // was made, in order (the first live_count of `live`): `might` only
    // loses portals and the flow only sees more, so no other word holds one
    // later. A word listed that other parts of the flow have seen since
    // costs a look, no more.
    std::vector<size_t> live;
    size_t live_count = 0;
    std::vector<size_t> leads; // the portals leaving the frame's cell that its chains may take
};

// A portal's flow in a round. A part of it that passes FLOW_PART_STEPS
// stops and leaves the chains it has not followed to new parts, which any
// worker may take; what the parts see is joined, and the last part to end
// keeps it.
struct RoundFlow {
    size_t portal = 0;
    // What the parts saw, the words of the portal's flood set: made when the
    // flow is first cut, before any other part runs.
    std::unique_ptr<std::atomic<uint64_t>[]> found;
    std::atomic<size_t> parts{1};  // still running or waiting
    std::atomic<size_t> steps{0};
    std::atomic<bool> over{false}; // a part passed the limit of steps
};

// The part of a round's flow whose chains begin with the portals of `path`
// and go on through one of `next` (any, when it is empty: the whole flow is
// the part with neither), starting from what the part that left it had seen
// by then. A part's chains, and so what it sees, do not depend on what
// other parts see meanwhile: the sets are the same on any number of workers.
struct FlowPart {
    size_t flow = 0;
    std::vector<size_t> path;
    std::vector<size_t> next;
    std::shared_ptr<const Bits> seen; // none: nothing seen yet
};

// What became of a part's chains from one step on: all followed, stopped at
// the limit of steps, or cut off for other parts to follow.
enum class Chains { followed, over_limit, cut_off };

// A step whose chains were all followed: into the cell beyond `portal`,
// from a source and through a pass whose corners lie in FollowedSteps's
// store, with what might be seen beyond (its words lo to hi). A later step
// of the same flow through the same portal, with a source and a pass that
// lie within these and nothing more that might be seen, has only lines that
// these had, through the same portals: it can find nothing they did not.
struct FollowedStep {
    size_t source_at = 0;
    size_t source_count = 0;
    size_t pass_at = 0;
    size_t pass_count = 0;
    size_t words_at = 0;
    size_t lo = 0;
    size_t hi = 0;
    Point low{}; // the pass's box
    Point high{};
};

// The steps a part followed whole, by the portal they went through.
struct FollowedSteps {
    std::vector<std::vector<uint32_t>> through; // for each portal, into `steps`
    std::vector<size_t> touched;                // portals with steps
    std::vector<FollowedStep> steps;
    std::vector<Point> corners;
    std::vector<uint64_t> words;

    void clear(size_t portals)
    {
        if (through.size() != portals) {
            through.assign(portals, {});
            touched.clear();
        }
        for (const size_t q : touched) {
            through[q].clear();
        }
        touched.clear();
        steps.clear();
        corners.clear();
        words.clear();
    }
};

// The portals flooded first, whose reach foretells the flood's, and the
// portals reached in all past which the flood alone takes minutes (it
// passes some tens of millions a second on 8 cores); and the flows' likely
// work (work_estimate summed) past which they take minutes: an open arena
// of 430 brushes sums about 1e10 and takes 50 s of one core.
constexpr size_t FLOOD_SAMPLE = 256;
constexpr double SLOW_FLOOD_STEPS = 2e9;
constexpr double SLOW_FLOW_WORK = 5e11;

// A step's source and pass may lie this far outside a step followed before
// that holds them: rounding only, far below the clips' margin.
constexpr double FOLLOWED_SLACK = 1e-9;

// A worker's storage for the frames of one flow, kept from flow to flow.
struct FlowScratch {
    std::vector<std::unique_ptr<Frame>> frames;
    Points spare;                      // a clip's part
    SeparatorPlanes separators;        // for a source cut by the next portal's plane
    Bits sees;                         // what the part sees so far, all words
    uint64_t* seen = nullptr;          // sees.data()
    std::vector<size_t> path;          // the portals of the chain followed
    size_t steps = 0;
    size_t own_steps_from = 0;         // the steps when the part reached the end of its path
    size_t base = 0;                   // the portal flowed
    FollowedSteps followed;
    std::vector<FlowPart> cut;               // the parts cut off
    std::shared_ptr<const Bits> cut_seen;    // what they start from

    Frame& at(size_t depth, size_t words)
    {
        while (frames.size() <= depth) {
            frames.push_back(std::make_unique<Frame>());
        }
        Frame& frame = *frames[depth];
        if (frame.might.size() != words) { // kept from a level of another size
            frame.might.assign(words, 0);
            frame.kept.assign(words, 0);
            frame.live.assign(words, 0);
        }
        return frame;
    }
};

class PortalVis {
public:
    PortalVis(const LevelBsp& bsp, size_t steps_max, double stop_past_work = 0, WideFlood stop_when_wide = {},
              size_t part_steps = FLOW_PART_STEPS, const SeenMost* stop_when_seen = nullptr,
              bool stop_flood_early = false, FlowSteps steps = {})
        : bsp_(bsp), steps_max_(steps_max), part_steps_(std::max<size_t>(1, part_steps)),
          stop_past_work_(stop_past_work), stop_when_wide_(stop_when_wide), stop_when_seen_(stop_when_seen),
          stop_flood_early_(stop_flood_early && stop_past_work > 0), steps_(steps),
          portals_(2 * bsp.portals.size())
    {
        words_ = (portals_.size() + 63) / 64;
        spheres_.resize(portals_.size());
        shapes_.resize(portals_.size());
        to_.resize(portals_.size());
        edges_.resize(bsp.portals.size());
        first_corner_.push_back(0);
        for (size_t i = 0; i < bsp.portals.size(); ++i) {
            const LevelPortal& p = bsp.portals[i];
            const Plane plane = bsp.planes.plane(p.plane);
            // cells[0] lies in front of the plane: the portal from cells[1] faces it.
            make(2 * i, p.winding.points, plane, p.cells[1], p.cells[0]);
            make(2 * i + 1, p.winding.points, flipped(plane), p.cells[0], p.cells[1]);
            edges_of(p.winding.points, edges_[i]);
            corners_.insert(corners_.end(), p.winding.points.begin(), p.winding.points.end());
            first_corner_.push_back(corners_.size());
        }
        // The portals leaving each cell, cell after cell, each cell's in the
        // order of their numbers: the order in which a chain takes them
        // decides what it finds seen, and so how much work it does.
        first_leaving_.assign(bsp.cells.size() + 1, 0);
        for (const VisPortal& p : portals_) {
            ++first_leaving_[static_cast<size_t>(p.from) + 1];
        }
        for (size_t c = 0; c < bsp.cells.size(); ++c) {
            first_leaving_[c + 1] += first_leaving_[c];
        }
        leaving_all_.resize(portals_.size());
        std::vector<size_t> filled(first_leaving_.begin(), first_leaving_.end() - 1);
        for (size_t q = 0; q < portals_.size(); ++q) {
            leaving_all_[filled[static_cast<size_t>(portals_[q].from)]++] = q;
        }
        // The widest first: what a chain sees through them early leaves
        // less for the narrower ones to find.
        for (size_t c = 0; c < bsp.cells.size(); ++c) {
            std::stable_sort(leaving_all_.begin() + static_cast<std::ptrdiff_t>(first_leaving_[c]),
                             leaving_all_.begin() + static_cast<std::ptrdiff_t>(first_leaving_[c + 1]),
                             [this](size_t a, size_t b) { return portals_[a].radius > portals_[b].radius; });
        }
        narrow_.resize(portals_.size());
    }

    VisibleSets run()
    {
        WorkerPool pool;
        {
            PassProgress progress("visibility: flood", portals_.size());
            std::atomic<size_t> flooded{0};
            std::atomic<size_t> reached{0};
            // The likely work only grows as portals are flooded: once what
            // is flooded passes the limit, the whole does, in any order.
            std::atomic<size_t> work_so_far{0};
            std::atomic<bool> past_limit{false};
            pool.run(portals_.size(), [this, &progress, &flooded, &reached, &work_so_far, &past_limit](size_t p) {
                if (past_limit.load(std::memory_order_relaxed)) {
                    return;
                }
                flood(p);
                progress.advance();
                if (stop_flood_early_) {
                    const size_t own = work_estimate(portals_[p]);
                    const size_t sum = work_so_far.fetch_add(own, std::memory_order_relaxed) + own;
                    if (static_cast<double>(sum) >= stop_past_work_) {
                        past_limit.store(true, std::memory_order_relaxed);
                    }
                }
                reached.fetch_add(portals_[p].might_count, std::memory_order_relaxed);
                if (flooded.fetch_add(1, std::memory_order_relaxed) + 1 == FLOOD_SAMPLE) {
                    const double each = static_cast<double>(reached.load(std::memory_order_relaxed)) / static_cast<double>(FLOOD_SAMPLE);
                    // The flood alone will take minutes: said now, whatever way the
                    // caller takes after it.
                    if (each * static_cast<double>(portals_.size()) >= SLOW_FLOOD_STEPS) {
                        tell_slow(each);
                    }
                }
            });
            if (past_limit.load()) {
                stopped_slow_ = true;
                work_ = stop_past_work_;
                return VisibleSets{};
            }
        }
        // Rounds of portals that might see alike many, fewest first; in a
        // round the most first, so that the longest flows do not end it.
        {
            std::vector<size_t> counts(portals_.size());
            for (size_t i = 0; i < portals_.size(); ++i) {
                counts[i] = portals_[i].might_count;
            }
            const std::vector<int> rounds = flow_rounds(counts);
            for (size_t i = 0; i < portals_.size(); ++i) {
                portals_[i].round = rounds[i];
            }
        }
        std::vector<size_t> order(portals_.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
            const VisPortal& p = portals_[a];
            const VisPortal& q = portals_[b];
            if (p.round != q.round) {
                return p.round < q.round;
            }
            return p.might_count != q.might_count ? p.might_count > q.might_count : a < b;
        });
        {
            // Progress by the work a flow is likely to do: the chains grow
            // about as the square of what it might see.
            size_t total = 0;
            size_t reached_all = 0;
            for (const VisPortal& p : portals_) {
                total += work_estimate(p);
                reached_all += p.might_count;
            }
            work_ = static_cast<double>(total);
            size_t wide = 0;
            for (const VisPortal& p : portals_) {
                wide += 2 * p.might_count > portals_.size() ? 1 : 0;
            }
            const bool too_wide = stop_when_wide_.share > 0 && work_ >= stop_when_wide_.work &&
                                  static_cast<double>(wide) > stop_when_wide_.share * static_cast<double>(portals_.size());
            // The cells' own test is asked last, as it costs the most.
            const auto seen_most = [this] {
                return stop_when_seen_ != nullptr && stop_when_seen_->test && work_ >= stop_when_seen_->work &&
                       stop_when_seen_->test();
            };
            if ((stop_past_work_ > 0 && static_cast<double>(total) >= stop_past_work_) || too_wide || seen_most()) {
                stopped_slow_ = true;
                return VisibleSets{};
            }
            if (static_cast<double>(total) >= SLOW_FLOW_WORK) {
                tell_slow(static_cast<double>(reached_all) / static_cast<double>(std::max<size_t>(1, portals_.size())));
            }
            PassProgress progress("visibility: flow", total);
            // The likely work of the rounds flowed so far and the one under way.
            double work_through_round = 0;
            for (size_t first = 0; first < order.size();) {
                size_t end = first;
                while (end < order.size() && portals_[order[end]].round == portals_[order[first]].round) {
                    ++end;
                }
                flows_ = std::make_unique<RoundFlow[]>(end - first);
                for (size_t i = first; i < end; ++i) {
                    flows_[i - first].portal = order[i];
                }
                round_flows_ = end - first;
                for (size_t i = first; i < end; ++i) {
                    work_through_round += static_cast<double>(work_estimate(portals_[order[i]]));
                }
                if (steps_.most > 0) {
                    // At most one flow's own limit: a flow that passes that
                    // passes this first, before any of its parts is skipped.
                    steps_most_ = std::min(steps_max_, std::max(steps_.most, static_cast<size_t>(steps_.per_work *
                                                                                                  work_through_round)));
                }
                for (size_t q = 0; q < portals_.size(); ++q) {
                    const VisPortal& p = portals_[q];
                    const bool finished = p.round < portals_[order[first]].round;
                    const TrimmedBits& t = finished ? p.sees : p.might;
                    narrow_[q] = Narrowing{t.words.data(), t.lo, t.hi(), finished};
                }
                next_flow_ = 0;
                running_ = 0;
                pool.run(pool.size(), [this, &progress](size_t) { serve_round(progress); });
                if (past_steps_most_.load()) {
                    flows_.reset();
                    stopped_slow_ = true;
                    return VisibleSets{};
                }
                // No flow to come reads the flood sets of this round.
                for (size_t i = first; i < end; ++i) {
                    portals_[order[i]].might = TrimmedBits{};
                }
                first = end;
            }
            flows_.reset();
        }
        for (VisPortal& p : portals_) {
            p.might = TrimmedBits{};
        }
        PassProgress progress("visibility: cells", bsp_.cells.size());
        // A row for each cell; a solid cell's is never written, nor its pages touched.
        VisibleSets sets(bsp_.cells.size(), bsp_.cells.size());
        pool.run(bsp_.cells.size(), [this, &sets, &progress](size_t c) {
            sets.share(c, c);
            fill_cell_set(c, sets.row(c));
            progress.advance();
        });
        return sets;
    }

    // Portals whose flow stopped at the step limit and kept the flood's set.
    size_t coarse() const { return coarse_; }
    bool stopped_slow() const { return stopped_slow_; }
    double work() const { return work_; }
    bool past_steps_most() const { return past_steps_most_.load(); }
    size_t steps_taken() const { return past_steps_most_.load() ? steps_most_ : all_steps_.load(); }

private:
    void make(size_t index, const Points& winding, const Plane& plane, int from, int to)
    {
        VisPortal& p = portals_[index];
        p.winding = winding;
        p.plane = plane;
        p.ahead = KeepPlane{plane.normal, -plane.dist};
        p.behind = KeepPlane{{-plane.normal[0], -plane.normal[1], -plane.normal[2]}, plane.dist};
        p.from = from;
        p.to = to;
        for (const Point& x : winding) {
            p.centre = add(p.centre, x);
        }
        p.centre = scale(p.centre, 1.0 / static_cast<double>(std::max<size_t>(1, winding.size())));
        for (const Point& x : winding) {
            p.radius = std::max(p.radius, length(sub(x, p.centre)));
        }
        spheres_[index] = Sphere{p.centre, p.radius};
        shapes_[index] = FloodShape{p.plane, p.centre, p.radius};
        to_[index] = to;
    }

    // A portal's corners, from the packed copy.
    std::span<const Point> corners_of(size_t portal) const
    {
        const size_t i = portal >> 1;
        return {corners_.data() + first_corner_[i], first_corner_[i + 1] - first_corner_[i]};
    }

    // A portal is ahead of another when some of it lies in front of the
    // other's plane and some of the other lies behind its own.
    // `p` and `p_corners` are those of portal p, read once for its whole flood.
    bool ahead(const FloodShape& p, std::span<const Point> p_corners, size_t q_index) const
    {
        const FloodShape& q = shapes_[q_index];
        if (plane_distance(p.plane, q.centre) + q.radius <= AHEAD_EPSILON ||
            plane_distance(q.plane, p.centre) - p.radius >= -AHEAD_EPSILON) {
            return false; // the spheres round them settle it
        }
        const std::span<const Point> q_corners = corners_of(q_index);
        return std::any_of(q_corners.begin(), q_corners.end(),
                           [&p](const Point& x) { return plane_distance(p.plane, x) > AHEAD_EPSILON; }) &&
               std::any_of(p_corners.begin(), p_corners.end(),
                           [&q](const Point& x) { return plane_distance(q.plane, x) < -AHEAD_EPSILON; });
    }

    void flood(size_t index)
    {
        VisPortal& p = portals_[index];
        thread_local Bits might;
        if (might.size() != words_) {
            might.assign(words_, 0);
        }
        size_t lo = words_;
        size_t hi = 0;
        thread_local std::vector<uint32_t> visited;
        thread_local uint32_t stamp = 0;
        if (visited.size() != bsp_.cells.size() || stamp == UINT32_MAX) {
            visited.assign(bsp_.cells.size(), 0);
            stamp = 0;
        }
        ++stamp;
        thread_local std::vector<int> cells;
        cells.assign(1, p.to);
        visited[static_cast<size_t>(p.to)] = stamp;
        const FloodShape shape = shapes_[index];
        const std::span<const Point> corners = corners_of(index);
        // Each cell is taken once, and with it the portals leaving it: none
        // is met twice.
        while (!cells.empty()) {
            const int c = cells.back();
            cells.pop_back();
            for (const size_t q : leaving(c)) {
                if (!ahead(shape, corners, q)) {
                    continue;
                }
                set_bit(might, q);
                lo = std::min(lo, q >> 6);
                hi = std::max(hi, (q >> 6) + 1);
                const int to = to_[q];
                if (visited[static_cast<size_t>(to)] != stamp) {
                    visited[static_cast<size_t>(to)] = stamp;
                    cells.push_back(to);
                }
            }
        }
        for (size_t w = lo; w < hi; ++w) {
            p.might_count += static_cast<size_t>(__builtin_popcountll(might[w]));
        }
        p.might.keep(might.data(), lo, std::max(lo, hi));
        std::fill(might.begin() + static_cast<std::ptrdiff_t>(std::min(lo, hi)),
                  might.begin() + static_cast<std::ptrdiff_t>(hi), 0);
    }

    // When the first portals flooded tell that the whole pass will take
    // minutes, says why and what the maker can do.
    void tell_slow(double each)
    {
        if (told_slow_.exchange(true)) {
            return;
        }
        progress_note("visibility: " + std::to_string(portals_.size() / 2) + " openings between " +
                      std::to_string(bsp_.cells.size()) + " leaves, each one-way opening reaching about " +
                      std::to_string(static_cast<size_t>(each)) +
                      " others: an open area of many structural brushes, slow to see through (minutes or "
                      "more); brushes made detail (func_detail) cut no openings");
    }

    static size_t work_estimate(const VisPortal& p) { return (p.might_count + 1) * (p.might_count + 1); }

    // A worker's share of a round: parts cut off from flows under way
    // first, then the round's flows in order, until none is left or running.
    void serve_round(PassProgress& progress)
    {
        thread_local FlowScratch scratch;
        if (scratch.sees.size() != words_) {
            scratch.sees.assign(words_, 0);
        }
        for (;;) {
            FlowPart part;
            {
                std::unique_lock<std::mutex> lock(queue_lock_);
                for (;;) {
                    if (past_steps_most_.load(std::memory_order_relaxed)) {
                        // The flow is given up: nothing more is started.
                        cut_parts_.clear();
                        next_flow_ = round_flows_;
                    }
                    if (!cut_parts_.empty()) {
                        part = std::move(cut_parts_.back());
                        cut_parts_.pop_back();
                        break;
                    }
                    if (next_flow_ < round_flows_) {
                        part.flow = next_flow_++;
                        break;
                    }
                    if (running_ == 0) {
                        queue_signal_.notify_all();
                        return;
                    }
                    queue_signal_.wait(lock);
                }
                ++running_;
            }
            run_part(part, scratch, progress);
            {
                const std::lock_guard<std::mutex> lock(queue_lock_);
                --running_;
                for (FlowPart& cut : scratch.cut) {
                    cut_parts_.push_back(std::move(cut));
                }
                if (!scratch.cut.empty() || (running_ == 0 && next_flow_ >= round_flows_)) {
                    queue_signal_.notify_all();
                }
            }
            scratch.cut.clear();
        }
    }

    void run_part(const FlowPart& part, FlowScratch& scratch, PassProgress& progress)
    {
        RoundFlow& flow = flows_[part.flow];
        VisPortal& base = portals_[flow.portal];
        scratch.cut.clear();
        scratch.cut_seen.reset();
        scratch.seen = scratch.sees.data();
        if (part.seen) {
            std::copy(part.seen->begin(), part.seen->end(), scratch.sees.begin());
        }
        // Past the limit the flow keeps its flood's set whatever its other
        // parts find: its steps in all are the same on any number of workers.
        Chains chains = Chains::over_limit;
        if (flow.steps.load(std::memory_order_relaxed) <= steps_max_) {
            chains = follow(part, scratch);
            flow.steps.fetch_add(scratch.steps, std::memory_order_relaxed);
            if (all_steps_.fetch_add(scratch.steps, std::memory_order_relaxed) + scratch.steps > steps_most_ &&
                steps_most_ > 0) {
                past_steps_most_.store(true, std::memory_order_relaxed);
            }
        }
        if (chains == Chains::over_limit) {
            flow.over.store(true, std::memory_order_relaxed);
        }
        const size_t lo = base.might.lo;
        const size_t count = base.might.words.size();
        if (!scratch.cut.empty()) {
            if (!flow.found) {
                // Only the whole flow runs before its first cut.
                flow.found = std::make_unique<std::atomic<uint64_t>[]>(count);
                for (size_t w = 0; w < count; ++w) {
                    flow.found[w].store(0, std::memory_order_relaxed);
                }
            }
            flow.parts.fetch_add(scratch.cut.size(), std::memory_order_relaxed);
        }
        if (flow.found) {
            for (size_t w = 0; w < count; ++w) {
                const uint64_t bits = scratch.sees[lo + w];
                if (bits != 0) {
                    flow.found[w].fetch_or(bits, std::memory_order_relaxed);
                }
            }
        }
        if (flow.parts.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (!flow.over.load(std::memory_order_relaxed) && flow.steps.load(std::memory_order_relaxed) <= steps_max_) {
                // Later flows narrow by every portal the flood reached into
                // a cell this one sees: the cells are what was found.
                thread_local Bits found;
                found.assign(words_, 0);
                for (size_t w = 0; w < count; ++w) {
                    const uint64_t seen =
                        flow.found ? flow.found[w].load(std::memory_order_relaxed) : scratch.sees[lo + w];
                    found[lo + w] = base.might.words[w] & seen;
                }
                base.sees.keep(found.data(), 0, words_);
            } else {
                base.sees = base.might;
                ++coarse_;
            }
            flow.found.reset();
            progress.advance(work_estimate(base));
        }
        std::fill(scratch.sees.begin(), scratch.sees.end(), 0);
    }

    // The chains of the frame at `depth` through its leads from `from` on,
    // left to a part of their own.
    void cut_off(const FlowPart& part, FlowScratch& scratch, const Frame& here, size_t from)
    {
        if (from >= here.leads.size()) {
            return;
        }
        if (!scratch.cut_seen) {
            scratch.cut_seen = std::make_shared<const Bits>(scratch.sees);
        }
        FlowPart cut{part.flow, scratch.path, {}, scratch.cut_seen};
        cut.next.assign(here.leads.begin() + static_cast<std::ptrdiff_t>(from), here.leads.end());
        scratch.cut.push_back(std::move(cut));
    }

    // Follows the chains of a part of a portal's flow into scratch.seen.
    Chains follow(const FlowPart& part, FlowScratch& scratch)
    {
        const size_t index = flows_[part.flow].portal;
        VisPortal& base = portals_[index];
        Frame& start = scratch.at(0, words_);
        std::copy(base.might.words.begin(), base.might.words.end(),
                  start.might.begin() + static_cast<std::ptrdiff_t>(base.might.lo));
        start.lo = base.might.lo;
        start.hi = base.might.hi();
        // Lines run both ways: a portal whose way back was flowed in an
        // earlier round and does not see this one's way back is not seen.
        const size_t back = index ^ 1u;
        for (size_t w = start.lo; w < start.hi; ++w) {
            for (uint64_t bits = start.might[w]; bits != 0; bits &= bits - 1) {
                const size_t q = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
                const Narrowing& q_back = narrow_[q ^ 1u];
                if (q_back.finished && !q_back.has(back)) {
                    start.might[w] &= ~(uint64_t{1} << (q & 63));
                }
            }
        }
        start.own_source = base.winding;
        start.pass = nullptr;
        start.pass_ahead = &base.ahead;
        start.source_frame = &start;
        start.source_edges = &edges_[index >> 1];
        start.pass_edges = nullptr;
        scratch.steps = 0;
        scratch.path.clear();
        scratch.base = index;
        scratch.followed.clear(portals_.size());
        return recurse(base, base.to, 0, scratch, part);
    }

    std::span<const size_t> leaving(int cell) const
    {
        const size_t c = static_cast<size_t>(cell);
        return {leaving_all_.data() + first_leaving_[c], first_leaving_[c + 1] - first_leaving_[c]};
    }

    static const std::vector<EdgeFrame>& source_edges(Frame& frame)
    {
        Frame& owner = *frame.source_frame;
        if (owner.source_edges == nullptr) {
            edges_of(owner.own_source, owner.own_source_edges);
            owner.source_edges = &owner.own_source_edges;
        }
        return *owner.source_edges;
    }

    static const std::vector<EdgeFrame>& pass_edges(Frame& frame)
    {
        if (frame.pass_edges == nullptr) {
            edges_of(*frame.pass, frame.own_pass_edges);
            frame.pass_edges = &frame.own_pass_edges;
        }
        return *frame.pass_edges;
    }

    // The separating planes of a frame's source and pass, found once.
    static void find_planes(Frame& frame)
    {
        if (!frame.planes) {
            find_separators(frame.source_frame->own_source, *frame.pass, frame.separators, source_edges(frame),
                            pass_edges(frame));
            frame.planes = true;
        }
    }

    // Every line of a chain beyond this frame leaves a part of the source
    // (which only shrinks down the chain) and passes the frame's pass
    // portal; the source lies behind each plane that parts the two and the
    // pass ahead, so the line stays ahead of it from there on, and in front
    // of the pass portal's plane. A portal wholly behind one of them, by a
    // unit (far more than the thousandth a clip keeps), is reached by no
    // chain that goes on from here: it is left out of the frame's set.
    bool within(Frame& frame, size_t r) const
    {
        const size_t w = r >> 6;
        const uint64_t b = uint64_t{1} << (r & 63);
        if ((frame.kept[w] & b) != 0) {
            return true;
        }
        // The separators are found only when the pass portal's plane does
        // not hide r.
        if (wholly_behind(*frame.pass_ahead, r) || behind_separators(frame, r)) {
            frame.might[w] &= ~b;
            return false;
        }
        frame.kept[w] |= b;
        return true;
    }

    // Portals hidden from a frame tend to hide behind the same plane: the
    // one that hid the last is asked first.
    bool behind_separators(Frame& frame, size_t r) const
    {
        find_planes(frame);
        const std::span<const KeepPlane> planes = frame.separators.planes();
        if (frame.hider < planes.size() && wholly_behind(planes[frame.hider], r)) {
            return true;
        }
        for (size_t k = 0; k < planes.size(); ++k) {
            if (k != frame.hider && wholly_behind(planes[k], r)) {
                frame.hider = k;
                return true;
            }
        }
        return false;
    }

    // Portal r lies behind the plane by more than BEYOND_MARGIN: its sphere
    // settles most, its corners the rest.
    bool wholly_behind(const KeepPlane& plane, size_t r) const
    {
        const Sphere& s = spheres_[r];
        const double d = plane.distance(s.centre);
        if (d + s.radius < -BEYOND_MARGIN) {
            return true;
        }
        if (d - s.radius >= -BEYOND_MARGIN) {
            return false;
        }
        const std::span<const Point> corners = corners_of(r);
        return std::all_of(corners.begin(), corners.end(),
                           [&plane](const Point& x) { return plane.distance(x) < -BEYOND_MARGIN; });
    }

    // The words from lo to hi that hold a portal not seen yet, into `live`;
    // how many.
    static size_t live_words(const uint64_t* might, size_t lo, size_t hi, const uint64_t* seen, size_t* live)
    {
        size_t count = 0;
        for (size_t w = lo; w < hi; ++w) {
            live[count] = w;
            count += (might[w] & ~seen_word(seen, w)) != 0 ? 1 : 0;
        }
        return count;
    }

    Chains recurse(VisPortal& base, int cell, size_t depth, FlowScratch& scratch, const FlowPart& part)
    {
        if (++scratch.steps > steps_max_) {
            return Chains::over_limit;
        }
        Frame& here = scratch.at(depth, words_);
        Frame& next = scratch.at(depth + 1, words_);
        if (depth == 0) {
            here.live_count = live_words(here.might.data(), here.lo, here.hi, scratch.seen, here.live.data());
        } else {
            // A frame that might see nothing new leads nowhere.
            if (here.live_count == 0) {
                return Chains::followed;
            }
            here.planes = false;
            here.hider = 0;
            std::fill(here.kept.begin() + static_cast<std::ptrdiff_t>(here.lo),
                      here.kept.begin() + static_cast<std::ptrdiff_t>(here.hi), 0);
        }
        const std::span<const size_t> leaving_here = leaving(cell);
        const auto followed = [&here, &part, depth](size_t q) {
            if ((q >> 6) < here.lo || (q >> 6) >= here.hi || !bit(here.might.data(), q)) {
                return false;
            }
            if (depth < part.path.size()) {
                return q == part.path[depth];
            }
            return depth > part.path.size() || part.next.empty() ||
                   std::find(part.next.begin(), part.next.end(), q) != part.next.end();
        };
        // The other portals' sets lie far apart in memory: their first words
        // are asked for before the first is read.
        here.leads.clear();
        for (const size_t q : leaving_here) {
            if (!followed(q)) {
                continue;
            }
            here.leads.push_back(q);
            const Narrowing& narrow = narrow_[q];
            const size_t from = std::max(here.lo, narrow.lo);
            if (from < std::min(here.hi, narrow.hi)) {
                __builtin_prefetch(narrow.words + (from - narrow.lo));
            }
        }
        // The part's own chains, those beyond its path: a part that has
        // taken its steps leaves the rest of them to new parts (once it has
        // followed one, so that each part gets on). The steps back along its
        // path do not count.
        const bool own = depth >= part.path.size();
        if (depth == part.path.size()) {
            scratch.own_steps_from = scratch.steps;
        }
        for (size_t lead = 0; lead < here.leads.size(); ++lead) {
            const size_t q = here.leads[lead];
            if (own && scratch.steps - scratch.own_steps_from >= part_steps_ &&
                (depth > part.path.size() || lead > 0)) {
                cut_off(part, scratch, here, lead);
                return Chains::cut_off;
            }
            // Only `might` changes below: the search beyond an earlier
            // portal may have found q behind the frame's planes.
            if (!bit(here.might.data(), q)) {
                continue;
            }
            const VisPortal& portal = portals_[q];
            const Narrowing& narrow = narrow_[q];
            const uint64_t* const sees = scratch.seen;
            uint64_t* const might = here.might.data();
            const uint64_t* const narrow_words = narrow.words;
            const size_t narrow_lo = narrow.lo;
            const size_t from = std::max(here.lo, narrow_lo);
            const size_t to = std::min(here.hi, narrow.hi);
            // Something new beyond: a portal into a cell not seen yet that is
            // not behind the frame's planes (those found behind leave the
            // frame's set).
            bool more = false;
            const size_t* const live_begin = here.live.data();
            const size_t* const live_end = live_begin + here.live_count;
            for (const size_t* at = std::lower_bound(live_begin, live_end, from); at != live_end && *at < to && !more;
                 ++at) {
                const size_t w = *at;
                for (uint64_t unseen = might[w] & narrow_words[w - narrow_lo] & ~seen_word(sees, w); unseen != 0;
                     unseen &= unseen - 1) {
                    const size_t r = w * 64 + static_cast<size_t>(__builtin_ctzll(unseen));
                    if (depth == 0 || within(here, r)) {
                        more = true;
                        break;
                    }
                }
            }
            if (!more && is_seen(sees, q)) {
                continue; // nothing new lies beyond
            }
            const Clipped source_clip = clip_kept(here.source_frame->own_source, portal.behind, next.own_source,
                                                  &spheres_[static_cast<size_t>(&base - portals_.data())]);
            if (source_clip == Clipped::nothing) {
                continue;
            }
            const bool source_whole = source_clip == Clipped::whole;
            next.source_frame = source_whole ? here.source_frame : &next;
            next.source_edges = nullptr;
            // The pass as far as the clips below leave it.
            const Points* pass = &portal.winding;
            const auto clip_pass = [&pass, &next, &scratch](Clipped c) {
                if (c == Clipped::part) {
                    next.own_pass.swap(scratch.spare);
                    pass = &next.own_pass;
                }
                return c != Clipped::nothing;
            };
            const Sphere* const bound = &spheres_[q];
            if (!clip_pass(clip_kept(*pass, base.ahead, scratch.spare, bound))) {
                continue;
            }
            if (depth > 0) {
                if (!clip_pass(clip_kept(*pass, *here.pass_ahead, scratch.spare, bound))) {
                    continue;
                }
                // The planes between the source and the last portal passed
                // serve every portal beyond that leaves the source whole;
                // one that cuts it gets planes of the part behind it.
                const SeparatorPlanes* separators = &here.separators;
                if (source_whole) {
                    find_planes(here);
                } else {
                    find_separators(next.own_source, *here.pass, scratch.separators, source_edges(next),
                                    pass_edges(here));
                    separators = &scratch.separators;
                }
                if (!clip_pass(clip_kept(*pass, separators->planes(), scratch.spare, bound))) {
                    continue;
                }
            }
            // Right beyond the base only a portal in its own plane is hidden,
            // and the flood has left those out.
            if (!is_seen(scratch.seen, q)) {
                for (const size_t p : leaving(portal.to)) {
                    mark_seen(scratch.seen, p ^ 1u);
                }
            }
            // What may be seen beyond: the frame's set as the search above
            // left it, narrowed by q's.
            uint64_t* const beyond = next.might.data();
            size_t* const live = next.live.data();
            size_t live_count = 0;
            for (size_t w = from; w < to; ++w) {
                const uint64_t m = might[w] & narrow_words[w - narrow_lo];
                beyond[w] = m;
                live[live_count] = w;
                live_count += (m & ~seen_word(sees, w)) != 0 ? 1 : 0;
            }
            size_t lo = from;
            while (lo < to && beyond[lo] == 0) {
                ++lo;
            }
            if (lo >= to) {
                continue; // nothing lies beyond
            }
            size_t hi = to;
            while (beyond[hi - 1] == 0) {
                --hi;
            }
            next.live_count = live_count;
            const Points& next_source = next.source_frame->own_source;
            if (own && depth > 0 && followed_before(scratch, q, next_source, *pass, beyond, lo, hi)) {
                continue;
            }
            next.lo = lo;
            next.hi = hi;
            next.pass_ahead = &portal.ahead;
            next.pass = pass;
            next.pass_edges = pass == &portal.winding ? &edges_[q >> 1] : nullptr;
            // Kept before the chains beyond change what they might see.
            const size_t step = own && depth > 0 ? keep_followed(scratch, next_source, *pass, beyond, lo, hi) : 0;
            scratch.path.push_back(q);
            const Chains chains = recurse(base, portal.to, depth + 1, scratch, part);
            scratch.path.pop_back();
            if (chains == Chains::cut_off) {
                if (own) {
                    cut_off(part, scratch, here, lead + 1);
                }
                return chains;
            }
            if (chains == Chains::over_limit) {
                return chains;
            }
            if (own && depth > 0) {
                FollowedSteps& f = scratch.followed;
                if (f.through[q].empty()) {
                    f.touched.push_back(q);
                }
                f.through[q].push_back(static_cast<uint32_t>(step));
            }
        }
        return Chains::followed;
    }

    // Every corner of `inner` lies within the convex winding `outer` (or on
    // its edges, to rounding), both in the plane of the given normal.
    static bool within_winding(std::span<const Point> inner, std::span<const Point> outer, const Point& normal)
    {
        const size_t n = outer.size();
        Point centre{0, 0, 0};
        for (const Point& x : outer) {
            centre = add(centre, x);
        }
        centre = scale(centre, 1.0 / static_cast<double>(n));
        for (size_t i = 0; i < n; ++i) {
            const Point& a = outer[i];
            Point in = cross(normal, sub(outer[i + 1 == n ? 0 : i + 1], a));
            if (dot(in, sub(centre, a)) < 0) {
                in = scale(in, -1.0);
            }
            const double slack = -FOLLOWED_SLACK * length(in);
            for (const Point& v : inner) {
                if (dot(in, sub(v, a)) < slack) {
                    return false;
                }
            }
        }
        return true;
    }

    static void box_of(std::span<const Point> w, Point& low, Point& high)
    {
        low = w[0];
        high = w[0];
        for (const Point& x : w) {
            for (size_t k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], x[k]);
                high[k] = std::max(high[k], x[k]);
            }
        }
    }

    // A step through q from this source and pass, with `beyond` (words lo
    // to hi) to see, that a step of the part followed whole before holds.
    bool followed_before(const FlowScratch& scratch, size_t q, const Points& source, const Points& pass,
                         const uint64_t* beyond, size_t lo, size_t hi) const
    {
        const FollowedSteps& f = scratch.followed;
        const std::vector<uint32_t>& through = f.through[q];
        if (through.empty()) {
            return false;
        }
        Point low{};
        Point high{};
        box_of(pass, low, high);
        for (auto at = through.rbegin(); at != through.rend(); ++at) {
            const FollowedStep& step = f.steps[*at];
            bool boxed = lo >= step.lo && hi <= step.hi;
            for (size_t k = 0; k < 3 && boxed; ++k) {
                boxed = low[k] >= step.low[k] - FOLLOWED_SLACK && high[k] <= step.high[k] + FOLLOWED_SLACK;
            }
            if (!boxed) {
                continue;
            }
            const uint64_t* const words = f.words.data() + step.words_at - step.lo;
            bool more = false;
            for (size_t w = lo; w < hi && !more; ++w) {
                more = (beyond[w] & ~words[w]) != 0;
            }
            if (more) {
                continue;
            }
            const std::span<const Point> step_pass(f.corners.data() + step.pass_at, step.pass_count);
            const std::span<const Point> step_source(f.corners.data() + step.source_at, step.source_count);
            if (within_winding(pass, step_pass, portals_[q].plane.normal) &&
                within_winding(source, step_source, portals_[scratch.base].plane.normal)) {
                return true;
            }
        }
        return false;
    }

    // A step's source, pass and set into the store; its number, which is
    // listed under its portal once its chains are all followed.
    static size_t keep_followed(FlowScratch& scratch, const Points& source, const Points& pass,
                                const uint64_t* beyond, size_t lo, size_t hi)
    {
        FollowedSteps& f = scratch.followed;
        FollowedStep step;
        step.source_at = f.corners.size();
        step.source_count = source.size();
        f.corners.insert(f.corners.end(), source.begin(), source.end());
        step.pass_at = f.corners.size();
        step.pass_count = pass.size();
        f.corners.insert(f.corners.end(), pass.begin(), pass.end());
        step.words_at = f.words.size();
        step.lo = lo;
        step.hi = hi;
        f.words.insert(f.words.end(), beyond + lo, beyond + hi);
        box_of(pass, step.low, step.high);
        f.steps.push_back(step);
        return f.steps.size() - 1;
    }

    // Into a row of zeros.
    void fill_cell_set(size_t c, std::span<uint8_t> set) const
    {
        if (bsp_.cells[c].solid) {
            return;
        }
        const auto mark = [&set](int cell) { set[static_cast<size_t>(cell) >> 3] |= static_cast<uint8_t>(1u << (cell & 7)); };
        mark(static_cast<int>(c));
        Bits seen(words_, 0);
        for (const size_t p : leaving(static_cast<int>(c))) {
            set_bit(seen, p);
            const TrimmedBits& sees = portals_[p].sees;
            for (size_t w = 0; w < sees.words.size(); ++w) {
                seen[sees.lo + w] |= sees.words[w];
            }
        }
        for (size_t w = 0; w < words_; ++w) {
            for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1) {
                mark(to_[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))]);
            }
        }
    }

    const LevelBsp& bsp_;
    const size_t steps_max_;
    const size_t part_steps_;
    const double stop_past_work_; // above 0: the caller has a quicker way for a flow this slow
    const WideFlood stop_when_wide_;
    const SeenMost* const stop_when_seen_;
    const bool stop_flood_early_; // the flood stops once its likely work passes stop_past_work_
    // The steps of all flows together past which the whole flow is given up
    // (steps_most_, set from steps_ as each round begins; 0: never). The
    // steps of every part are the same on any number of workers, and they
    // only add up: whether their sum passes the limit is too, whatever order
    // the parts ran in.
    const FlowSteps steps_;
    size_t steps_most_ = 0;
    std::atomic<size_t> all_steps_{0};
    std::atomic<bool> past_steps_most_{false};
    bool stopped_slow_ = false;
    double work_ = 0; // the flows' likely work, found after the flood
    std::vector<VisPortal> portals_;
    // Packed copies of what the flood and the chains' tests read of every
    // portal: its spheres, its plane and sphere, where it leads, and the
    // corners of all level portals one after another.
    std::vector<Sphere> spheres_;
    std::vector<FloodShape> shapes_;
    std::vector<int> to_;
    std::vector<Point> corners_;
    std::vector<size_t> first_corner_; // level portal i's corners: from [i] to [i + 1]
    std::vector<std::vector<EdgeFrame>> edges_; // of each level portal's winding
    std::vector<size_t> leaving_all_;   // the portals leaving each cell, cell after cell
    std::vector<size_t> first_leaving_; // cell c's: from [c] to [c + 1]
    std::vector<Narrowing> narrow_;     // what a flow of the round under way narrows to through each portal
    size_t words_ = 0;
    std::atomic<size_t> coarse_{0};
    // The round being flowed: its flows, the next not started, the parts
    // given away and the workers busy (under queue_lock_), and the workers
    // waiting for work.
    std::unique_ptr<RoundFlow[]> flows_;
    size_t round_flows_ = 0;
    size_t next_flow_ = 0;
    std::vector<FlowPart> cut_parts_; // cut off and not yet taken
    size_t running_ = 0;
    std::mutex queue_lock_;
    std::condition_variable queue_signal_;
    std::atomic<bool> told_slow_{false};
};

} // namespace

std::vector<int> flow_rounds(const std::vector<size_t>& might_counts)
{
    std::vector<double> work;
    for (const size_t count : might_counts) {
        const size_t fine = static_cast<size_t>(flow_round(count));
        if (work.size() <= fine) {
            work.resize(fine + 1, 0);
        }
        const double each = static_cast<double>(count) + 1;
        work[fine] += each * each;
    }
    std::vector<int> joined(work.size(), 0);
    int round = 0;
    double held = 0;
    for (size_t fine = 0; fine < work.size(); ++fine) {
        joined[fine] = round;
        held += work[fine];
        if (held >= ROUND_WORK_LEAST) {
            ++round;
            held = 0;
        }
    }
    std::vector<int> rounds(might_counts.size());
    for (size_t i = 0; i < might_counts.size(); ++i) {
        rounds[i] = joined[static_cast<size_t>(flow_round(might_counts[i]))];
    }
    return rounds;
}

VisibleSets compute_pvs(const LevelBsp& bsp, size_t* coarse, size_t steps_max, size_t part_steps)
{
    PortalVis vis(bsp, steps_max, 0, {}, part_steps);
    VisibleSets sets = vis.run();
    if (coarse != nullptr) {
        *coarse = vis.coarse();
    }
    return sets;
}

bool compute_pvs_unless_slow(const LevelBsp& bsp, VisibleSets& sets, size_t* coarse, double work_most, double* work,
                             WideFlood wide, const SeenMost& seen_most, bool stop_flood_early, FlowSteps* steps)
{
    PortalVis vis(bsp, FLOW_STEPS_MAX, work_most > 0 ? work_most : SLOW_FLOW_WORK, wide, FLOW_PART_STEPS, &seen_most,
                  stop_flood_early, steps != nullptr ? *steps : FlowSteps{});
    sets = vis.run();
    if (coarse != nullptr) {
        *coarse = vis.coarse();
    }
    if (work != nullptr) {
        *work = vis.work();
    }
    if (steps != nullptr) {
        steps->passed = vis.past_steps_most();
        steps->taken = vis.steps_taken();
    }
    return !vis.stopped_slow();
}

} // namespace mapgen
