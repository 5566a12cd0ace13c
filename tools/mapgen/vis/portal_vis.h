#pragma once
// The potentially visible set of every cell of a level, by portal flow over
// directed portals. Each portal first finds what it might see: the portals a
// flood reaches through portals ahead of it. The exact flow then follows
// chains of portals that some straight line passes in order, clipping each
// to the planes that separate the first portal from the last one passed
// (found once for each step of the chain); a chain stops when what lies
// beyond can add nothing the portal does not see yet, and beyond each step
// it leaves out the portals wholly behind those planes, which no line
// through the chain reaches. Portals are flowed fewest first on workers
// that live for the whole pass, and the finished set of a portal flowed in
// an earlier round narrows the flows through it; lines run both ways, so a
// portal whose way back, flowed earlier, does not see a portal's way back
// is left out of that portal's flow. A step into a cell through a portal
// that the flow already stepped through, from a source and a pass lying
// within those of that step and with nothing more to see, has only lines
// that step had and is not followed again: in an open hall the same cells
// are reached through many orders of the same portals. A flow that runs
// long is cut into parts, each of a fixed number of steps, which leave the
// chains they have not followed to new parts any worker may take; a part
// starts from what the part that left it had seen, so the parts, and what
// they see, are the same on any number of workers.
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/vis/portal_flow.h"
#include "tools/mapgen/vis/visible_sets.h"

#include <cmath>
#include <functional>
#include <vector>

namespace mapgen {

// A portal lies ahead of another when some of it is in front of the
// other's plane by more than this, and some of the other behind its own.
// Only the rounding of the corners (far below a millionth on coordinates
// of a level) is left out: two portals on planes that meet at a slant a
// hair apart see each other through the thin cell between them, as every
// line across that cell shows.
constexpr double AHEAD_EPSILON = 1e-6;

// Portals one flow may pass before it gives up and keeps what the flood
// found. Only a level built to defeat the flow meets it: the flows of real
// levels, the open arenas and hills included, pass at most a few hundred
// thousand. (The parts of a flow count together.)
constexpr size_t FLOW_STEPS_MAX = 50'000'000;

// Steps a part of a flow takes before it leaves the chains it has not
// followed yet to new parts, which any worker may take: a few milliseconds
// of one core, so that no round waits long on one flow.
constexpr size_t FLOW_PART_STEPS = 4096;

// Portals are flowed in rounds, all of a round at once on the workers: a
// portal's round grows with the number of portals its flood reached,
// sixteen rounds to a doubling (finer rounds narrow more flows by finished
// sets, but leave workers more often with only a round's last flows to
// share). A flow through a portal of an earlier round keeps to that
// portal's finished set (every portal its flood reached into a cell it
// sees), else to its flood's; so the sets are the same whatever the number
// of workers, and no worker waits on another but at the end of a round.
inline int flow_round(size_t might_count)
{
    return static_cast<int>(std::floor(16.0 * std::log2(1.0 + static_cast<double>(might_count))));
}

// The round of each portal from what its flood reached: flow_round's
// rounds, those of little work joined to the ones after them until the
// rounds joined hold ROUND_WORK_LEAST of likely work (the squares of what
// each portal's flood reached: a few milliseconds of one core), so that on
// small levels the ends of rounds do not cost more than their flows.
constexpr double ROUND_WORK_LEAST = 4e6;
std::vector<int> flow_rounds(const std::vector<size_t>& might_counts);

// Open cells see themselves, their neighbours and what the flow reaches;
// solid cells see nothing. `coarse` gets the number of directed portals
// whose flow met the step limit and kept the flood's larger set.
// `part_steps`: FLOW_PART_STEPS, or fewer to cut flows into many parts.
VisibleSets compute_pvs(const LevelBsp& bsp, size_t* coarse = nullptr, size_t steps_max = FLOW_STEPS_MAX,
                        size_t part_steps = FLOW_PART_STEPS);

// compute_pvs, unless its flood tells that the flows would take minutes
// (their likely work, the squares of what each portal's flood reached
// summed, past SLOW_FLOW_WORK, or past `work_most` when that is above 0):
// then false right after the flood, with no note told, so that the caller
// may take another way. `work` gets the likely work.
// With `wide` set, also false when more than wide.share of the one-way
// portals each reach more than half of them and the likely work is past
// wide.work: the open space round one shape (a ball of many faces), whose
// chains the likely work weighs far too lightly.
// With `seen_most` set, also false when the likely work is past
// seen_most.work and seen_most.test(), asked only then, holds: the cells
// see so much of one another that the exact flow could hide little.
// With `stop_flood_early`, the flood itself stops as soon as what it has
// found passes the likely work's limit (the outcome is the same; `work`
// then gets the limit, not the whole): a caller that only needs to know
// whether the flow is quick is not kept waiting for the whole flood.
// With `steps` set and steps->most above 0, also false once the flows'
// steps together pass steps->most or steps->per_work times the likely work
// of the flows of the rounds begun, whichever is more (the same on any
// number of workers), steps->passed then set: flows whose likely work
// misjudges them, as round one shape of many faces, are given up after a
// bounded time, well before the rest of them would run. steps->taken gets
// the steps of a flow run to its end, or the limit it passed.
struct WideFlood {
    double share = 0;
    double work = 0;
};
struct FlowSteps {
    size_t most = 0;
    double per_work = 0;
    bool passed = false;
    size_t taken = 0;
};
struct SeenMost {
    double work = 0;
    std::function<bool()> test;
};
bool compute_pvs_unless_slow(const LevelBsp& bsp, VisibleSets& sets, size_t* coarse = nullptr, double work_most = 0,
                             double* work = nullptr, WideFlood wide = {}, const SeenMost& seen_most = {},
                             bool stop_flood_early = false, FlowSteps* steps = nullptr);

// The memory of the portals' sets: two bits for every pair of directed
// portals (what the flood reaches and what the flow sees).
inline double portal_sets_bytes(size_t level_portals)
{
    const double directed = 2.0 * static_cast<double>(level_portals);
    return 2.0 * directed * directed / 8.0;
}

} // namespace mapgen
