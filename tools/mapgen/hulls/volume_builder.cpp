/*
 * Turns a level's solid and trigger volumes into axis-aligned BSP trees, one per hull size,
 * appended to a shared VolumeMap so node and leaf indices run across all trees. For a room model,
 * volume_boxes grows each solid cell, the boundary shell, room walls, blocks and trigger zones by
 * the hull. TreeBuilder then splits the tree's region on those boxes' faces until no face lies
 * inside, and records a leaf. For a level model, the grown brushes of the world and each mover go
 * to build_hull_trees in one batch, and the trees that come back are sorted into world and mover
 * lists.
 */
#include "tools/mapgen/hulls/volume_map.h"

#include "tools/mapgen/hulls/hull_tree.h"
#include "tools/mapgen/geometry/winding.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace mapgen {

namespace {

// A candidate plane across axis at coord. Ordering by axis, then coordinate, lets a std::set drop
// repeated faces and walk the candidates in a fixed order.
struct Split {
    int axis;
    double coord;
    bool operator<(const Split& o) const { return axis != o.axis ? axis < o.axis : coord < o.coord; }
};

// Positive-volume overlap.
bool meets(const Box& a, const Box& b)
{
    // The test is strict on both sides, so boxes that only touch at a face do not meet, and a box
    // stays out of the neighbouring side after a split on its own face.
    for (int k = 0; k < 3; ++k) {
        if (!(a.lo[k] < b.hi[k] && b.lo[k] < a.hi[k])) {
            return false;
        }
    }
    return true;
}

// Each bound moves out by by[k] on axis k, and the result is narrowed to the Box's float
// coordinates.
Box widened(const Box& b, const std::array<double, 3>& by)
{
    Box out = b;
    for (int k = 0; k < 3; ++k) {
        out.lo[k] = static_cast<float>(b.lo[k] - by[k]);
        out.hi[k] = static_cast<float>(b.hi[k] + by[k]);
    }
    return out;
}

// Adds a solid slab for each wall piece between rooms that touch face to face. Pairs are ordered,
// and a face counts only when room a's high face on axis k equals room b's low face, so a shared
// face is handled from the lower room.
void add_room_walls(const RoomModel& model, const std::array<double, 3>& hull, std::vector<VolumeBox>& solids)
{
    for (size_t a = 0; a < model.rooms.size(); ++a) {
        for (size_t b = 0; b < model.rooms.size(); ++b) {
            const Box& lo = model.rooms[a].box;
            const Box& hi = model.rooms[b].box;
            for (int k = 0; k < 3; ++k) {
                if (a == b || lo.hi[k] != hi.lo[k]) {
                    continue;
                }
                const int u = (k + 1) % 3;
                const int v = (k + 2) % 3;
                // The shared face is the overlap of the two rooms on the other two axes. For rooms
                // spanning y 0..10 and 4..12, it is y 4..10.
                const std::array<double, 4> face = {std::max(lo.lo[u], hi.lo[u]), std::min(lo.hi[u], hi.hi[u]),
                                                    std::max(lo.lo[v], hi.lo[v]), std::min(lo.hi[v], hi.hi[v])};
                if (!(face[0] < face[1] && face[2] < face[3])) {
                    continue;
                }
                std::vector<std::array<double, 4>> open;
                for (const Doorway& d : model.doors) {
                    const bool joins = (d.a == static_cast<int>(a) && d.b == static_cast<int>(b)) ||
                                       (d.a == static_cast<int>(b) && d.b == static_cast<int>(a));
                    // Only doors between these two rooms, on this axis and in this plane, cut
                    // openings. wall_rectangles returns what is left of the face once they are
                    // removed.
                    if (joins && d.axis == k && d.box.lo[k] == lo.hi[k]) {
                        open.push_back({d.box.lo[u], d.box.hi[u], d.box.lo[v], d.box.hi[v]});
                    }
                }
                // The wall has zero thickness on axis k, so it grows by at least
                // WALL_HALF_THICKNESS there, even when the hull is zero on that axis, giving it
                // volume that meets can see.
                std::array<double, 3> by = hull;
                by[k] = std::max(hull[k], WALL_HALF_THICKNESS);
                for (const auto& r : wall_rectangles(face, open)) {
                    Box wall;
                    wall.lo[k] = lo.hi[k];
                    wall.hi[k] = lo.hi[k];
                    wall.lo[u] = r[0];
                    wall.hi[u] = r[1];
                    wall.lo[v] = r[2];
                    wall.hi[v] = r[3];
                    solids.push_back({widened(wall, by), VOLUME_SOLID});
                }
            }
        }
    }
}

// Nodes and leaves are appended to out_, so each returned index is a position across every tree
// built through this builder.
class TreeBuilder {
public:
    explicit TreeBuilder(VolumeMap& out) : out_(out) {}

    uint32_t build(const Box& region, const std::vector<VolumeBox>& solids, const std::vector<VolumeBox>& zones)
    {
        // Only faces strictly inside the region become candidates, since a face on the region's
        // edge would leave one side empty.
        std::set<Split> candidates;
        for (const auto* list : {&solids, &zones}) {
            for (const VolumeBox& b : *list) {
                for (int k = 0; k < 3; ++k) {
                    for (const double c : {b.box.lo[k], b.box.hi[k]}) {
                        if (region.lo[k] < c && c < region.hi[k]) {
                            candidates.insert({k, c});
                        }
                    }
                }
            }
        }
        // With no face inside the region, every box passed down from a split spans the whole
        // region, so the region gives one answer.
        if (candidates.empty()) {
            return leaf(region, solids, zones);
        }
        const Split split = choose(candidates, region, solids, zones);
        // The node's slot is reserved before its children are built, because the recursion appends
        // more nodes. The slot is filled by index afterwards, since a reference into the vector
        // would not survive a reallocation.
        const size_t index = out_.nodes.size();
        out_.nodes.emplace_back();
        VolumeNode node;
        // The front child holds coordinates from coord up on this axis, and the back child holds
        // those below.
        node.normal[static_cast<size_t>(split.axis)] = 1.0;
        node.distance = -split.coord;
        Box front = region;
        front.lo[split.axis] = split.coord;
        Box back = region;
        back.hi[split.axis] = split.coord;
        // Each side keeps only the boxes that overlap it with positive volume, so a box ending on
        // the plane does not follow into the other side.
        node.front = build(front, within(front, solids), within(front, zones));
        node.back = build(back, within(back, solids), within(back, zones));
        out_.nodes[index] = node;
        return static_cast<uint32_t>(index);
    }

private:
    // Every box left meets the whole region.
    uint32_t leaf(const Box& region, const std::vector<VolumeBox>& solids, const std::vector<VolumeBox>& zones)
    {
        // Contents are the largest among the covering solids, or the leaf's default when none
        // cover it.
        VolumeLeaf leaf;
        leaf.box = region;
        for (const VolumeBox& b : solids) {
            leaf.contents = std::max(leaf.contents, b.contents);
        }
        // The set sorts the zone numbers and drops repeats, so two zones with one number give a
        // single trigger.
        std::set<int32_t> numbers;
        for (const VolumeBox& z : zones) {
            numbers.insert(z.contents);
        }
        leaf.triggers.assign(numbers.begin(), numbers.end());
        out_.leaves.push_back(leaf);
        return CHILD_CELL | static_cast<uint32_t>(out_.leaves.size() - 1);
    }

    static std::vector<VolumeBox> within(const Box& region, const std::vector<VolumeBox>& boxes)
    {
        std::vector<VolumeBox> out;
        for (const VolumeBox& b : boxes) {
            if (meets(region, b.box)) {
                out.push_back(b);
            }
        }
        return out;
    }

    // The split that leaves a point the fewest boxes to tell apart on the way
    // down: each side's box count weighted by the share of the region it
    // covers, so that wide empty space becomes a leaf early and walks through
    // it stay short. The first such in axis and coordinate order, so that the
    // same description gives the same tree.
    static Split choose(const std::set<Split>& candidates, const Box& region, const std::vector<VolumeBox>& solids,
                        const std::vector<VolumeBox>& zones)
    {
        // A best_cost of -1 means no cost yet. Only a strictly lower cost replaces the best, so a
        // tie keeps the earlier candidate.
        Split best = *candidates.begin();
        double best_cost = -1.0;
        for (const Split& s : candidates) {
            long front = 0;
            long back = 0;
            for (const auto* list : {&solids, &zones}) {
                for (const VolumeBox& b : *list) {
                    front += b.box.hi[s.axis] > s.coord ? 1 : 0;
                    back += b.box.lo[s.axis] < s.coord ? 1 : 0;
                }
            }
            // share is the back side's fraction of the region along the axis, and a box straddling
            // the plane counts on both sides. Take region x 0..10 with boxes at x 0..4 and x
            // 6..10. The split at x = 4 costs 0.4*1 + 0.6*1 = 1, and the split at x = 6 costs
            // 0.6*1 + 0.4*1 = 1, so the tie keeps x = 4.
            const double share = (s.coord - region.lo[s.axis]) / (region.hi[s.axis] - region.lo[s.axis]);
            const double cost = share * static_cast<double>(back) + (1.0 - share) * static_cast<double>(front);
            if (best_cost < 0.0 || cost < best_cost) {
                best = s;
                best_cost = cost;
            }
        }
        return best;
    }

    VolumeMap& out_;
};

// Frees the brushes on the workers: hundreds of thousands of small blocks,
// tens of milliseconds on one thread.
void free_brushes(std::vector<std::vector<HullBrush>>& lists)
{
    // Each piece covers up to 4096 brushes of one list. Pieces never overlap, so no two workers
    // touch the same brush.
    constexpr size_t A_PIECE = 4096;
    std::vector<std::pair<size_t, size_t>> pieces;
    for (size_t j = 0; j < lists.size(); ++j) {
        for (size_t at = 0; at < lists[j].size(); at += A_PIECE) {
            pieces.emplace_back(j, at);
        }
    }
    WorkerPool pool;
    pool.run(pieces.size(), [&](size_t i) {
        std::vector<HullBrush>& list = lists[pieces[i].first];
        for (size_t b = pieces[i].second; b < std::min(list.size(), pieces[i].second + A_PIECE); ++b) {
            list[b] = HullBrush{};
        }
    });
    // The emptied elements stay in place until this clear destroys them on the calling thread.
    lists.clear();
}

} // namespace

void free_volume_brushes(VolumeBrushes& brushes)
{
    // The grown brushes are reset on the workers first, and assigning a fresh VolumeBrushes then
    // drops whatever remains.
    free_brushes(brushes.grown);
    brushes = VolumeBrushes{};
}

void volume_boxes(const RoomModel& model, const BspMap& map, const std::array<double, 3>& hull,
                  std::vector<VolumeBox>& solids, std::vector<VolumeBox>& zones)
{
    // Both outputs are cleared first, so the caller can reuse them across hulls.
    solids.clear();
    zones.clear();
    const Box region = widened(map.world, {2 * hull[0], 2 * hull[1], 2 * hull[2]});
    for (const BspCell& c : map.cells) {
        // Cells with neither a room nor a block are solid.
        if (c.room < 0 && c.block < 0) { // a block's cells: its own contents, below
            solids.push_back({widened(c.box, hull), VOLUME_SOLID});
        }
    }
    // The shell between the world's box and the tree's region is solid too.
    for (int k = 0; k < 3; ++k) {
        // On an axis where the hull is zero, the region ends on the world's faces, so the slabs
        // would be empty. Each slab runs from the region's edge to the world's face on axis k and
        // spans the whole region on the other axes.
        if (hull[k] > 0.0) {
            Box low = region;
            low.hi[k] = map.world.lo[k];
            Box high = region;
            high.lo[k] = map.world.hi[k];
            solids.push_back({low, VOLUME_SOLID});
            solids.push_back({high, VOLUME_SOLID});
        }
    }
    add_room_walls(model, hull, solids);
    for (const Block& b : model.blocks) {
        solids.push_back({widened(b.box, hull), b.contents});
    }
    for (const TriggerZone& z : model.triggers) {
        // A zone's contents carry its trigger number, which the leaf collects.
        zones.push_back({widened(z.box, hull), z.number});
    }
}

VolumeMap build_volume(const RoomModel& model, const BspMap& map)
{
    VolumeMap out;
    out.model_box = map.world;
    TreeBuilder builder(out);
    std::vector<VolumeBox> solids;
    std::vector<VolumeBox> zones;
    for (const std::array<double, 3>& hull : hull_vectors(model)) {
        VolumeTreeMap tree;
        tree.hull = hull;
        tree.region = widened(map.world, {2 * hull[0], 2 * hull[1], 2 * hull[2]});
        volume_boxes(model, map, hull, solids, zones);
        // build always appends at least one leaf, so the tree's leaves are the non-empty run from
        // first_leaf to end_leaf.
        tree.first_leaf = out.leaves.size();
        tree.root = builder.build(tree.region, solids, zones);
        tree.end_leaf = out.leaves.size();
        // When no leaf is open air without triggers, open_leaf stays at first_leaf.
        tree.open_leaf = tree.first_leaf;
        for (size_t i = tree.first_leaf; i < tree.end_leaf; ++i) {
            if (out.leaves[i].contents == VOLUME_AIR && out.leaves[i].triggers.empty()) {
                tree.open_leaf = i;
                break;
            }
        }
        out.trees.push_back(tree);
    }
    out.movers = model.movers;
    return out;
}

std::vector<std::array<double, 3>> hull_vectors(const LevelModel& level)
{
    // A level with no hulls of its own uses the hull vectors of an empty RoomModel.
    return level.hulls.empty() ? hull_vectors(RoomModel{}) : level.hulls;
}

VolumeMap build_volume(const LevelModel& level, VolumeBrushes* kept)
{
    VolumeMap out;
    const std::vector<std::array<double, 3>> hulls = hull_vectors(level);
    // Brushes are made for 1 + movers models per hull: the world first, then each mover.
    VolumeBrushes brushes = volume_brushes(level, 1 + level.movers.size(), hulls);
    std::vector<std::vector<HullBrush>>& grown = brushes.grown;
    // The world's box and each mover's: their brushes before they grow.
    std::vector<Box> boxes = brushes.boxes;
    for (Box& b : boxes) {
        // This catches a first axis whose low bound is not at or below its high, including NaN
        // bounds.
        if (!(b.lo[0] <= b.hi[0])) {
            b = Box{}; // a model with nothing to meet: a point at the origin
        }
    }
    out.model_box = boxes[0];
    out.movers.assign(boxes.begin() + 1, boxes.end());
    out.mover_trees.resize(level.movers.size());
    // Every tree of every hull at once, their work shared among the workers:
    // each hull's, the world's and each mover's in turn.
    std::vector<HullTreeJob> jobs;
    for (size_t j = 0; j < grown.size(); ++j) {
        // grown is laid out hull by hull, each hull listing the world and then the movers. With 2
        // movers, boxes holds 3 entries, so j = 4 is hull 1, model 1, the first mover.
        const std::array<double, 3>& hull = hulls[j / boxes.size()];
        // The files widen the box twice by the hull; a unit more keeps
        // the tree right just past the box's faces too.
        jobs.push_back({&grown[j], widened(boxes[j % boxes.size()], {2 * hull[0] + 1, 2 * hull[1] + 1, 2 * hull[2] + 1})});
    }
    // Trees come back in job order, so the same j arithmetic recovers each tree's hull and model.
    std::vector<VolumeTreeMap> trees = build_hull_trees(jobs, out);
    for (size_t j = 0; j < trees.size(); ++j) {
        trees[j].hull = hulls[j / boxes.size()];
        const size_t model = j % boxes.size();
        (model == 0 ? out.trees : out.mover_trees[model - 1]).push_back(trees[j]);
    }
    // With kept, the brushes move to the caller. Otherwise they are freed on the workers before
    // returning.
    if (kept != nullptr) {
        *kept = std::move(brushes);
    } else {
        free_volume_brushes(brushes);
    }
    return out;
}

} // namespace mapgen
