// Visibility on levels shaped as makers build them (an open arena, a long
// corridor of many turns, hills under an open sky, walls turned off the
// axes in an open hall, skewed slabs of a community level; and for the
// lines, the generator's arena and hills): the workers' flow,
// with its cached separating planes, its chains kept within them, its
// narrowing by finished portals, the steps it leaves out as held by steps
// followed before, and its flows cut into parts after a number of steps
// (a few, so that many steps start a part), gives the very sets of a plain
// one-portal-at-a-time flow with no limit, and the same sets on one worker
// or several; and no straight line joins two cells the sets hide from each
// other, whether through the portals or through a crack they leave.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/read/level_from_brush_map.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/brush_map_text.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/vis/separators.h"
#include "tools/mapgen/vis/sight_lines.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

using mapgen::CellSet;
using mapgen::LevelBsp;
using mapgen::LevelModel;
using mapgen::Plane;
using mapgen::Points;
using mapgen::Vec3;
using mapgen_test::add_room;
using mapgen_test::add_start;
using mapgen_test::box_brush;
using mapgen_test::brush_of;
using mapgen_test::empty_level;

// A deathmatch arena: one wide hall, pillars, a raised walk along a wall
// with a ramp up to it, and a bridge across the middle.
LevelModel arena()
{
    LevelModel level = empty_level();
    add_room(level, {0, 0, 0}, {1024, 1024, 384});
    int line = 100;
    for (const double x : {256.0, 512.0, 768.0}) {
        for (const double y : {256.0, 768.0}) {
            level.brushes.push_back(box_brush({x - 24, y - 24, 0}, {x + 24, y + 24, 384}, line++));
        }
    }
    level.brushes.push_back(box_brush({0, 896, 0}, {1024, 1024, 128}, line++)); // the walk
    // The ramp up to the walk: z <= (y - 640) / 2 over y 640..896.
    level.brushes.push_back(
        brush_of({{{0, 0, -1}, 0}, {{0, 1, 0}, 896}, {{1, 0, 0}, 160}, {{-1, 0, 0}, -64}, {{0, -1, 2}, -640}}, line++));
    level.brushes.push_back(box_brush({480, 128, 160}, {544, 896, 176}, line++)); // the bridge
    add_start(level, {128, 128, 32});
    return level;
}

// A corridor that turns sixteen times: walls across a long room, each open at
// alternate ends, so the way zigzags from one end to the other.
LevelModel corridor()
{
    LevelModel level = empty_level();
    add_room(level, {0, 0, 0}, {2176, 512, 128});
    int line = 100;
    for (int k = 1; k <= 16; ++k) {
        const double x = 128.0 * k;
        const bool open_high = (k % 2) == 1;
        const double lo = open_high ? 0 : 96;
        const double hi = open_high ? 416 : 512;
        level.brushes.push_back(box_brush({x - 8, lo, 0}, {x + 8, hi, 128}, line++));
    }
    add_start(level, {64, 64, 32});
    return level;
}

// Terrain under a high sky: tiles whose tops slope with the hills, and a
// few rocks between the tops.
LevelModel hills()
{
    LevelModel level = empty_level();
    add_room(level, {0, 0, 0}, {1024, 1024, 768});
    const auto height = [](double x, double y) {
        return 96.0 + 64.0 * std::sin(x / 170.0) * std::cos(y / 210.0) + 32.0 * std::sin((x + y) / 300.0);
    };
    int line = 100;
    constexpr double TILE = 128;
    for (double x = 0; x < 1024; x += TILE) {
        for (double y = 0; y < 1024; y += TILE) {
            // The top through the heights at three corners.
            const double h0 = height(x, y);
            const double sx = (height(x + TILE, y) - h0) / TILE;
            const double sy = (height(x, y + TILE) - h0) / TILE;
            // z <= h0 + sx (px - x) + sy (py - y)  <=>  -sx px - sy py + z <= h0 - sx x - sy y
            level.brushes.push_back(brush_of({{{-sx, -sy, 1}, h0 - sx * x - sy * y},
                                              {{0, 0, -1}, 0},
                                              {{1, 0, 0}, x + TILE},
                                              {{-1, 0, 0}, -x},
                                              {{0, 1, 0}, y + TILE},
                                              {{0, -1, 0}, -y}},
                                             line++));
        }
    }
    for (const Vec3& rock : {Vec3{300, 300, 0}, Vec3{700, 500, 0}, Vec3{450, 800, 0}}) {
        level.brushes.push_back(box_brush(rock, {rock[0] + 48, rock[1] + 64, 260}, line++));
    }
    add_start(level, {64, 64, 300});
    return level;
}

// Walls turned 14 degrees off the axes standing apart in one open hall, as
// the open deathmatch levels put them: every portal of the hall sees much
// of it, through openings whose edges lie on no axis.
LevelModel turned_walls()
{
    LevelModel level = empty_level();
    add_room(level, {0, 0, 0}, {1280, 1280, 320});
    const double turn = 14.0 * 3.14159265358979 / 180.0;
    const Vec3 along{std::cos(turn), std::sin(turn), 0};
    const Vec3 across{-std::sin(turn), std::cos(turn), 0};
    int line = 100;
    for (const double x : {320.0, 640.0, 960.0}) {
        for (const double y : {320.0, 640.0, 960.0}) {
            // A slab 224 long, 16 thick, 192 high, centred on (x, y).
            const double a = along[0] * x + along[1] * y;
            const double c = across[0] * x + across[1] * y;
            const double height = (static_cast<int>(x + y) / 320) % 2 == 0 ? 192.0 : 320.0;
            level.brushes.push_back(brush_of({{along, a + 112},
                                              {{-along[0], -along[1], 0}, -(a - 112)},
                                              {across, c + 8},
                                              {{-across[0], -across[1], 0}, -(c - 8)},
                                              {{0, 0, 1}, height},
                                              {{0, 0, -1}, 0}},
                                             line++));
        }
    }
    add_start(level, {64, 64, 32});
    return level;
}

// Seven slabs of a sloped flight of a community level (lq_e3m4's,
// LibreQuake, BSD licence), as its editor saved them: skewed and turned
// faces through whole points, which leave cells only a few hundredths thick
// between planes that meet at a slant. Lines cross such a cell from one
// opening to the next; its openings lie within a tenth of each other's
// planes, and a slanted plane crosses others there at a shallow angle.
const char* const SKEWED_SLABS =
    "{\n"
    "( 64 1296 1072 ) ( 64 1297 1072 ) ( 64 1296 1073 ) stone 0 0 0 1 1\n"
    "( 64 1152 1072 ) ( 64 1152 1073 ) ( 65 1152 1072 ) stone 0 0 0 1 1\n"
    "( 80 1328 1072 ) ( 81 1328 1072 ) ( 80 1329 1072 ) stone 0 0 0 1 1\n"
    "( 80 1328 1184 ) ( 80 1329 1184 ) ( 81 1328 1184 ) stone 0 0 0 1 1\n"
    "( 80 1184 1088 ) ( 81 1184 1088 ) ( 80 1184 1089 ) stone 0 0 0 1 1\n"
    "( 192 1328 1088 ) ( 192 1328 1089 ) ( 192 1329 1088 ) stone 0 0 0 1 1\n"
    "}\n"
    "{\n"
    "( 64 1184 1184 ) ( 64 1185 1184 ) ( 64 1184 1185 ) stone 0 0 0 1 1\n"
    "( 96 1184 1184 ) ( 96 1184 1185 ) ( 97 1184 1184 ) stone 0 0 0 1 1\n"
    "( 96 1184 1184 ) ( 97 1184 1184 ) ( 96 1185 1184 ) stone 0 0 0 1 1\n"
    "( 192 1248 1216 ) ( 192 1249 1216 ) ( 193 1248 1216 ) stone 0 0 0 1 1\n"
    "( 192 1328 1200 ) ( 193 1328 1200 ) ( 192 1328 1201 ) stone 0 0 0 1 1\n"
    "( 192 1248 1200 ) ( 192 1248 1201 ) ( 192 1249 1200 ) stone 0 0 0 1 1\n"
    "}\n"
    "{\n"
    "( 192 1216 1088 ) ( 192 1217 1088 ) ( 192 1216 1089 ) stone 0 0 0 1 1\n"
    "( 80 1184 1072 ) ( 79 1184 1072 ) ( 80 1184 1073 ) stone 0 0 0 1 1\n"
    "( 48 1216 1072 ) ( 48 1217 1072 ) ( 47 1216 1072 ) stone 0 0 0 1 1\n"
    "( 48 1216 1184 ) ( 47 1216 1184 ) ( 48 1217 1184 ) stone 0 0 0 1 1\n"
    "( 48 1328 1088 ) ( 48 1328 1089 ) ( 47 1328 1088 ) stone 0 0 0 1 1\n"
    "( 224 1200 1072 ) ( 224 1200 1073 ) ( 224 1201 1072 ) stone 0 0 0 1 1\n"
    "}\n"
    "{\n"
    "( -2 1368 949 ) ( 13 1443 949 ) ( 80 1696 1632 ) stone 0 0 0 1 1\n"
    "( 80 1696 1632 ) ( 13 1443 949 ) ( 80 1696 1536 ) stone 0 0 0 1 1\n"
    "( 176 1696 1632 ) ( 258 1368 949 ) ( -2 1368 949 ) stone 0 0 0 1 1\n"
    "( 243 1443 949 ) ( 13 1443 949 ) ( -2 1368 949 ) stone 0 0 0 1 1\n"
    "( 80 1696 1536 ) ( 13 1443 949 ) ( 243 1443 949 ) stone 0 0 0 1 1\n"
    "( 80 1696 1632 ) ( 80 1696 1536 ) ( 176 1696 1536 ) stone 0 0 0 1 1\n"
    "( 176 1696 1536 ) ( 243 1443 949 ) ( 176 1696 1632 ) stone 0 0 0 1 1\n"
    "( 243 1443 949 ) ( 258 1368 949 ) ( 176 1696 1632 ) stone 0 0 0 1 1\n"
    "}\n"
    "{\n"
    "( 192 1376 832 ) ( 192 1376 949 ) ( 192 1024 949 ) stone 0 0 0 1 1\n"
    "( 192 1024 1008 ) ( 320 1024 976 ) ( 192 1024 976 ) stone 0 0 0 1 1\n"
    "( 259 1376 800 ) ( 192 1376 800 ) ( 192 968 800 ) stone 0 0 0 1 1\n"
    "( 256 1376 949 ) ( 327 1024 949 ) ( 192 1024 949 ) stone 0 0 0 1 1\n"
    "( 259 1376 832 ) ( 256 1376 949 ) ( 192 1376 949 ) stone 0 0 0 1 1\n"
    "( 272 1248 944 ) ( 272 1248 945 ) ( 272 1249 944 ) stone 0 0 0 1 1\n"
    "}\n"
    "{\n"
    "( 272 1744 1536 ) ( 320 1840 1536 ) ( 320 1840 1632 ) stone 0 0 0 1 1\n"
    "( 496 1520 832 ) ( 320 1840 1536 ) ( 272 1744 1536 ) stone 0 0 0 1 1\n"
    "( 624 1760 832 ) ( 320 1840 1536 ) ( 496 1520 832 ) stone 0 0 0 1 1\n"
    "( 272 1744 1536 ) ( 272 1744 1632 ) ( 560 1456 832 ) stone 0 0 0 1 1\n"
    "( 704 1744 832 ) ( 624 1760 832 ) ( 496 1520 832 ) stone 0 0 0 1 1\n"
    "( 704 1744 832 ) ( 320 1840 1536 ) ( 624 1760 832 ) stone 0 0 0 1 1\n"
    "( 320 1840 1632 ) ( 320 1840 1536 ) ( 704 1744 832 ) stone 0 0 0 1 1\n"
    "( 560 1456 832 ) ( 272 1744 1632 ) ( 320 1840 1632 ) stone 0 0 0 1 1\n"
    "}\n"
    "{\n"
    "( 256 1392 832 ) ( 176 1696 1536 ) ( 272 1312 832 ) stone 0 0 0 1 1\n"
    "( 176 1696 1536 ) ( 176 1696 1632 ) ( 272 1312 832 ) stone 0 0 0 1 1\n"
    "( 272 1744 1632 ) ( 176 1696 1632 ) ( 176 1696 1536 ) stone 0 0 0 1 1\n"
    "( 496 1520 832 ) ( 176 1696 1536 ) ( 256 1392 832 ) stone 0 0 0 1 1\n"
    "( 272 1744 1536 ) ( 176 1696 1536 ) ( 496 1520 832 ) stone 0 0 0 1 1\n"
    "( 272 1312 832 ) ( 560 1456 832 ) ( 496 1520 832 ) stone 0 0 0 1 1\n"
    "( 272 1312 832 ) ( 176 1696 1632 ) ( 272 1744 1632 ) stone 0 0 0 1 1\n"
    "( 272 1744 1632 ) ( 272 1744 1536 ) ( 496 1520 832 ) stone 0 0 0 1 1\n"
    "}\n";

LevelModel skewed_slabs()
{
    const std::string text = maptext::world(maptext::hollow_room({-368, 704, 352}, {768, 2096, 1696}, "stone") +
                                             SKEWED_SLABS) +
                             maptext::start(-360, 712, 360);
    mapgen::BrushMap map;
    LevelModel level;
    std::string error;
    EXPECT_TRUE(mapgen::read_brush_map(text, map, error) && mapgen::level_from_brush_map(map, level, error)) << error;
    return level;
}

// The generator's own small levels, as a level editor saves them: an open
// arena and a hillside, read back from their text.
LevelModel generated(levelgen::Layout layout, int brushes, uint32_t seed)
{
    levelgen::LevelOptions options;
    options.layout = layout;
    options.brushes = brushes;
    options.seed = seed;
    mapgen::BrushMap map;
    LevelModel level;
    std::string error;
    EXPECT_TRUE(mapgen::read_brush_map(levelgen::generate_level(options).text, map, error) &&
                mapgen::level_from_brush_map(map, level, error))
        << error;
    return level;
}

LevelModel generated_arena() { return generated(levelgen::Layout::ARENA, 100, 1); }
LevelModel generated_hills() { return generated(levelgen::Layout::TERRAIN, 120, 3); }

LevelBsp clusters_of(const LevelModel& level)
{
    LevelBsp bsp;
    std::string error;
    EXPECT_TRUE(mapgen::structural_cells(level, bsp, error)) << error;
    return bsp;
}

// The flow written plainly: every portal in turn, one after another, each
// chain followed to its end with no step limit, the separating planes found
// afresh for every portal clipped. Portals i and i ^ 1 are the two ways
// through one opening.
class PlainFlow {
public:
    explicit PlainFlow(const LevelBsp& bsp) : bsp_(bsp), leaving_(bsp.cells.size())
    {
        for (size_t i = 0; i < bsp.portals.size(); ++i) {
            const mapgen::LevelPortal& p = bsp.portals[i];
            const Plane plane = bsp.planes.plane(p.plane);
            add(p.winding.points, plane, p.cells[1], p.cells[0]);
            add(p.winding.points, mapgen::flipped(plane), p.cells[0], p.cells[1]);
        }
    }

    std::vector<CellSet> sets()
    {
        const size_t n = portals_.size();
        might_.assign(n, std::vector<bool>(n, false));
        sees_.assign(n, std::vector<bool>(n, false));
        std::vector<size_t> count(n, 0);
        for (size_t p = 0; p < n; ++p) {
            flood(p);
            count[p] = static_cast<size_t>(std::count(might_[p].begin(), might_[p].end(), true));
        }
        // Round by round; in a round the order does not matter, as no flow
        // reads the sets of its own round.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        round_ = mapgen::flow_rounds(count);
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return round_[a] < round_[b]; });
        for (const size_t p : order) {
            base_ = p;
            // What the way back of an earlier round's portal does not see
            // from this one's way back, this one does not see either.
            std::vector<bool> might = might_[p];
            for (size_t q = 0; q < n; ++q) {
                if (might[q] && round_[q ^ 1] < round_[p] && !sees_[q ^ 1][p ^ 1]) {
                    might[q] = false;
                }
            }
            seen_cells_.assign(bsp_.cells.size(), false);
            walk(portals_[p].to, portals_[p].winding, nullptr, portals_[p].plane, might);
            // What later flows narrow to: every portal the flood reached
            // into a cell this one sees.
            for (size_t q = 0; q < n; ++q) {
                sees_[p][q] = might_[p][q] && seen_cells_[static_cast<size_t>(portals_[q].to)];
            }
        }
        std::vector<CellSet> out(bsp_.cells.size(), CellSet((bsp_.cells.size() + 7) / 8, 0));
        for (size_t c = 0; c < bsp_.cells.size(); ++c) {
            if (bsp_.cells[c].solid) {
                continue;
            }
            mark(out[c], c);
            for (const size_t p : leaving_[c]) {
                mark(out[c], static_cast<size_t>(portals_[p].to));
                for (size_t q = 0; q < n; ++q) {
                    if (sees_[p][q]) {
                        mark(out[c], static_cast<size_t>(portals_[q].to));
                    }
                }
            }
        }
        return out;
    }

private:
    struct Directed {
        Points winding;
        Plane plane;
        int to;
    };

    static void mark(CellSet& set, size_t cell) { set[cell >> 3] |= static_cast<uint8_t>(1u << (cell & 7)); }

    void add(const Points& w, const Plane& plane, int from, int to)
    {
        leaving_[static_cast<size_t>(from)].push_back(portals_.size());
        portals_.push_back({w, plane, to});
    }

    bool ahead(size_t a, size_t b) const
    {
        const Directed& p = portals_[a];
        const Directed& q = portals_[b];
        bool front = false;
        bool behind = false;
        for (const Vec3& x : q.winding) {
            front = front || mapgen::plane_distance(p.plane, x) > mapgen::AHEAD_EPSILON;
        }
        for (const Vec3& x : p.winding) {
            behind = behind || mapgen::plane_distance(q.plane, x) < -mapgen::AHEAD_EPSILON;
        }
        return front && behind;
    }

    void flood(size_t p)
    {
        std::vector<bool> visited(bsp_.cells.size(), false);
        std::vector<int> cells{portals_[p].to};
        visited[static_cast<size_t>(portals_[p].to)] = true;
        while (!cells.empty()) {
            const int c = cells.back();
            cells.pop_back();
            for (const size_t q : leaving_[static_cast<size_t>(c)]) {
                if (!might_[p][q] && ahead(p, q)) {
                    might_[p][q] = true;
                    if (!visited[static_cast<size_t>(portals_[q].to)]) {
                        visited[static_cast<size_t>(portals_[q].to)] = true;
                        cells.push_back(portals_[q].to);
                    }
                }
            }
        }
    }

    void walk(int cell, const Points& source, const Points* pass, const Plane& last, const std::vector<bool>& might)
    {
        const Plane& base_plane = portals_[base_].plane;
        for (const size_t q : leaving_[static_cast<size_t>(cell)]) {
            if (!might[q]) {
                continue;
            }
            const Directed& next = portals_[q];
            const bool finished = round_[q] < round_[base_];
            std::vector<bool> beyond(might.size());
            bool more = false;
            for (size_t i = 0; i < might.size(); ++i) {
                beyond[i] = might[i] && (finished ? sees_[q][i] : might_[q][i]);
                more = more || (beyond[i] && !seen_cells_[static_cast<size_t>(portals_[i].to)]);
            }
            if (!more && seen_cells_[static_cast<size_t>(next.to)]) {
                continue; // all it could lead to is seen already
            }
            const Plane back = mapgen::flipped(next.plane);
            const Points clipped_source = mapgen::clip_ahead(source, back.normal, back.dist);
            Points target = mapgen::clip_ahead(next.winding, base_plane.normal, base_plane.dist);
            if (pass != nullptr && !target.empty()) {
                target = mapgen::clip_ahead(target, last.normal, last.dist);
                if (!target.empty()) {
                    target = mapgen::clip_to_separators(clipped_source, *pass, target);
                }
            }
            if (clipped_source.empty() || target.empty()) {
                continue;
            }
            seen_cells_[static_cast<size_t>(next.to)] = true;
            walk(next.to, clipped_source, &target, next.plane, beyond);
        }
    }

    const LevelBsp& bsp_;
    std::vector<Directed> portals_;
    std::vector<std::vector<size_t>> leaving_;
    std::vector<std::vector<bool>> might_;
    std::vector<std::vector<bool>> sees_;
    std::vector<int> round_;
    std::vector<bool> seen_cells_; // by the flow under way
    size_t base_ = 0;
};

std::vector<CellSet> as_sets(const mapgen::VisibleSets& sets)
{
    std::vector<CellSet> out;
    for (size_t c = 0; c < sets.size(); ++c) {
        out.emplace_back(sets[c].begin(), sets[c].end());
    }
    return out;
}

size_t visible_pairs(const std::vector<CellSet>& sets)
{
    size_t n = 0;
    for (const CellSet& s : sets) {
        for (const uint8_t b : s) {
            n += static_cast<size_t>(__builtin_popcount(b));
        }
    }
    return n;
}

struct Shape {
    const char* name;
    LevelModel (*make)();
};

const Shape SHAPES[] = {{"arena", arena},
                        {"corridor", corridor},
                        {"hills", hills},
                        {"turned walls", turned_walls},
                        {"skewed slabs", skewed_slabs}};
// Larger: the plain flow would take minutes over them.
const Shape GENERATED[] = {{"generated arena", generated_arena}, {"generated hills", generated_hills}};

} // namespace

TEST(PortalVis, FlowOnWorkersGivesThePlainUnlimitedFlowsSetsOnEveryShape)
{
    for (const Shape& shape : SHAPES) {
        const LevelBsp bsp = clusters_of(shape.make());
        ASSERT_GT(bsp.portals.size(), 15u) << shape.name;
        const std::vector<CellSet> plain = PlainFlow(bsp).sets();
        // The last run cuts flows into parts of a few steps: most steps start a
        // part, and the parts run in any order.
        const std::pair<unsigned, size_t> runs[] = {
            {1u, mapgen::FLOW_PART_STEPS}, {3u, mapgen::FLOW_PART_STEPS}, {3u, size_t{16}}};
        for (const auto& [threads, part_steps] : runs) {
            mapgen::set_worker_threads(threads);
            size_t coarse = 1;
            const std::vector<CellSet> sets =
                as_sets(mapgen::compute_pvs(bsp, &coarse, mapgen::FLOW_STEPS_MAX, part_steps));
            EXPECT_EQ(coarse, 0u) << shape.name;
            EXPECT_EQ(sets, plain) << shape.name << " on " << threads << " workers, parts of " << part_steps
                                   << " steps";
        }
        mapgen::set_worker_threads(0);
        // The flow narrows: an open cell does not see every open cell.
        size_t open = 0;
        for (const mapgen::LevelCell& c : bsp.cells) {
            open += c.solid ? 0 : 1;
        }
        EXPECT_LT(visible_pairs(plain), open * open) << shape.name;
    }
}

// Lines traced through the tree between cells the sets call hidden from
// each other: none may get through, whatever the flow's shortcuts, nor
// pass from one cell into another where the portals leave no opening.
TEST(PortalVis, NoStraightLineJoinsCellsTheSetsHideFromEachOther)
{
    std::vector<Shape> shapes(std::begin(SHAPES), std::end(SHAPES));
    shapes.insert(shapes.end(), std::begin(GENERATED), std::end(GENERATED));
    for (const Shape& shape : shapes) {
        const LevelBsp bsp = clusters_of(shape.make());
        const mapgen::SightCheck check = mapgen::check_sight_lines(bsp, mapgen::compute_pvs(bsp), 32);
        EXPECT_GT(check.lines_hidden, 0u) << shape.name;
        EXPECT_EQ(check.through_hidden, 0u) << shape.name;
        EXPECT_EQ(check.through_cracks, 0u) << shape.name;
        for (const auto& [a, b] : check.faults) {
            ADD_FAILURE() << shape.name << ": cells " << a << " and " << b << " are hidden, a line joins them";
        }
        EXPECT_LE(check.share_by_lines, check.share_in_sets) << shape.name;
    }
}

TEST(PortalVis, TheCorridorsEndsDoNotSeeEachOther)
{
    const LevelBsp bsp = clusters_of(corridor());
    const mapgen::VisibleSets sets = mapgen::compute_pvs(bsp);
    const int first = bsp.cell_at({64, 64, 64});
    const int last = bsp.cell_at({2100, 64, 64});
    const int next_leg = bsp.cell_at({192, 450, 64});
    ASSERT_FALSE(bsp.cells[static_cast<size_t>(first)].solid);
    ASSERT_FALSE(bsp.cells[static_cast<size_t>(last)].solid);
    EXPECT_FALSE(mapgen::cell_in(sets[static_cast<size_t>(first)], last));
    EXPECT_FALSE(mapgen::cell_in(sets[static_cast<size_t>(last)], first));
    EXPECT_TRUE(mapgen::cell_in(sets[static_cast<size_t>(first)], next_leg));
}

TEST(WorkerPool, EveryItemRunsOnceOnAnyNumberOfWorkersJobAfterJob)
{
    for (const unsigned threads : {1u, 2u, 5u}) {
        mapgen::WorkerPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        for (const size_t count : {size_t{0}, size_t{1}, size_t{1000}}) {
            std::vector<std::atomic<int>> runs(count);
            pool.run(count, [&runs](size_t i) { runs[i].fetch_add(1); });
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(runs[i].load(), 1) << "item " << i << " of " << count << " on " << threads;
            }
        }
    }
}

TEST(LevelCompiler, OneWorkerAndSeveralWriteTheSameFiles)
{
    const LevelModel level = arena();
    mapgen::MapFiles one;
    mapgen::MapFiles several;
    mapgen::CompileReport report;
    std::string error;
    mapgen::set_worker_threads(1);
    ASSERT_TRUE(mapgen::compile_level(level, one, report, error)) << error;
    mapgen::set_worker_threads(4);
    ASSERT_TRUE(mapgen::compile_level(level, several, report, error)) << error;
    mapgen::set_worker_threads(0);
    ASSERT_EQ(one.files.size(), several.files.size());
    for (size_t f = 0; f < one.files.size(); ++f) {
        EXPECT_EQ(one.files[f].name, several.files[f].name);
        EXPECT_TRUE(one.files[f].bytes == several.files[f].bytes) << one.files[f].name;
    }
}
