/*
 * Generates a random level as map text, plus texture pictures and facts about where things stand.
 * run writes the worldspawn and layer keys. It then builds either a snaking chain of rooms joined
 * by corridors, or a start room, one corridor and a large open area split into bays. finish adds a
 * door and trigger in the last corridor, closes the loop of path nodes and assembles the entities.
 * All randomness comes from one generator seeded from options.seed, so the order of pick calls
 * fixes the level for a seed.
 */
#include "tools/levelgen/level_generator.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>

namespace levelgen {

namespace {

constexpr double PITCH = 1024.0;  // between room centres on the grid
constexpr double T = 16.0;        // walls, floors and ceilings
constexpr double DOOR_HALF = 64.0;
constexpr double DOOR_HIGH = 128.0;
constexpr double STEP = 16.0;
constexpr double PLATFORM = 64.0;

// This order must match TEXTURES: a face's texture number is its index into the name list that
// finish builds from TEXTURES, and TEX_COUNT sizes that array.
enum Tex {
    T_WALL, T_FLOOR, T_WOOD, T_BRICK, T_METAL, T_TRIM, T_GRASS, T_DIRT, T_CHECKER, T_SKY, T_WATER, T_DOOR,
    T_TRIGGER, T_CLIP, TEX_COUNT
};

struct TextureSpec {
    const char* name;
    int width;
    int height;
    Pattern pattern;
};

// Sizes of powers of two and not, square and not, as mappers' pictures come.
constexpr TextureSpec TEXTURES[TEX_COUNT] = {
    {"stone/wall_mossy_02", 128, 128, Pattern::BRICK}, {"stone/floor_slab", 256, 256, Pattern::TILES},
    {"wood/plank_dark", 64, 128, Pattern::PLANKS},     {"brick/red_worn_01", 96, 80, Pattern::BRICK},
    {"metal/grate_rust", 200, 120, Pattern::TILES},    {"trim/gold_band", 32, 32, Pattern::NOISE},
    {"ground/grass_03", 128, 128, Pattern::NOISE},     {"ground/dirt_path", 48, 48, Pattern::NOISE},
    {"test/checker_64", 64, 64, Pattern::CHECKER},     {"sky/sky_day", 128, 128, Pattern::SKY},
    {"liquids/*water", 64, 64, Pattern::WATER},        {"door/metal_door", 64, 128, Pattern::PLANKS},
    {"tools/trigger", 0, 0, Pattern::NOISE},           {"tools/clip", 0, 0, Pattern::NOISE},
};

// This order indexes the opposite table in add_room.
enum Side { WEST, EAST, SOUTH, NORTH };

// Holds the centre, the half sizes along x and y, and the inner height. x0 to y1 are the walls'
// inner faces, and shell and corridor put the walls T outside them.
struct Room {
    double cx, cy, hw, hd, height;
    double x0() const { return cx - hw; }
    double x1() const { return cx + hw; }
    double y0() const { return cy - hd; }
    double y1() const { return cy + hd; }
};

// Builds one level. run may be called only once, since finish moves the entities out of world_,
// the layers, others_ and points_.
class Generator {
public:
    // `more_bays`: bays added to the open area's side beyond the estimate.
    Generator(const LevelOptions& o, int more_bays) : options_(o), rng_(o.seed), more_bays_(more_bays) {}

    GeneratedLevel run()
    {
        world_.keys = {{"classname", "worldspawn"}};
        if (options_.form == TextureForm::VALVE) {
            world_.keys.push_back({"mapversion", "220"});
        }
        world_.keys.push_back({"_tb_def", "builtin:Ostrel.fgd"});
        world_.keys.push_back({"_tb_textures", "textures/stone;textures/wood;textures/brick;textures/metal;textures/trim;"
                                               "textures/ground;textures/test;textures/sky;textures/liquids;textures/door;"
                                               "textures/tools"});
        world_.keys.push_back({"wad", "C:\\Users\\mapper\\games\\id1\\gfx.wad"});
        world_.keys.push_back({"message", "Generated level " + std::to_string(options_.seed)});
        world_.keys.push_back({"sky", "dome"});
        if (options_.daylight) {
            for (const auto& kv : std::initializer_list<std::pair<const char*, const char*>>{
                     {"_sunlight", "250"}, {"_sun_mangle", "35 -50 0"}, {"_sunlight_color", "255 240 220"},
                     {"_sunlight2", "120"}, {"_sunlight2_color", "0.8 0.85 1"}, {"_dirt", "1"}, {"_bounce", "1"}}) {
                world_.keys.push_back({kv.first, kv.second});
            }
        }
        // The layers' ids 1 and 2 are what group and detail name in their _tb_layer keys.
        layer_.keys = {{"classname", "func_group"}, {"_tb_type", "_tb_layer"}, {"_tb_name", "Rooms"},
                       {"_tb_id", "1"}, {"_tb_layer_sort_index", "0"}};
        details_layer_.keys = {{"classname", "func_group"}, {"_tb_type", "_tb_layer"}, {"_tb_name", "Details"},
                               {"_tb_id", "2"}, {"_tb_layer_sort_index", "1"}};

        // The open layouts return here because open_level calls finish itself.
        if (options_.layout != Layout::ROOMS) {
            open_level();
            return out_;
        }
        // Allows one room per 34 brushes asked for, plus one. For 500 brushes that is 500 / 34 + 1
        // = 15 rooms, so ceil(sqrt(15)) = 4 columns.
        const int estimate = std::max(2, options_.brushes / 34 + 1);
        columns_ = std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(estimate)))));
        // add_room builds only the previous room's shell, and finish adds the last shell plus the
        // door and trigger. So count() lags behind, and the finished level ends above the request.
        while (rooms_.size() < 2 || count() < options_.brushes) {
            add_room();
        }
        finish();
        return out_;
    }

private:
    // n must be above zero. Every call advances the shared generator, so adding or reordering
    // calls changes everything drawn after it for the same seed.
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    template <typename V, size_t N>
    V pick_of(const V (&values)[N])
    {
        return values[pick(N)];
    }

    // An alignment as mappers leave them: mostly plain, some shifted by
    // fractions, turned or scaled.
    Alignment any_alignment()
    {
        // Repeated entries weight the picks toward plain values: three of eight offsets, five of
        // eleven rotations and four of nine scales.
        static const double offsets[] = {0, 0, 0, 16, 8.5, -12.25, 3.75, 100.125};
        static const double rotations[] = {0, 0, 0, 0, 0, 90, 180, 270, 15, -22.5, 45};
        static const double scales[] = {1, 1, 1, 1, 0.5, 0.75, 1.25, 2, 0.25};
        const double s = pick_of(scales);
        // The second scale equals the first, except one time in four (pick(4) == 0) when it is
        // drawn on its own.
        return {pick_of(offsets), pick_of(offsets), pick_of(rotations), s, pick(4) == 0 ? pick_of(scales) : s};
    }

    MapBrush dressed(Brush b, int side_tex, int top_tex, int bottom_tex)
    {
        // All faces of a brush share one alignment. Each face's texture is chosen by its FaceSide,
        // so the top and bottom can differ from the sides.
        MapBrush m{std::move(b), {}};
        const Alignment a = any_alignment();
        for (BrushFace& f : m.brush.faces) {
            f.texture = f.side == FaceSide::TOP ? top_tex : (f.side == FaceSide::BOTTOM ? bottom_tex : side_tex);
            m.alignments.push_back(a);
        }
        return m;
    }
    MapBrush dressed(Brush b, int tex) { return dressed(std::move(b), tex, tex, tex); }

    // Counts brushes in the worldspawn, the rooms layer and every group and entity so far. Point
    // entities carry none.
    int count() const
    {
        size_t n = world_.brushes.size() + layer_.brushes.size();
        for (const MapEntity& e : others_) {
            n += e.brushes.size();
        }
        return static_cast<int>(n);
    }

    // The group goes in layer 1, and ids start at 10 so they never meet the layers' ids 1 and 2.
    // The returned reference stays valid as more entities are appended, because others_ is a
    // deque.
    MapEntity& group(const std::string& name)
    {
        MapEntity g;
        g.keys = {{"classname", "func_group"}, {"_tb_type", "_tb_group"}, {"_tb_name", name},
                  {"_tb_id", std::to_string(next_id_++)}, {"_tb_layer", "1"}};
        others_.push_back(std::move(g));
        return others_.back();
    }
    MapEntity& detail()
    {
        MapEntity d;
        d.keys = {{"classname", "func_detail"}, {"_tb_layer", "2"}};
        others_.push_back(std::move(d));
        return others_.back();
    }
    void point(std::vector<std::pair<std::string, std::string>> keys, const Point& origin)
    {
        keys.push_back({"origin", map_number(origin[0]) + " " + map_number(origin[1]) + " " + map_number(origin[2])});
        points_.push_back({std::move(keys), {}});
    }

    // A wall from a to b along `run` (0 x, 1 y), t0 to t1 across, 0 to
    // height up, less a hole [o0, o1] x [z0, z1] when o1 > o0.
    void wall(MapEntity& e, int run, double a, double b, double t0, double t1, double height, double o0, double o1,
              double z0, double z1, int tex)
    {
        // Empty pieces are dropped. For example, a doorway with z0 = 0 yields no piece below it.
        const auto piece = [&](double r0, double r1, double h0, double h1) {
            if (r1 <= r0 || h1 <= h0) {
                return;
            }
            const Point lo = run == 0 ? Point{r0, t0, h0} : Point{t0, r0, h0};
            const Point hi = run == 0 ? Point{r1, t1, h1} : Point{t1, r1, h1};
            e.brushes.push_back(dressed(box(lo, hi), tex));
        };
        if (o1 <= o0) {
            piece(a, b, 0, height);
            return;
        }
        // Builds the parts left of, right of, below and above the hole. Take a wall from -272 to
        // 272 with a door hole at -64..64 up to 128, in a room 256 high: it yields three boxes,
        // [-272,-64] and [64,272] at full height and [-64,64] from 128 to 256.
        piece(a, o0, 0, height);
        piece(o1, b, 0, height);
        piece(o0, o1, 0, z0);
        piece(o0, o1, z1, height);
    }

    void add_room()
    {
        const int i = static_cast<int>(rooms_.size());
        const int row = i / columns_;
        // Rooms snake across the grid: left to right on even rows, back on odd rows. So each room
        // is a grid neighbour of the one before. With three columns, rooms 0 to 2 take columns 0,
        // 1, 2 and rooms 3 and 4 take columns 2 and 1 of row 1.
        const int col = row % 2 == 0 ? i % columns_ : columns_ - 1 - i % columns_;
        static const double halves[] = {224, 256, 288, 320};
        static const double heights[] = {224, 256, 288};
        // The start room stays 512 square and 256 high, the size start_room's ramp and stairs are
        // laid out for. Other rooms draw half sizes up to 320, so at PITCH 1024 a corridor is at
        // least 1024 - 640 - 32 = 352 long.
        Room r{col * PITCH, row * PITCH, 256, 256, 256};
        if (i != 0) {
            r.hw = pick_of(halves);
            r.hd = pick_of(halves);
            r.height = pick_of(heights);
        }
        rooms_.push_back(r);
        doors_.push_back({});
        if (i > 0) {
            const Room& p = rooms_[static_cast<size_t>(i - 1)];
            // Rooms in one row share cy and rooms in one column share cx, so one of these tests
            // decides the side facing the previous room. Each doorway is recorded on both rooms
            // through opposite.
            const Side to_prev = p.cx < r.cx ? WEST : (p.cx > r.cx ? EAST : (p.cy < r.cy ? SOUTH : NORTH));
            static const Side opposite[] = {EAST, WEST, NORTH, SOUTH};
            doors_.back().push_back(to_prev);
            doors_[static_cast<size_t>(i - 1)].push_back(opposite[to_prev]);
        }
        // Corridors and shells are laid when the room's doorways are known.
        if (i > 0) {
            // Only room i-1's doorways are final here: the one to its predecessor and the one to
            // i. Room i's shell waits for the next room or for finish.
            shell(i - 1);
            corridor(i - 1, i);
        }
    }

    bool has_door(int i, Side s) const
    {
        const std::vector<Side>& d = doors_[static_cast<size_t>(i)];
        return std::find(d.begin(), d.end(), s) != d.end();
    }

    void shell(int i)
    {
        const Room& r = rooms_[static_cast<size_t>(i)];
        // Every fifth room from index 3 is open terrain under a sky ceiling. Every fourth room
        // from index 2 gets a gable roof unless it is terrain, so room 18 is terrain without a
        // roof.
        const bool terrain = i % 5 == 3;
        const bool roof = !terrain && i % 4 == 2;
        MapEntity& g = group("room " + std::to_string(i));
        const double H = r.height;
        // The floor slab covers the walls' footprint, T beyond the inner faces, from -T up to 0.
        g.brushes.push_back(dressed(box({r.x0() - T, r.y0() - T, -T}, {r.x1() + T, r.y1() + T, 0}), T_WALL,
                                    terrain ? T_DIRT : T_FLOOR, T_WALL));
        const int wall_tex = i % 3 == 1 ? T_BRICK : T_WALL;
        // Only finish's shell in the rooms layout builds the last room, so only that call can cut
        // the leak. In the open layout shell runs for room 0 of two, which is not last.
        const bool leak_here = options_.leak && i == static_cast<int>(rooms_.size()) - 1;
        bool leaked = false;
        for (const Side s : {WEST, EAST, SOUTH, NORTH}) {
            const bool door = has_door(i, s);
            double o0 = 0;
            double o1 = 0;
            double z0 = 0;
            double z1 = DOOR_HIGH;
            const double centre = s == WEST || s == EAST ? r.cy : r.cx;
            if (door) {
                o0 = centre - DOOR_HALF;
                o1 = centre + DOOR_HALF;
            } else if (leak_here && !leaked) {
                // The leak is a 32-wide hole from 64 to 96 high, in the first side without a
                // doorway in the order west, east, south, north. facts.hole is its middle, inside
                // the wall's thickness.
                o0 = centre - 16;
                o1 = centre + 16;
                z0 = 64;
                z1 = 96;
                leaked = true;
                out_.facts.hole = s == WEST   ? Point{r.x0() - T / 2, centre, 80}
                                  : s == EAST ? Point{r.x1() + T / 2, centre, 80}
                                  : s == SOUTH ? Point{centre, r.y0() - T / 2, 80}
                                               : Point{centre, r.y1() + T / 2, 80};
            }
            // The start room's west wall is one solid box. Room 0 has no west doorway in either
            // layout, since the next room lies east.
            if (i == 0 && s == WEST) {
                // The start room's west wall wears the checker, shifted by a
                // quarter square so that a mirrored picture would show.
                MapBrush w = dressed(box({r.x0() - T, r.y0() - T, 0}, {r.x0(), r.y1() + T, H}), T_CHECKER);
                std::fill(w.alignments.begin(), w.alignments.end(), Alignment{CHECKER_SQUARE / 4.0, 0, 0, 1, 1});
                g.brushes.push_back(std::move(w));
                out_.facts.checker_wall_x = r.x0();
                out_.facts.checker_s_offset = CHECKER_SQUARE / 4.0;
                continue;
            }
            switch (s) {
            case WEST:
                // West and east walls run T past both ends to fill the corners. South and north
                // walls span only x0 to x1, so the corner blocks are not doubled.
                wall(g, 1, r.y0() - T, r.y1() + T, r.x0() - T, r.x0(), H, o0, o1, z0, z1, wall_tex);
                break;
            case EAST:
                wall(g, 1, r.y0() - T, r.y1() + T, r.x1(), r.x1() + T, H, o0, o1, z0, z1, wall_tex);
                break;
            case SOUTH:
                wall(g, 0, r.x0(), r.x1(), r.y0() - T, r.y0(), H, o0, o1, z0, z1, wall_tex);
                break;
            case NORTH:
                wall(g, 0, r.x0(), r.x1(), r.y1(), r.y1() + T, H, o0, o1, z0, z1, wall_tex);
                break;
            }
        }
        if (roof) {
            gable(g, r);
        } else {
            g.brushes.push_back(dressed(box({r.x0() - T, r.y0() - T, H}, {r.x1() + T, r.y1() + T, H + T}),
                                        terrain ? T_SKY : T_WOOD));
        }
        light(r, i);
        // Each node targets the next index's node, and finish points the last one back to route_0.
        point({{"classname", "path_corner"}, {"targetname", "route_" + std::to_string(i)},
               {"target", "route_" + std::to_string(i + 1)}},
              {r.cx - 40, r.cy + 40, 64});
        // Room 0 gets the fixed start features, so it draws no feature picks from the generator.
        if (i == 0) {
            start_room(r);
        } else if (terrain) {
            terrain_floor(r);
        } else {
            features(r, i);
        }
    }

    void gable(MapEntity& g, const Room& r)
    {
        const double H = r.height;
        const double R = 96;
        const double x0 = r.x0();
        const double x1 = r.x1();
        // Builds two slanted slabs along y, each from a side wall's top to the ridge at cx, R
        // above. With x0 = -256 and H = 256 the west slab has corners (-272,256), (-256,256),
        // (0,352), (0,368), (-272,368). prism accepts either winding.
        g.brushes.push_back(dressed(prism(1, {{x0 - T, H}, {x0, H}, {r.cx, H + R}, {r.cx, H + R + T}, {x0 - T, H + R + T}},
                                          r.y0() - T, r.y1() + T),
                                    T_WOOD));
        g.brushes.push_back(dressed(prism(1, {{x1 + T, H}, {x1, H}, {r.cx, H + R}, {r.cx, H + R + T}, {x1 + T, H + R + T}},
                                          r.y0() - T, r.y1() + T),
                                    T_WOOD));
        // Triangular gable ends fill the south and north wall thickness under the roof.
        for (const auto& [a, b] : {std::pair{r.y0() - T, r.y0()}, std::pair{r.y1(), r.y1() + T}}) {
            g.brushes.push_back(dressed(prism(1, {{x0, H}, {x1, H}, {r.cx, H + R}}, a, b), T_BRICK));
        }
    }

    void light(const Room& r, int i)
    {
        static const char* const colours[] = {"1 0.9 0.75", "255 220 180", "0.8 0.85 1", "200 255 210"};
        point({{"classname", "light"}, {"light", i == 0 ? "350" : "300"}, {"_color", colours[i % 4]}},
              {r.cx, r.cy, r.height - 48});
        // A second, dimmer light is added only when the half width is 288 or 320.
        if (r.hw >= 288) {
            point({{"classname", "light"}, {"light", "200"}, {"_color", colours[(i + 1) % 4]}, {"wait", "1.5"}},
                  {r.cx + r.hw / 2, r.cy - r.hd / 2, r.height - 64});
        }
    }

    void ramp(MapEntity& g, const Room& r)
    {
        const double y0 = r.y0();
        const double x0 = r.x0();
        // A wedge in (x, z) swept along y, against the south wall, rises 64 over 192 units to a
        // 96-wide platform of the same height.
        g.brushes.push_back(dressed(prism(1, {{x0 + 128, 0}, {x0 + 320, 0}, {x0 + 320, PLATFORM}}, y0, y0 + 96), T_METAL,
                                    T_METAL, T_WALL));
        g.brushes.push_back(dressed(box({x0 + 320, y0, 0}, {x0 + 416, y0 + 96, PLATFORM}), T_WALL, T_FLOOR, T_WALL));
    }

    void stairs(MapEntity& g, const Room& r)
    {
        const double y1 = r.y1();
        const double x0 = r.x0();
        // Four 32-wide steps rise 16, 32, 48 and 64 against the north wall. The last is at
        // PLATFORM height, so the platform beyond is level with it.
        for (int k = 0; k < 4; ++k) {
            g.brushes.push_back(dressed(box({x0 + 128 + 32 * k, y1 - 96, 0}, {x0 + 160 + 32 * k, y1, STEP * (k + 1)}),
                                        T_WALL, T_WOOD, T_WALL));
        }
        g.brushes.push_back(dressed(box({x0 + 256, y1 - 96, 0}, {x0 + 352, y1, PLATFORM}), T_WALL, T_FLOOR, T_WALL));
    }

    void start_room(const Room& r)
    {
        MapEntity& g = group("start");
        ramp(g, r);
        stairs(g, r);
        LevelFacts& f = out_.facts;
        // Ramp and stairs paths run along the middle of their 96-deep strips, from the floor to a
        // point on each platform: x0+380 lies in 320..416 and x0+320 in 256..352. The seam runs
        // from the start east through the doorway into the corridor.
        f.start = {r.x1() - 96, r.cy, options_.start_height};
        f.start_angle = 180;
        f.floor = 0;
        f.ramp = {{r.x0() + 96, r.y0() + 48, 0}, {r.x0() + 380, r.y0() + 48, PLATFORM}};
        f.stairs = {{r.x0() + 96, r.y1() - 48, 0}, {r.x0() + 320, r.y1() - 48, PLATFORM}};
        f.seam = {{r.x1() - 96, r.cy, 0}, {r.x1() + T + 96, r.cy, 0}};
        f.ramp_top = PLATFORM;
        point({{"classname", "info_player_start"}, {"angle", "180"}}, f.start);
    }

    void cylinder(MapEntity& e, double cx, double cy, double radius, int sides, double h)
    {
        // Corners are rounded to whole units, which can bend a polygon below a 0.02 turn. When
        // that happens two sides are dropped and it tries again, down to six sides. If none
        // passes, nothing is added.
        for (; sides >= 6; sides -= 2) {
            std::vector<Point2> p;
            for (int k = 0; k < sides; ++k) {
                const double a = 2 * std::numbers::pi * k / sides;
                p.push_back({std::round(cx + radius * std::cos(a)), std::round(cy + radius * std::sin(a))});
            }
            if (strictly_convex(p, 0.02)) {
                e.brushes.push_back(dressed(prism(2, p, 0, h), T_BRICK, T_TRIM, T_TRIM));
                return;
            }
        }
    }

    void arch(const Room& r)
    {
        MapEntity& d = detail();
        // The arch lies in the (y, z) plane halfway between the centre and the east wall. It
        // springs at A = 96 from two piers set 80 in from the south and north walls.
        const double xm = r.cx + r.hw / 2;
        const double A = 96;
        const double ya = r.y0() + 80;
        const double yb = r.y1() - 80;
        d.brushes.push_back(dressed(box({xm - 16, ya - 32, 0}, {xm + 16, ya, A}), T_BRICK));
        d.brushes.push_back(dressed(box({xm - 16, yb, 0}, {xm + 16, yb + 32, A}), T_BRICK));
        const double yc = (ya + yb) / 2;
        const double rad = (yb - ya) / 2;
        // The rise is capped so the arch's outer edge, 24 above it, stays 32 below the ceiling.
        // For height 224 and half depth 224, rad = 144 but rise = 224 - 96 - 56 = 72, giving a
        // flattened arch.
        const double rise = std::min(rad, r.height - A - 56);
        constexpr int PIECES = 8;
        for (int k = 0; k < PIECES; ++k) {
            const double a0 = std::numbers::pi * k / PIECES;
            const double a1 = std::numbers::pi * (k + 1) / PIECES;
            const auto at = [&](double a, double grow) {
                return Point2{std::round(yc + (rad + grow) * std::cos(a)), std::round(A + (rise + grow) * std::sin(a))};
            };
            const std::vector<Point2> q = {at(a0, 0), at(a1, 0), at(a1, 24), at(a0, 24)};
            // A quad that rounding leaves not strictly convex is skipped, so the arch can have a
            // gap.
            if (strictly_convex(q, 0.02)) {
                d.brushes.push_back(dressed(prism(0, q, xm - 16, xm + 16), T_BRICK));
            }
        }
    }

    void window_wall(const Room& r)
    {
        MapEntity& g = group("partition");
        const double a = r.y0() + 112;
        const double b = r.y1() - 112;
        const double w0 = (a + b) / 2 - 32;
        // Builds a 16-thick partition along y through the centre. It stops 112 short of each wall
        // and 32 below the ceiling, with a 64-wide window from 80 to 144 high in its middle.
        wall(g, 1, a, b, r.cx - 8, r.cx + 8, r.height - 32, w0, w0 + 64, 80, 144, T_BRICK);
    }

    void pool(const Room& r)
    {
        MapEntity& d = detail();
        // The pool uses the ramp's strip along the south wall; features picks the ramp or the
        // pool, never both.
        const double x0 = r.x0() + 128;
        const double x1 = r.x0() + 288;
        const double y0 = r.y0() + 8;
        const double y1 = r.y0() + 88;
        d.brushes.push_back(dressed(box({x0 - 8, y0 - 8, 0}, {x1 + 8, y0, 24}), T_TRIM));
        d.brushes.push_back(dressed(box({x0 - 8, y1, 0}, {x1 + 8, y1 + 8, 24}), T_TRIM));
        d.brushes.push_back(dressed(box({x0 - 8, y0, 0}, {x0, y1, 24}), T_TRIM));
        d.brushes.push_back(dressed(box({x1, y0, 0}, {x1 + 8, y1, 24}), T_TRIM));
        MapEntity& w = group("pool");
        // The water is 20 deep inside a rim 8 thick and 24 high, and it is a group of its own
        // rather than detail.
        w.brushes.push_back(dressed(box({x0, y0, 0}, {x1, y1, 20}), T_WATER));
    }

    void crates(const Room& r)
    {
        MapEntity& d = detail();
        const int n = 2 + static_cast<int>(pick(4));
        for (int k = 0; k < n; ++k) {
            const double size = 32 + 8 * pick(5);
            // Places two to five crates, 32 to 64 in size, along the north wall, which the stairs
            // also use; features picks one or the other. With hw 256, two crates of 48 sit at
            // x0+64 and x0+232.
            const double x = r.x0() + 64 + (2 * r.hw - 128 - size) * k / n;
            const double y = r.y1() - 16 - size - pick(3) * 8;
            d.brushes.push_back(dressed(box({x, y, 0}, {x + size, y + size, size}), T_WOOD));
        }
    }

    void pillars(const Room& r)
    {
        MapEntity& g = group("pillars");
        // Puts a square pillar from floor to ceiling west of the centre, and a detail column east
        // of it.
        const double px = r.cx - r.hw / 2;
        g.brushes.push_back(dressed(box({px - 16, r.cy - 16, 0}, {px + 16, r.cy + 16, r.height}), T_WALL));
        static const int sides[] = {8, 12, 16};
        static const double radii[] = {24, 32, 40};
        cylinder(detail(), r.cx + r.hw / 2, r.cy, pick_of(radii), pick_of(sides), r.height);
    }

    void features(const Room& r, int i)
    {
        // Picks a ramp, a pool or neither. Then it picks stairs or crates, then a centre piece
        // chosen by the room index shifted by a coin toss.
        switch (pick(3)) {
        case 0: {
            MapEntity& g = group("ramp");
            ramp(g, r);
            break;
        }
        case 1:
            pool(r);
            break;
        default:
            break;
        }
        if (pick(2) == 0) {
            MapEntity& g = group("stairs");
            stairs(g, r);
        } else {
            crates(r);
        }
        switch ((i + static_cast<int>(pick(2))) % 3) {
        case 0:
            pillars(r);
            break;
        case 1:
            arch(r);
            break;
        default:
            window_wall(r);
            break;
        }
    }

    // Triangles over a grid of heights, open to the sky above.
    void terrain_floor(const Room& r)
    {
        MapEntity& g = group("terrain");
        constexpr int K = 6;
        double h[K + 1][K + 1];
        for (int a = 0; a <= K; ++a) {
            for (int b = 0; b <= K; ++b) {
                // Border heights are 0 so the terrain meets the walls at floor level. Inner
                // heights run from 0 to 40 in steps of 4.
                h[a][b] = (a == 0 || b == 0 || a == K || b == K) ? 0.0 : 4.0 * pick(11);
            }
        }
        const double sx = 2 * r.hw / K;
        const double sy = 2 * r.hd / K;
        for (int a = 0; a < K; ++a) {
            for (int b = 0; b < K; ++b) {
                const Point2 p00{r.x0() + a * sx, r.y0() + b * sy};
                const Point2 p10{r.x0() + (a + 1) * sx, r.y0() + b * sy};
                const Point2 p01{r.x0() + a * sx, r.y0() + (b + 1) * sy};
                const Point2 p11{r.x0() + (a + 1) * sx, r.y0() + (b + 1) * sy};
                // Each cell splits along its p00-p11 diagonal into two triangles that share that
                // edge's heights, so neighbouring tops meet without a step. The prisms start at
                // -8, inside the floor slab.
                g.brushes.push_back(dressed(terrain_prism({p00, p10, p11}, {h[a][b], h[a + 1][b], h[a + 1][b + 1]}, -8),
                                            T_DIRT, T_GRASS, T_DIRT));
                g.brushes.push_back(dressed(terrain_prism({p00, p11, p01}, {h[a][b], h[a + 1][b + 1], h[a][b + 1]}, -8),
                                            T_DIRT, T_GRASS, T_DIRT));
            }
        }
    }

    // The start room, a corridor east, and the open area: its side grows
    // with the brushes asked for, a bay of BAY units for every few pieces.
    void open_level()
    {
        constexpr double BAY = 256;
        const bool arena = options_.layout == Layout::ARENA;
        // Brushes a bay holds on average, and those of the start room and the shells.
        const double per_bay = arena ? 1.0 : 2.3;
        constexpr int AROUND = 50;
        // Takes the square root of the bays needed for the brushes beyond the fixed 50, with at
        // least 4. With 1000 brushes on the hills, (1000 - 50) / 2.3 is about 413, giving 20 bays
        // and half = 2560. An arena gives round(sqrt(950)) = 31.
        const int bays =
            more_bays_ + std::max(4, static_cast<int>(std::lround(std::sqrt(std::max(16.0, (options_.brushes - AROUND) / per_bay)))));
        const double half = bays * BAY / 2;
        rooms_.push_back(Room{0, 0, 256, 256, 256});
        doors_.push_back({EAST});
        // The open area's west inner face is at 768. With room 0's east face at 256, the corridor
        // runs from 272 to 752.
        rooms_.push_back(Room{256 + 512 + half, 0, half, half, arena ? 512.0 : 1024.0});
        doors_.push_back({WEST});
        shell(0);
        corridor(0, 1);
        // open_shell builds room 1's walls in place of shell, so room 1 gets no room features or
        // shell node.
        open_shell(rooms_[1], arena);
        const Room& r = rooms_[1];
        MapEntity& g = group(arena ? "arena" : "hills");
        // Heights of the hills at the bays' corners: smooth rises and a little noise.
        std::vector<double> h(static_cast<size_t>((bays + 1) * (bays + 1)), 0.0);
        const double phase = pick(628) / 100.0;
        for (int a = 0; a <= bays; ++a) {
            for (int b = 0; b <= bays; ++b) {
                // Rim corners stay at 0: the border, and the corners by the doorway (a of 1 or
                // less, near the middle row), so the way in is flat.
                const bool rim = a == 0 || b == 0 || a == bays || b == bays || (a <= 1 && std::abs(b - bays / 2) <= 1);
                const double hill = 120 + 100 * std::sin(a / 3.1 + phase) * std::cos(b / 2.7) + 60 * std::sin((a + b) / 5.3);
                // The hill value is clamped at 0, then 0 to 16 of noise is added and the result
                // rounded.
                h[static_cast<size_t>(a * (bays + 1) + b)] = rim ? 0.0 : std::round(std::max(0.0, hill) + 4.0 * pick(5));
            }
        }
        const auto height = [&](int a, int b) { return h[static_cast<size_t>(a * (bays + 1) + b)]; };
        for (int a = 0; a < bays; ++a) {
            for (int b = 0; b < bays; ++b) {
                const double x = r.x0() + a * BAY;
                const double y = r.y0() + b * BAY;
                if (!arena) {
                    const Point2 p00{x, y};
                    const Point2 p10{x + BAY, y};
                    const Point2 p01{x, y + BAY};
                    const Point2 p11{x + BAY, y + BAY};
                    g.brushes.push_back(dressed(terrain_prism({p00, p10, p11}, {height(a, b), height(a + 1, b), height(a + 1, b + 1)}, -8),
                                                T_DIRT, T_GRASS, T_DIRT));
                    g.brushes.push_back(dressed(terrain_prism({p00, p11, p01}, {height(a, b), height(a + 1, b + 1), height(a, b + 1)}, -8),
                                                T_DIRT, T_GRASS, T_DIRT));
                }
                if (a == 0 && std::abs(b - bays / 2) <= 1) {
                    continue; // the way in from the corridor
                }
                // A light goes in a bay where (7a + 13b) % 16 is 5, one bay in every sixteen down
                // a column, 64 below the ceiling.
                if ((a * 7 + b * 13) % 16 == 5) {
                    point({{"classname", "light"}, {"light", "300"}}, {x + BAY / 2, y + BAY / 2, r.height - 64});
                }
                // On the hills a piece stands on the highest of the bay's four corner heights, so
                // it never floats above the terrain under it.
                const double base = arena ? 0.0 : std::max({height(a, b), height(a + 1, b), height(a, b + 1), height(a + 1, b + 1)});
                bay_piece(g, x, y, BAY, base, r.height, arena);
            }
        }
        finish();
    }

    // The open area's walls and its sky or ceiling, with the way in on the west.
    void open_shell(const Room& r, bool arena)
    {
        MapEntity& g = group("open area");
        const double H = r.height;
        g.brushes.push_back(dressed(box({r.x0() - T, r.y0() - T, -T}, {r.x1() + T, r.y1() + T, 0}), T_WALL, T_FLOOR, T_WALL));
        g.brushes.push_back(dressed(box({r.x0() - T, r.y0() - T, H}, {r.x1() + T, r.y1() + T, H + T}), arena ? T_WOOD : T_SKY));
        // Only the west wall has the doorway, centred on cy like the corridor. The other calls
        // pass an empty hole.
        wall(g, 1, r.y0() - T, r.y1() + T, r.x0() - T, r.x0(), H, r.cy - DOOR_HALF, r.cy + DOOR_HALF, 0, DOOR_HIGH, T_WALL);
        wall(g, 1, r.y0() - T, r.y1() + T, r.x1(), r.x1() + T, H, 0, 0, 0, 0, T_WALL);
        wall(g, 0, r.x0(), r.x1(), r.y0() - T, r.y0(), H, 0, 0, 0, 0, T_BRICK);
        wall(g, 0, r.x0(), r.x1(), r.y1(), r.y1() + T, H, 0, 0, 0, 0, T_BRICK);
    }

    // What stands in one bay of the open area: mostly nothing, else a
    // pillar, cover, a platform with its ramp, a column, crates, or (on the
    // hills) a rock or a stretch of wall.
    void bay_piece(MapEntity& g, double x, double y, double bay, double base, double height, bool arena)
    {
        // Cases 0 to 4 build something and the rest leave the bay empty: 2 of 7 in the arena, 9 of
        // 14 on the hills.
        const uint32_t k = pick(arena ? 7 : 14);
        const double cx = x + bay / 2;
        const double cy = y + bay / 2;
        switch (k) {
        case 0:
            g.brushes.push_back(dressed(box({cx - 32, cy - 32, base}, {cx + 32, cy + 32, height}), T_WALL));
            break;
        case 1:
            // A cover wall 32 thick across the bay, 64, 96 or 128 above the base.
            g.brushes.push_back(dressed(box({x + 48, cy - 16, base}, {x + bay - 48, cy + 16, base + 64 + 32 * pick(3)}), T_BRICK));
            break;
        case 2:
            if (arena) {
                // An arena platform 128 high, reached by a wedge ramp from x + 16 that rises along
                // x.
                g.brushes.push_back(dressed(box({x + 128, y + 32, 0}, {x + bay - 16, y + bay - 32, 128}), T_WALL, T_FLOOR, T_WALL));
                g.brushes.push_back(dressed(prism(1, {{x + 16, 0}, {x + 128, 0}, {x + 128, 128}}, y + 32, y + bay - 32), T_METAL,
                                            T_METAL, T_WALL));
            } else {
                g.brushes.push_back(dressed(box({x + 32, y + 48, base}, {x + bay - 32, y + 96, base + 192}), T_BRICK));
            }
            break;
        case 3:
            // A column of radius 24, 32 or 40 with 8, 12 or 16 sides, from floor to ceiling.
            // cylinder may use fewer sides.
            cylinder(detail(), cx, cy, 24 + 8 * pick(3), 8 + 4 * static_cast<int>(pick(3)), height);
            break;
        case 4: {
            MapEntity& d = detail();
            const double size = 32 + 8 * pick(5);
            // Two crates of one size: one south-west of the bay's centre, the other straddling cy
            // to its east.
            d.brushes.push_back(dressed(box({cx - size, cy - size, base}, {cx, cy, base + size}), T_WOOD));
            d.brushes.push_back(dressed(box({cx, cy - size / 2, base}, {cx + size, cy + size / 2, base + size}), T_WOOD));
            break;
        }
        default:
            break;
        }
    }

    void corridor(int ia, int ib)
    {
        const Room& a = rooms_[static_cast<size_t>(ia)];
        const Room& b = rooms_[static_cast<size_t>(ib)];
        // Consecutive rooms share a row or a column, and centres come from row or column times
        // PITCH, so equal cy means they lie along x.
        const bool along_x = a.cy == b.cy;
        const Room& lo = (along_x ? a.cx < b.cx : a.cy < b.cy) ? a : b;
        const Room& hi = &lo == &a ? b : a;
        // The corridor fills the gap between the outer faces of the two facing walls. Its inside,
        // c plus or minus DOOR_HALF, matches the doorway holes cut by shell and open_shell.
        const double s0 = along_x ? lo.x1() + T : lo.y1() + T;
        const double s1 = along_x ? hi.x0() - T : hi.y0() - T;
        const double c = along_x ? a.cy : a.cx;
        const auto run_box = [&](double r0, double r1, double c0, double c1, double z0, double z1) {
            return along_x ? box({r0, c0, z0}, {r1, c1, z1}) : box({c0, r0, z0}, {c1, r1, z1});
        };
        const double w0 = c - DOOR_HALF;
        const double w1 = c + DOOR_HALF;
        // Corridor brushes go into the worldspawn, not into any group.
        world_.brushes.push_back(dressed(run_box(s0, s1, w0 - T, w1 + T, -T, 0), T_WALL, T_FLOOR, T_WALL));
        world_.brushes.push_back(dressed(run_box(s0, s1, w0 - T, w1 + T, DOOR_HIGH, DOOR_HIGH + T), T_WOOD));
        world_.brushes.push_back(dressed(run_box(s0, s1, w0 - T, w0, 0, DOOR_HIGH), T_BRICK));
        world_.brushes.push_back(dressed(run_box(s0, s1, w1, w1 + T, 0, DOOR_HIGH), T_BRICK));
        // Only the latest corridor is kept, as {s0, s1, w0, w1, 1 if along x}, for the door that
        // finish puts in it.
        last_corridor_ = {s0, s1, w0, w1, along_x ? 1.0 : 0.0};
    }

    void finish()
    {
        const int last = static_cast<int>(rooms_.size()) - 1;
        if (options_.layout == Layout::ROOMS) {
            // The last room's shell is built here, once its doorways are final.
            shell(last);
        } else {
            // The open area's node, at its west end, is added here because room 1 never goes
            // through shell.
            point({{"classname", "path_corner"}, {"targetname", "route_" + std::to_string(last)},
                   {"target", "route_" + std::to_string(last + 1)}},
                  {rooms_[static_cast<size_t>(last)].x0() + 128, 0, 64});
        }
        // The door in the last corridor, and the trigger before it that opens it.
        const auto [s0, s1, w0, w1, along] = last_corridor_;
        const bool along_x = along != 0.0;
        const double m = (s0 + s1) / 2;
        const auto run_box = [&](double r0, double r1, double c0, double c1, double z0, double z1) {
            return along_x ? box({r0, c0, z0}, {r1, c1, z1}) : box({c0, r0, z0}, {c1, r1, z1});
        };
        MapEntity door;
        door.keys = {{"classname", "func_door"}, {"targetname", "door_1"}, {"angle", "-1"}, {"speed", "100"},
                     {"_tb_layer", "1"}};
        // An 8-thick door spans the corridor's middle to the doorway height. The trigger runs from
        // 16 inside the corridor's lower-coordinate end up to m - 32, short of the door.
        door.brushes.push_back(dressed(run_box(m - 4, m + 4, w0, w1, 0, DOOR_HIGH), T_DOOR));
        MapEntity trigger;
        trigger.keys = {{"classname", "trigger_multiple"}, {"trigger", "1"}, {"target", "door_1"}};
        trigger.brushes.push_back(dressed(run_box(s0 + 16, m - 32, w0, w1, 0, DOOR_HIGH), T_TRIGGER));
        others_.push_back(std::move(door));
        others_.push_back(std::move(trigger));
        // The route runs round: the last node leads back to the first.
        for (auto& p : points_) {
            for (auto& [k, v] : p.keys) {
                // Only the last node targets route_{last+1}, so rewriting it closes the route into
                // a loop.
                if (k == "target" && v == "route_" + std::to_string(last + 1)) {
                    v = "route_0";
                }
            }
        }
        // The worldspawn comes first, then the two layers, then groups and entities in creation
        // order, then point entities.
        std::vector<MapEntity> all;
        all.push_back(std::move(world_));
        all.push_back(std::move(layer_));
        all.push_back(std::move(details_layer_));
        for (MapEntity& e : others_) {
            all.push_back(std::move(e));
        }
        for (MapEntity& e : points_) {
            all.push_back(std::move(e));
        }
        std::vector<std::string> names;
        for (const TextureSpec& t : TEXTURES) {
            names.push_back(t.name);
            if (t.width > 0) {
                // Textures with width 0 get a name but no picture. names.size() is the 1-based
                // index here, so each picture gets its own seed, seed + 1 for the first.
                out_.pictures.push_back(make_picture(t.name, t.width, t.height, t.pattern, options_.seed + names.size()));
            }
        }
        size_t brushes = 0;
        for (const MapEntity& e : all) {
            brushes += e.brushes.size();
        }
        out_.facts.rooms = static_cast<int>(rooms_.size());
        // facts.brushes counts every brush, the door and trigger included, and generate_level
        // compares it with the request.
        out_.facts.brushes = static_cast<int>(brushes);
        out_.text = map_text(all, names, options_.form);
    }

    const LevelOptions options_;
    std::mt19937 rng_;
    int more_bays_ = 0;
    int columns_ = 2;
    int next_id_ = 10;
    std::vector<Room> rooms_;
    // doors_[i] lists the sides of room i that have a doorway, filled before that room's shell is
    // built.
    std::vector<std::vector<Side>> doors_;
    MapEntity world_;
    MapEntity layer_;
    MapEntity details_layer_;
    std::deque<MapEntity> others_; // groups and entities, kept in place while features add to them
    std::vector<MapEntity> points_;
    std::array<double, 5> last_corridor_{};
    GeneratedLevel out_;
};

} // namespace

// Each try builds from scratch with the same seed. The rooms layout returns its first try. Open
// layouts add one bay per side per try until facts.brushes reaches the request or 64 extra bays
// are reached.
GeneratedLevel generate_level(const LevelOptions& options)
{
    // An open area grows a bay on a side until it holds the brushes asked for.
    for (int more = 0;; ++more) {
        GeneratedLevel level = Generator(options, more).run();
        if (options.layout == Layout::ROOMS || level.facts.brushes >= options.brushes || more >= 64) {
            return level;
        }
    }
}

} // namespace levelgen
