/*
 * Reads level files back and compares them with the structures they were written from. rplanes.txt
 * and rtrees.txt are checked line by line through Lines. pvs.bin is checked by decoding each
 * cell's run-length set. Volume text is parsed into a ReadVolume, and its trees are walked at
 * points whose expected contents come from boxes or grown brushes. Each check stops at the first
 * difference and leaves a message in `error`. Per-cell and per-probe work runs on a WorkerPool,
 * whose find_first answers the lowest failing index, so the reported failure does not depend on
 * scheduling.
 */
#include "tools/mapgen/write/map_check.h"

#include "tools/mapgen/write/check_lines.h"
#include "tools/mapgen/common/file_text.h"
#include "tools/mapgen/hulls/hull_brushes.h"
#include "tools/mapgen/write/map_writers.h"
#include "tools/mapgen/common/worker_pool.h"
#include "tools/mapgen/write/zero_bytes.h"

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

namespace mapgen {

namespace {

// Points the volume check tries in each tree; those nearer a brush's
// surface than the margin are left out (the file holds floats), those next
// to a plane lie this far from it.
constexpr size_t VOLUME_PROBES = 4096;
constexpr double PROBE_MARGIN = 0.01;
constexpr double PROBE_OFFSET = 0.25;

// Checks the counts (world plus movers as models, and the plane count), reads one pair of integers
// per model without comparing them, then checks every plane. The file's offset is the negated
// distance: a plane at dist 64 must read -64.
bool check_rplanes(const LevelBsp& map, const std::string& text, uint32_t map_id, std::string& error)
{
    Lines in(text, "textualRPlanes,version005", map_id, error);
    int models = 0;
    int planes = 0;
    int a = 0;
    int b = 0;
    if (!in.scan("%d", 1, &models) || !in.scan("%d", 1, &planes) || !in.scan("%d %d", 2, &a, &b) ||
        !in.expect(models == 1 + static_cast<int>(map.movers.size()) && planes == map.planes.size(), "counts differ")) {
        return false;
    }
    for (size_t m = 0; m < map.movers.size(); ++m) {
        if (!in.scan("%d %d", 2, &a, &b)) {
            return false;
        }
    }
    const auto& table = map.planes.planes();
    // The lambda answers nullptr on a match, an empty message when the line does not parse, and a
    // named message on a difference.
    if (!in.scan_lines(table.size(), [&table](size_t i, const char* line) -> const char* {
            float v[4];
            if (std::sscanf(line, "%f %f %f %f", v, v + 1, v + 2, v + 3) != 4) {
                return "";
            }
            for (size_t k = 0; k < 3; ++k) {
                // Compared as floats: the stored double is narrowed exactly as it was when
                // written, so an exact compare is expected to hold.
                if (v[k] != static_cast<float>(table[i].normal[k])) {
                    return "a plane normal differs";
                }
            }
            return v[3] == -static_cast<float>(table[i].dist) ? nullptr : "a plane offset differs";
        })) {
        return false;
    }
    // Extra lines after the last plane also count as a difference.
    return in.at_end();
}

// After the counts, each model's pair of integers is followed by its bounding box, the world first
// and then each mover in order. Then comes one line per cell and a group of five lines per node.
bool check_rtrees(const LevelBsp& map, const std::string& text, uint32_t map_id, std::string& error)
{
    Lines in(text, "textualRTrees,version005", map_id, error);
    int models = 0;
    int nodes = 0;
    int cells = 0;
    int a = 0;
    int b = 0;
    if (!in.scan("%d", 1, &models) || !in.scan("%d", 1, &nodes) || !in.scan("%d", 1, &cells) ||
        !in.expect(models == 1 + static_cast<int>(map.movers.size()) && nodes == static_cast<int>(map.nodes.size()) &&
                       cells == static_cast<int>(map.cells.size()),
                   "counts differ") ||
        !in.scan("%d %d", 2, &a, &b) || !in.box(map.world)) {
        return false;
    }
    for (const Box& m : map.movers) {
        if (!in.scan("%d %d", 2, &a, &b) || !in.box(m)) {
            return false;
        }
    }
    if (!in.scan_lines(map.cells.size(), [&map](size_t i, const char* line) -> const char* {
            const LevelCell& c = map.cells[i];
            int v[3];
            if (std::sscanf(line, "%d %d %d", v, v + 1, v + 2) != 3) {
                return "";
            }
            // A cell line is its first polygon, its polygon count and 1 or 0 for solid.
            return v[0] == c.first_polygon && v[1] == c.polygon_count && v[2] == (c.solid ? 1 : 0) ? nullptr
                                                                                                   : "a cell differs";
        })) {
        return false;
    }
    // A node's lines: plane and children, its box's two corners, the children's boxes.
    if (!in.scan_groups(map.nodes.size(), 5, [&map](size_t i, size_t k, const char* line) -> const char* {
            const LevelNode& n = map.nodes[i];
            if (k == 0) {
                int plane = 0;
                unsigned unused = 0;
                unsigned front = 0;
                unsigned back = 0;
                // The second hex word is read but not compared.
                if (std::sscanf(line, "%d 0x%x 0x%x 0x%x", &plane, &unused, &front, &back) != 4) {
                    return "";
                }
                return plane == n.plane && front == n.front && back == n.back ? nullptr : "a node differs";
            }
            if (k <= 2) {
                float v[3];
                if (std::sscanf(line, "%f %f %f", v, v + 1, v + 2) != 3) {
                    return "";
                }
                return Lines::same(v, k == 1 ? n.box.lo : n.box.hi) ? nullptr : "a corner differs";
            }
            const Box& b = k == 3 ? n.front_box : n.back_box;
            float v[6];
            if (std::sscanf(line, "%f %f %f %f %f %f", v, v + 1, v + 2, v + 3, v + 4, v + 5) != 6) {
                return "";
            }
            return Lines::same(v, b.lo) && Lines::same(v + 3, b.hi) ? nullptr : "a box differs";
        })) {
        return false;
    }
    return in.at_end();
}

// The fixed layout checked here: "CPVSHEAD" at 0, then 16, 0, map id and cell count as words at 8
// to 20, and the data size at 24. "POLD" is at 28, and one offset per cell starts at 36. A "DATA"
// tag and its size sit just before the data. For example, with 3 cells the data starts at 28 + 8 +
// 12 + 8 = 56.
bool check_pvs(const VisibleSets& pvs, const std::vector<uint8_t>& bin, uint32_t map_id, std::string& error)
{
    const size_t cells = pvs.size();
    const size_t pold = 12 + 16;
    const size_t data = pold + 8 + 4 * cells + 8;
    if (bin.size() < data || std::memcmp(bin.data(), "CPVSHEAD", 8) != 0 || le32(bin, 8) != 16 ||
        le32(bin, 12) != 0 || le32(bin, 16) != map_id || le32(bin, 20) != cells ||
        std::memcmp(bin.data() + pold, "POLD", 4) != 0 || std::memcmp(bin.data() + data - 8, "DATA", 4) != 0) {
        error = "pvs.bin: the header differs";
        return false;
    }
    const size_t size = le32(bin, 24);
    // The size after the DATA tag must repeat the one at byte 24, and the data must fit in the
    // file.
    if (le32(bin, data - 4) != size || data + size > bin.size()) {
        error = "pvs.bin: the data block differs";
        return false;
    }
    // Each cell's set read back on the workers; the first that differs, in order, is told.
    WorkerPool pool;
    // Each cell's offset is relative to the start of the data.
    const size_t wrong = pool.find_first(cells, [&](size_t c) {
        // Read back as it is compared: bytes past the set are ignored, and
        // a set that ends early reads 0xEE after its end.
        const std::span<const uint8_t> want = pvs[c];
        const size_t end = data + size;
        size_t at = data + le32(bin, pold + 8 + 4 * c);
        size_t got = 0;
        // True when the part of [from, from + n) that lies inside the expected set is all zero;
        // positions past the set's end are not compared.
        const auto zeros = [&](size_t from, size_t n) {
            const size_t upto = std::min(from + n, want.size());
            return from >= upto || zero_bytes(want.data() + from, upto - from) == upto - from;
        };
        // Control byte: the low seven bits plus one give a run of 1 to 128 bytes. With the high
        // bit set, the run is zeros; otherwise that many literal bytes follow. For example, 0x83
        // is four zero bytes and 0x02 is three literal bytes. Decoding stops once the bytes cover
        // one bit per cell or the data ends.
        while (got * 8 < cells && at < end) {
            const uint8_t control = bin[at++];
            const size_t n = (control & 0x7Fu) + 1u;
            if ((control & 0x80u) != 0) {
                if (!zeros(got, n)) {
                    return true;
                }
            } else {
                // A literal run cut short by the end of the data counts its missing bytes as
                // zeros.
                const size_t literal = std::min(n, end - at);
                const size_t upto = std::min(got + literal, want.size());
                if ((got < upto && std::memcmp(want.data() + got, bin.data() + at, upto - got) != 0) ||
                    !zeros(got + literal, n - literal)) {
                    return true;
                }
                at += literal;
            }
            got += n;
        }
        for (size_t k = got; k < want.size(); ++k) {
            if (want[k] != 0xEE) {
                return true;
            }
        }
        return false;
    });
    // find_first answers `cells` when no set differs.
    if (wrong < cells) {
        error = "pvs.bin: the set of cell " + std::to_string(wrong) + " differs";
        return false;
    }
    return true;
}

// A node as read from volume text: plane coefficients and the raw front and back child words.
struct ReadNode {
    float plane[4];
    unsigned front;
    unsigned back;
};

// `roots` first holds the world's root per hull. When movers are not open, each mover's roots are
// appended after it, so index i is model i / hulls, tree i % hulls.
struct ReadVolume {
    std::vector<std::array<float, 3>> hulls;
    // A leaf line read whole: contents, trigger count, then that many trigger numbers.
    std::vector<std::vector<long long>> leaves; // contents, count, numbers
    std::vector<ReadNode> nodes;
    std::vector<int> roots; // of each tree of each model, model by model
};

// With open_movers each mover's roots must be leaves of open space;
// otherwise each is read into the mover's roots.
bool read_volume_text(const std::string& text, uint32_t map_id, size_t movers, bool open_movers, ReadVolume& v,
                      std::string& error)
{
    // Counts in order: hulls (at least one), models (world plus movers), total trigger numbers
    // over all leaves, leaves, and nodes.
    Lines in(text, "textualVolume,version001", map_id, error);
    int counts[5] = {};
    for (int& c : counts) {
        if (!in.scan("%d", 1, &c)) {
            return false;
        }
    }
    if (!in.expect(counts[1] == 1 + static_cast<int>(movers) && counts[0] >= 1 && counts[3] >= 0 && counts[4] >= 0, "counts differ")) {
        return false;
    }
    v.hulls.resize(static_cast<size_t>(counts[0]));
    for (auto& h : v.hulls) {
        if (!in.scan("%f %f %f", 3, &h[0], &h[1], &h[2])) {
            return false;
        }
    }
    long long pool = 0;
    v.leaves.resize(static_cast<size_t>(counts[3]));
    for (auto& l : v.leaves) {
        // A leaf's second number must equal how many numbers follow it, so a line with count 2 has
        // four numbers in all.
        if (!in.ints(l) || !in.expect(l.size() >= 2 && l[1] + 2 == static_cast<long long>(l.size()), "a leaf's count differs")) {
            return false;
        }
        pool += l[1];
    }
    // The leaves' trigger numbers must add up to the third count.
    if (!in.expect(pool == counts[2], "the trigger lists differ from their length")) {
        return false;
    }
    v.nodes.resize(static_cast<size_t>(counts[4]));
    if (!in.scan_lines(v.nodes.size(), [&v](size_t i, const char* line) -> const char* {
            ReadNode& n = v.nodes[i];
            return std::sscanf(line, "%f %f %f %f 0x%x 0x%x", n.plane, n.plane + 1, n.plane + 2, n.plane + 3, &n.front,
                               &n.back) == 6
                       ? nullptr
                       : "";
        })) {
        return false;
    }
    // The world's box is read only to move past it; later mover boxes are read the same way.
    float box[6];
    if (!in.scan("%f %f %f %f %f %f", 6, box, box + 1, box + 2, box + 3, box + 4, box + 5)) {
        return false;
    }
    v.roots.resize(v.hulls.size());
    for (int& r : v.roots) {
        if (!in.scan("%d", 1, &r)) {
            return false;
        }
    }
    for (size_t m = 0; m < movers; ++m) {
        if (!in.scan("%f %f %f %f %f %f", 6, box, box + 1, box + 2, box + 3, box + 4, box + 5)) {
            return false;
        }
        for (size_t t = 0; t < v.hulls.size(); ++t) {
            int r = 0;
            if (!in.scan("%d", 1, &r)) {
                return false;
            }
            if (!open_movers) {
                v.roots.push_back(r);
                continue;
            }
            // A root at or above the node count names leaf r - nodes. For open movers it must be
            // an air leaf with no triggers.
            const long long leaf = static_cast<long long>(r) - static_cast<long long>(v.nodes.size());
            if (!in.expect(leaf >= 0 && leaf < static_cast<long long>(v.leaves.size()) &&
                               v.leaves[static_cast<size_t>(leaf)] == std::vector<long long>{VOLUME_AIR, 0},
                           "a mover's root is not open space")) {
                return false;
            }
        }
    }
    return in.at_end();
}

// The leaf holding p: front only when n.p + d > 0. Null when an index is bad
// or the walk runs longer than there are nodes.
const std::vector<long long>* leaf_at(const ReadVolume& v, int root, const std::array<double, 3>& p)
{
    const size_t nodes = v.nodes.size();
    size_t element = static_cast<size_t>(root);
    for (size_t steps = 0; steps <= nodes; ++steps) {
        if (element >= nodes) {
            return element - nodes < v.leaves.size() ? &v.leaves[element - nodes] : nullptr;
        }
        const ReadNode& n = v.nodes[element];
        // The side test uses floats, as the file does; a point exactly on the plane (d == 0) goes
        // to the back child.
        const float d = n.plane[0] * static_cast<float>(p[0]) + n.plane[1] * static_cast<float>(p[1]) +
                        n.plane[2] * static_cast<float>(p[2]) + n.plane[3];
        const unsigned child = d > 0.0f ? n.front : n.back;
        // A child with CHILD_CELL set names a leaf by its other bits. For example, with 10 nodes,
        // CHILD_CELL | 3 leads to element 13, which is leaf 3.
        element = (child & CHILD_CELL) != 0 ? nodes + (child & ~CHILD_CELL) : child;
    }
    return nullptr;
}

// Points lying on a face of the box count as outside.
bool strictly_inside(const Box& b, const std::array<double, 3>& p)
{
    for (int k = 0; k < 3; ++k) {
        if (!(b.lo[k] < p[k] && p[k] < b.hi[k])) {
            return false;
        }
    }
    return true;
}

// The most nodes on a way down from the root element; past the node count
// (a cycle) it stops counting.
int tree_depth(const ReadVolume& v, int root)
{
    const size_t nodes = v.nodes.size();
    int most = 0;
    std::vector<std::pair<size_t, int>> pending;
    if (root >= 0 && static_cast<size_t>(root) < nodes) {
        pending.emplace_back(static_cast<size_t>(root), 1);
    }
    while (!pending.empty() && most <= static_cast<int>(nodes)) {
        const auto [e, depth] = pending.back();
        pending.pop_back();
        most = std::max(most, depth);
        for (const unsigned child : {v.nodes[e].front, v.nodes[e].back}) {
            if ((child & CHILD_CELL) == 0 && child < nodes) {
                pending.emplace_back(child, depth + 1);
            }
        }
    }
    return most;
}

// Points to try a level's tree at: some spread over its region, and of
// the points near the brushes (each brush's middle, then a point just
// before and just behind each of its planes there) every so many, at most
// VOLUME_PROBES in all.
std::vector<Vec3> probe_points(const std::vector<HullBrush>& brushes, const std::vector<Vec3>& middles,
                               const Box& region)
{
    size_t near = 0;
    for (const HullBrush& b : brushes) {
        near += 1 + 2 * b.planes.size();
    }
    const size_t stride = near / (VOLUME_PROBES / 2) + 1;
    std::vector<Vec3> out;
    size_t first = 0; // the near points before brush b's
    for (size_t b = 0; b < brushes.size(); ++b) {
        const Vec3& mid = middles[b];
        const size_t points = 1 + 2 * brushes[b].planes.size();
        // Starts at the first multiple of the stride at or after this brush's first number; for
        // example, first 7 with stride 3 starts at 9.
        for (size_t i = (first + stride - 1) / stride * stride; i < first + points; i += stride) {
            if (i == first) {
                out.push_back(mid);
                continue;
            }
            // An even offset within the brush gives a point where normal·p comes to dist −
            // PROBE_OFFSET, the side expected_leaf treats as inside. An odd offset gives dist +
            // PROBE_OFFSET, the outside side. Both points are moved from the middle along the
            // plane's normal.
            const Plane& p = brushes[b].planes[(i - first - 1) / 2];
            const double off = (i - first - 1) % 2 == 0 ? -PROBE_OFFSET : PROBE_OFFSET;
            const double to_plane = p.dist - (p.normal[0] * mid[0] + p.normal[1] * mid[1] + p.normal[2] * mid[2]);
            const double d = to_plane + off;
            out.push_back({mid[0] + p.normal[0] * d, mid[1] + p.normal[1] * d, mid[2] + p.normal[2] * d});
        }
        first += points;
    }
    // A fixed seed, so every run tries the same random points; the top 24 bits of the state give a
    // fraction in [0, 1).
    uint32_t seed = 12345u;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    while (out.size() < VOLUME_PROBES) {
        Vec3 p{};
        for (size_t k = 0; k < 3; ++k) {
            p[k] = region.lo[k] + (region.hi[k] - region.lo[k]) * next();
        }
        out.push_back(p);
    }
    return out;
}

// The contents and triggers the grown brushes give at p, as a leaf line
// reads; false when p lies too near a brush's surface to tell.
bool expected_leaf(const std::vector<HullBrush>& brushes, const Vec3& p, std::vector<long long>& leaf)
{
    long long contents = VOLUME_AIR;
    std::set<long long> numbers;
    for (const HullBrush& b : brushes) {
        bool near = true;
        for (size_t k = 0; k < 3; ++k) {
            near = near && b.bounds.lo[k] - PROBE_MARGIN <= p[k] && p[k] <= b.bounds.hi[k] + PROBE_MARGIN;
        }
        if (!near) {
            continue;
        }
        double out = -1e30;
        for (const Plane& pl : b.planes) {
            out = std::max(out, pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.dist);
        }
        // Within the margin of a brush's surface, float rounding in the file could put the point
        // on either side, so the probe is not judged.
        if (std::fabs(out) < PROBE_MARGIN) {
            return false;
        }
        if (out < 0.0) {
            if (b.zone) {
                numbers.insert(b.contents);
            } else {
                contents = std::max<long long>(contents, b.contents);
            }
        }
    }
    leaf = {contents, static_cast<long long>(numbers.size())};
    leaf.insert(leaf.end(), numbers.begin(), numbers.end());
    return true;
}

} // namespace

// Room-model check: movers must be open space. The centre of every leaf of each tree is looked up
// in that tree, and the result must match the contents and triggers computed from the solid and
// zone boxes built for the tree's hull.
bool check_volume_file(const RoomModel& model, const BspMap& map, const VolumeMap& volume, uint32_t map_id,
                       const std::string& text, std::string& error)
{
    ReadVolume v;
    if (!read_volume_text(text, map_id, volume.movers.size(), true, v, error)) {
        return false;
    }
    std::vector<VolumeBox> solids;
    std::vector<VolumeBox> zones;
    for (size_t t = 0; t < volume.trees.size(); ++t) {
        const VolumeTreeMap& tree = volume.trees[t];
        volume_boxes(model, map, tree.hull, solids, zones);
        for (size_t i = tree.first_leaf; i < tree.end_leaf; ++i) {
            const Box& b = volume.leaves[i].box;
            const std::array<double, 3> p = {(b.lo[0] + b.hi[0]) / 2, (b.lo[1] + b.hi[1]) / 2, (b.lo[2] + b.hi[2]) / 2};
            std::vector<long long> expected = {VOLUME_AIR, 0};
            std::set<long long> numbers;
            for (const VolumeBox& s : solids) {
                if (strictly_inside(s.box, p)) {
                    expected[0] = std::max<long long>(expected[0], s.contents);
                }
            }
            for (const VolumeBox& z : zones) {
                if (strictly_inside(z.box, p)) {
                    numbers.insert(z.contents);
                }
            }
            expected[1] = static_cast<long long>(numbers.size());
            expected.insert(expected.end(), numbers.begin(), numbers.end());
            const std::vector<long long>* const got = leaf_at(v, v.roots[t], p);
            if (got == nullptr || *got != expected) {
                error = "tree " + std::to_string(t) + " gives other contents or triggers at the centre of leaf " +
                        std::to_string(i);
                return false;
            }
        }
    }
    return true;
}

// Grows the level's brushes for every model and every tree's hull, checks the file against them,
// then frees them. `ok` is kept so the brushes are freed on either result.
bool check_volume_file(const LevelModel& level, const VolumeMap& volume, uint32_t map_id, const std::string& text,
                       std::string& error)
{
    std::vector<std::array<double, 3>> hulls;
    for (const VolumeTreeMap& t : volume.trees) {
        hulls.push_back(t.hull);
    }
    VolumeBrushes brushes = volume_brushes(level, 1 + volume.movers.size(), hulls);
    const bool ok = check_volume_file(volume, brushes, map_id, text, error);
    free_volume_brushes(brushes);
    return ok;
}

bool check_volume_file(const VolumeMap& volume, const VolumeBrushes& brushes, uint32_t map_id, const std::string& text,
                       std::string& error)
{
    ReadVolume v;
    if (!read_volume_text(text, map_id, volume.movers.size(), false, v, error)) {
        return false;
    }
    const size_t trees = volume.trees.size();
    const size_t models = 1 + volume.movers.size();
    // `grown` is indexed hull-major, grown[hull * models + model], and `middles` holds one list
    // per model.
    if (brushes.models != models || brushes.grown.size() != trees * models || brushes.middles.size() != models) {
        error = "the brushes are not those of the trees";
        return false;
    }
    // Every tree of every model, model by model, at once on the workers:
    // first their depths, then their probes; the first failure, in that
    // order, is told.
    WorkerPool pool;
    std::vector<int> depths(trees * models);
    // `deep` is the first tree deeper than VOLUME_DEPTH_MAX, or the tree count when none is.
    pool.run(depths.size(), [&](size_t i) { depths[i] = tree_depth(v, v.roots[i]); });
    const size_t deep = static_cast<size_t>(
        std::find_if(depths.begin(), depths.end(), [](int d) { return d > VOLUME_DEPTH_MAX; }) - depths.begin());
    // Tree i's probes, model by model: the brushes of model i / trees grown by hull i % trees.
    const auto brushes_of = [&](size_t i) -> const std::vector<HullBrush>& {
        // Tree i is model i / trees with hull i % trees. For example, with 2 trees and 3 models, i
        // = 3 is model 1, hull 1, so grown[1 * 3 + 1].
        return brushes.grown[i % trees * models + i / trees];
    };
    // Probes are made only for trees before the first deep one. A probe failure in those trees is
    // reported ahead of the depth failure.
    std::vector<std::vector<Vec3>> probes(deep);
    pool.run(deep, [&](size_t i) {
        const size_t model = i / trees;
        const VolumeTreeMap& tree = model == 0 ? volume.trees[i % trees] : volume.mover_trees[model - 1][i % trees];
        probes[i] = probe_points(brushes_of(i), brushes.middles[model], tree.region);
    });
    // Running totals locate a flat probe number. For example, with sizes 4096 and 4096 the totals
    // are 4096 and 8192, and number 5000 falls in tree 1 at offset 904.
    std::vector<size_t> ends; // of each tree's probes, counted over all trees
    for (const std::vector<Vec3>& p : probes) {
        ends.push_back((ends.empty() ? 0 : ends.back()) + p.size());
    }
    const size_t all = ends.empty() ? 0 : ends.back();
    // Tree i of probe `at`, and the probe.
    const auto tree_of = [&ends](size_t at) {
        return static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
    };
    const auto probe = [&](size_t i, size_t at) -> const Vec3& { return probes[i][at - (i == 0 ? 0 : ends[i - 1])]; };
    const size_t wrong = pool.find_first(all, [&](size_t at) {
        const size_t i = tree_of(at);
        std::vector<long long> expected;
        // A probe too near a surface is skipped and counts as matching.
        if (!expected_leaf(brushes_of(i), probe(i, at), expected)) {
            return false;
        }
        const std::vector<long long>* const got = leaf_at(v, v.roots[i], probe(i, at));
        return got == nullptr || *got != expected;
    });
    if (wrong < all) {
        const size_t i = tree_of(wrong);
        const Vec3& p = probe(i, wrong);
        error = "model " + std::to_string(i / trees) + " tree " + std::to_string(i % trees) +
                " gives other contents or triggers at " + number(p[0]) + " " + number(p[1]) + " " + number(p[2]);
        return false;
    }
    if (deep < depths.size()) {
        error = "model " + std::to_string(deep / trees) + " tree " + std::to_string(deep % trees) + " is deeper than " +
                std::to_string(VOLUME_DEPTH_MAX) + " nodes, which the engine refuses";
        return false;
    }
    return true;
}

bool check_map_files(const BspMap& map, const VisibleSets& pvs, uint32_t map_id, const std::string& rplanes,
                     const std::string& rtrees, const std::vector<uint8_t>& pvs_bin, std::string& error)
{
    // A BspMap is checked by converting it to a LevelBsp first.
    return check_map_files(as_level_bsp(map), pvs, map_id, rplanes, rtrees, pvs_bin, error);
}

bool check_map_files(const LevelBsp& map, const VisibleSets& pvs, uint32_t map_id, const std::string& rplanes,
                     const std::string& rtrees, const std::vector<uint8_t>& pvs_bin, std::string& error)
{
    if (!check_rplanes(map, rplanes, map_id, error)) {
        error = "rplanes.txt: " + error;
        return false;
    }
    if (!check_rtrees(map, rtrees, map_id, error)) {
        error = "rtrees.txt: " + error;
        return false;
    }
    // The pvs check writes its own "pvs.bin:" prefix, so none is added here.
    return check_pvs(pvs, pvs_bin, map_id, error);
}

} // namespace mapgen
