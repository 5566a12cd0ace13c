// Brush maps of the shapes community makers build that levelgen's rooms and
// arenas hold few of: terrain of many triangles, arches and curved corridors
// of thin wedges, spiral stairs, rooms and pillars turned off the axes, long
// slanted slabs, a huge area under a sky box, one-unit trim, brushes meeting
// at corners only, levels mostly of detail, liquids with slanted tops. Each
// is written as a level editor saves it (Valve 220 form), its textures named
// from the community packages, for mapgen and bench_visibility to compile.
#include "tools/levelgen/map_text.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using levelgen::Brush;
using levelgen::MapBrush;
using levelgen::MapEntity;
using levelgen::Point;
using levelgen::Point2;

// Textures of the community packages that the shared levels' "wad" keys name.
enum Texture { WALL, FLOOR, GRASS, ROCK, SKY, WATER, SKIP, TRIM, TEXTURES };
const std::vector<std::string> TEXTURE_NAMES = {"med_csl_brk14b", "med_cobstn1_1", "grass1", "med_rock5",
                                                "sky5_blu",       "*water0",       "skip",   "med_flat16"};
constexpr const char* PACKAGES[] = {"lq_liquidsky", "lq_medieval", "lq_terra", "lq_utility"};

constexpr double PI = std::numbers::pi;

MapBrush painted(Brush b, int texture)
{
    for (auto& f : b.faces) {
        f.texture = texture;
    }
    MapBrush m{std::move(b), {}};
    m.alignments.resize(m.brush.faces.size());
    return m;
}

// The brush turned by the rotation of `degrees` about the unit axis `u`, round `c`.
Brush tumbled(Brush b, const Point& u, double degrees, const Point& c)
{
    const double a = degrees * PI / 180.0, co = std::cos(a), si = std::sin(a), t = 1 - co;
    const double m[3][3] = {{co + u[0] * u[0] * t, u[0] * u[1] * t - u[2] * si, u[0] * u[2] * t + u[1] * si},
                            {u[1] * u[0] * t + u[2] * si, co + u[1] * u[1] * t, u[1] * u[2] * t - u[0] * si},
                            {u[2] * u[0] * t - u[1] * si, u[2] * u[1] * t + u[0] * si, co + u[2] * u[2] * t}};
    for (auto& f : b.faces) {
        for (auto& p : f.points) {
            const Point d{p[0] - c[0], p[1] - c[1], p[2] - c[2]};
            for (int i = 0; i < 3; ++i) {
                p[i] = c[i] + m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2];
            }
        }
    }
    return b;
}

// The brush turned by `degrees` about the vertical line through (cx, cy):
// a turn keeps each face's points clockwise from outside.
Brush turned(Brush b, double degrees, double cx, double cy) { return tumbled(std::move(b), {0, 0, 1}, degrees, {cx, cy, 0}); }

// The brush tipped by `degrees` about the horizontal line along y through
// (cx, cz), its +x end rising.
Brush tipped(Brush b, double degrees, double cx, double cz) { return tumbled(std::move(b), {0, -1, 0}, degrees, {cx, 0, cz}); }

struct Level {
    MapEntity world;
    std::vector<MapEntity> entities;
    void add(Brush b, int texture) { world.brushes.push_back(painted(std::move(b), texture)); }
    void detail(Brush b, int texture, const char* classname = "func_detail")
    {
        MapEntity e;
        e.keys = {{"classname", classname}};
        e.brushes.push_back(painted(std::move(b), texture));
        entities.push_back(std::move(e));
    }
    void point(const char* classname, const Point& at, std::vector<std::pair<std::string, std::string>> keys = {})
    {
        MapEntity e;
        e.keys = {{"classname", classname},
                  {"origin", levelgen::map_number(at[0]) + " " + levelgen::map_number(at[1]) + " " +
                                 levelgen::map_number(at[2])}};
        e.keys.insert(e.keys.end(), keys.begin(), keys.end());
        entities.push_back(std::move(e));
    }
    void light(const Point& at, int strength = 300) { point("light", at, {{"light", std::to_string(strength)}}); }
};

// A sealed box room of walls 16 thick around the inside lo..hi, its ceiling
// of `ceiling` texture (the sky for an outdoor area).
void room(Level& l, const Point& lo, const Point& hi, int walls, int floor, int ceiling)
{
    constexpr double T = 16;
    l.add(levelgen::box({lo[0] - T, lo[1] - T, lo[2] - T}, {hi[0] + T, hi[1] + T, lo[2]}), floor);
    l.add(levelgen::box({lo[0] - T, lo[1] - T, hi[2]}, {hi[0] + T, hi[1] + T, hi[2] + T}), ceiling);
    l.add(levelgen::box({lo[0] - T, lo[1] - T, lo[2]}, {lo[0], hi[1] + T, hi[2]}), walls);
    l.add(levelgen::box({hi[0], lo[1] - T, lo[2]}, {hi[0] + T, hi[1] + T, hi[2]}), walls);
    l.add(levelgen::box({lo[0], lo[1] - T, lo[2]}, {hi[0], lo[1], hi[2]}), walls);
    l.add(levelgen::box({lo[0], hi[1], lo[2]}, {hi[0], hi[1] + T, hi[2]}), walls);
}

// A rectangle of half sides (hx, hy) about (cx, cy), turned by `degrees`.
std::vector<Point2> turned_rectangle(double cx, double cy, double hx, double hy, double degrees)
{
    const double c = std::cos(degrees * PI / 180.0), s = std::sin(degrees * PI / 180.0);
    std::vector<Point2> p;
    for (const auto& [x, y] : std::vector<Point2>{{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}}) {
        p.push_back({cx + c * x - s * y, cy + s * x + c * y});
    }
    return p;
}

// A smooth height field of whole units, as a terrain tool's brush points.
double hill(double x, double y)
{
    return std::round(240 + 96 * std::sin(x / 310.0) + 64 * std::cos(y / 230.0) + 40 * std::sin((x + 2 * y) / 170.0));
}

// N x N cells of 64 units, two triangles each, under the sky.
Level terrain(int n)
{
    Level l;
    const double cell = 64, size = n * cell, half = size / 2;
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            const double x0 = -half + a * cell, y0 = -half + b * cell, x1 = x0 + cell, y1 = y0 + cell;
            const Point2 p00{x0, y0}, p10{x1, y0}, p11{x1, y1}, p01{x0, y1};
            // Editors' tools alternate the diagonal to follow the ground.
            if ((a + b) % 2 == 0) {
                l.add(levelgen::terrain_prism({p00, p10, p11}, {hill(x0, y0), hill(x1, y0), hill(x1, y1)}, -16), GRASS);
                l.add(levelgen::terrain_prism({p00, p11, p01}, {hill(x0, y0), hill(x1, y1), hill(x0, y1)}, -16), GRASS);
            } else {
                l.add(levelgen::terrain_prism({p00, p10, p01}, {hill(x0, y0), hill(x1, y0), hill(x0, y1)}, -16), GRASS);
                l.add(levelgen::terrain_prism({p10, p11, p01}, {hill(x1, y0), hill(x1, y1), hill(x0, y1)}, -16), GRASS);
            }
        }
    }
    room(l, {-half, -half, -16}, {half, half, 640}, ROCK, ROCK, SKY);
    l.world.keys.push_back({"_sunlight", "200"});
    l.world.keys.push_back({"_sun_mangle", "30 -60 0"});
    l.point("info_player_start", {32, 32, hill(32, 32) + 64}, {{"angle", "0"}});
    return l;
}

// A ring corridor of thin wedge walls, crossed by arches of wedge stones.
Level arches()
{
    Level l;
    constexpr int SEGMENTS = 96, STONES = 24, ARCHES = 12;
    constexpr double INNER = 512, OUTER = 768, T = 8, HEIGHT = 320;
    room(l, {-1024, -1024, 0}, {1024, 1024, 512}, WALL, FLOOR, WALL);
    for (int i = 0; i < SEGMENTS; ++i) {
        const double a0 = 2 * PI * i / SEGMENTS, a1 = 2 * PI * (i + 1) / SEGMENTS;
        const auto at = [](double r, double a) { return Point2{r * std::cos(a), r * std::sin(a)}; };
        l.add(levelgen::prism(2, {at(INNER - T, a0), at(INNER - T, a1), at(INNER, a1), at(INNER, a0)}, 0, HEIGHT), WALL);
        l.add(levelgen::prism(2, {at(OUTER, a0), at(OUTER, a1), at(OUTER + T, a1), at(OUTER + T, a0)}, 0, HEIGHT), WALL);
    }
    // Arches standing across the corridor: a half ring of stones on the
    // plane through the axis, turned to its place.
    for (int k = 0; k < ARCHES; ++k) {
        const double degrees = 360.0 * (k + 0.5) / ARCHES;
        const double mid = (INNER + OUTER) / 2, r0 = (OUTER - INNER) / 2 - 24, r1 = r0 + 16;
        for (int s = 0; s < STONES; ++s) {
            const double a0 = PI * s / STONES, a1 = PI * (s + 1) / STONES;
            const auto at = [&](double r, double a) { return Point2{mid + r * std::cos(a), 160 + r * std::sin(a)}; };
            Brush stone = levelgen::prism(1, {at(r0, a0), at(r1, a0), at(r1, a1), at(r0, a1)}, -12, 12);
            l.add(turned(stone, degrees, 0, 0), TRIM);
        }
    }
    l.light({640, 0, 200});
    l.light({-640, 0, 200});
    l.light({0, 0, 400}, 500);
    l.point("info_player_start", {640, -100, 24}, {{"angle", "90"}});
    return l;
}

// A spiral stair of 64 steps, each a wedge turned 15 degrees past the last,
// round a many-sided column.
Level spiral()
{
    Level l;
    constexpr int STEPS = 64, COLUMN_SIDES = 24;
    constexpr double RISE = 12, INNER = 32, OUTER = 192, TURN = 15;
    room(l, {-256, -256, 0}, {256, 256, STEPS * RISE + 128}, WALL, FLOOR, WALL);
    std::vector<Point2> column;
    for (int i = 0; i < COLUMN_SIDES; ++i) {
        column.push_back({INNER * std::cos(2 * PI * i / COLUMN_SIDES), INNER * std::sin(2 * PI * i / COLUMN_SIDES)});
    }
    l.add(levelgen::prism(2, column, 0, STEPS * RISE + 128), WALL);
    const double half = TURN * PI / 180.0 / 2 + 0.02;
    for (int s = 0; s < STEPS; ++s) {
        Brush step = levelgen::prism(2,
                                     {{INNER / 2, 0},
                                      {OUTER * std::cos(half), -OUTER * std::sin(half)},
                                      {OUTER, 0},
                                      {OUTER * std::cos(half), OUTER * std::sin(half)}},
                                     s * RISE, (s + 1) * RISE);
        l.add(turned(step, s * TURN, 0, 0), s % 2 ? FLOOR : TRIM);
    }
    l.light({0, -200, 100});
    l.light({0, 200, STEPS * RISE});
    l.point("info_player_start", {200, -200, 24}, {{"angle", "90"}});
    return l;
}

// A hall of pillars turned 15, 30 and 45 degrees and a room within it whose
// walls are turned 30 degrees, doorways cut on two sides.
Level rotated()
{
    Level l;
    room(l, {-1024, -1024, 0}, {1024, 1024, 384}, WALL, FLOOR, WALL);
    const double angles[] = {15, 30, 45};
    int k = 0;
    for (double x = -896; x <= 896; x += 192) {
        for (double y = -896; y <= 896; y += 192) {
            if (std::fabs(x) < 500 && std::fabs(y) < 500) {
                continue;
            }
            l.add(levelgen::prism(2, turned_rectangle(x, y, 24, 24, angles[k++ % 3]), 0, 384), WALL);
        }
    }
    // The turned room: 640 square inside, walls 16 thick, each wall two
    // pieces beside a doorway 96 wide on its middle, under a ceiling.
    constexpr double R = 320, T = 16, DOOR = 48, ROOM_HEIGHT = 256, TURN = 30;
    for (int side = 0; side < 4; ++side) {
        for (int piece = 0; piece < 2; ++piece) {
            const double from = piece == 0 ? -R - T : DOOR, to = piece == 0 ? -DOOR : R + T;
            const bool door = side % 2 == 0;
            Brush wall = levelgen::box({door ? from : -R - T, R, 0}, {door ? to : R + T, R + T, ROOM_HEIGHT});
            if (!door && piece == 1) {
                break;
            }
            l.add(turned(wall, TURN + 90 * side, 0, 0), WALL);
        }
    }
    l.add(turned(levelgen::box({-R - T, -R - T, ROOM_HEIGHT}, {R + T, R + T, ROOM_HEIGHT + T}), TURN, 0, 0), WALL);
    // Pillars turned inside it.
    for (double a : angles) {
        l.add(levelgen::prism(2, turned_rectangle(160 * std::cos(a), 160 * std::sin(a), 16, 40, a), 0, ROOM_HEIGHT), TRIM);
    }
    l.light({0, 0, 200});
    l.light({700, 700, 300});
    l.light({-700, -700, 300});
    l.point("info_player_start", {0, -700, 24}, {{"angle", "90"}});
    return l;
}

// Long thin slabs leaning at many angles, some also turned about the
// vertical: ramps, fallen beams, a roof of skewed planks.
Level slabs()
{
    Level l;
    room(l, {-1024, -1024, 0}, {1024, 1024, 640}, WALL, FLOOR, WALL);
    int k = 0;
    for (double y = -896; y <= 896; y += 128) {
        const double lean = 5 + (k * 7) % 40, turn = (k * 11) % 60 - 30;
        Brush slab = levelgen::box({-512, y - 24, 100}, {512, y + 24, 108});
        l.add(turned(tipped(slab, lean, 0, 104), turn, 0, y), k % 2 ? WALL : TRIM);
        ++k;
    }
    // Thin planks of a skewed roof meeting at a ridge.
    for (double x = -960; x <= 960; x += 64) {
        Brush plank = levelgen::box({x - 30, -600, 500}, {x + 30, 0, 504});
        for (auto& f : plank.faces) {
            for (auto& p : f.points) {
                p[2] += (p[1] + 600) * 0.2; // sheared: the roof rises toward the ridge
            }
        }
        l.add(plank, TRIM);
    }
    l.light({0, 0, 300}, 500);
    l.light({600, 600, 300});
    l.light({-600, -600, 300});
    l.point("info_player_start", {0, -960, 24}, {{"angle", "90"}});
    return l;
}

// An area 8,192 units across under a box of sky, with rocks and houses.
Level outdoor()
{
    Level l;
    constexpr double HALF = 4096;
    room(l, {-HALF, -HALF, 0}, {HALF, HALF, 2048}, SKY, GRASS, SKY);
    int k = 0;
    for (double x = -3584; x <= 3584; x += 1024) {
        for (double y = -3584; y <= 3584; y += 1024) {
            // A house: a hollow box with a doorway, or a turned rock.
            if ((k++ % 3) == 0) {
                l.add(levelgen::prism(2, turned_rectangle(x, y, 64, 96, k * 13.0), 0, 96 + (k % 5) * 32), ROCK);
                continue;
            }
            constexpr double R = 160, T = 16, H = 192;
            l.add(levelgen::box({x - R, y - R, 0}, {x + R, y - R + T, H}), WALL);
            l.add(levelgen::box({x - R, y + R - T, 0}, {x + R, y + R, H}), WALL);
            l.add(levelgen::box({x - R, y - R + T, 0}, {x - R + T, y + R - T, H}), WALL);
            l.add(levelgen::box({x + R - T, y - R + T, 0}, {x + R, y - 48, H}), WALL);
            l.add(levelgen::box({x + R - T, y + 48, 0}, {x + R, y + R - T, H}), WALL);
            l.add(levelgen::box({x + R - T, y - 48, 128}, {x + R, y + 48, H}), WALL);
            l.add(levelgen::box({x - R, y - R, H}, {x + R, y + R, H + T}), WALL);
            l.light({x, y, H - 32});
        }
    }
    l.world.keys.push_back({"_sunlight", "250"});
    l.world.keys.push_back({"_sun_mangle", "45 -50 0"});
    l.world.keys.push_back({"_sunlight2", "60"});
    l.point("info_player_start", {-3900, -3900, 24}, {{"angle", "45"}});
    return l;
}

// A room lined with one-unit trim: beads along every edge, studs in rows,
// a grille of one-unit bars, a floor of one-unit tiles' seams.
Level trim()
{
    Level l;
    room(l, {-512, -512, 0}, {512, 512, 256}, WALL, FLOOR, WALL);
    for (double z : {32.0, 64.0, 128.0, 255.0}) {
        l.add(levelgen::box({-512, -512, z}, {512, -511, z + 1}), TRIM);
        l.add(levelgen::box({-512, 511, z}, {512, 512, z + 1}), TRIM);
        l.add(levelgen::box({-512, -511, z}, {-511, 511, z + 1}), TRIM);
        l.add(levelgen::box({511, -511, z}, {512, 511, z + 1}), TRIM);
    }
    // Studs: one-unit cubes on the floor and on a wall.
    for (double x = -480; x <= 480; x += 32) {
        for (double y = -480; y <= 480; y += 96) {
            l.add(levelgen::box({x, y, 0}, {x + 1, y + 1, 1}), TRIM);
        }
        l.add(levelgen::box({x, 511, 96}, {x + 1, 512, 97}), TRIM);
    }
    // A grille across the room: one-unit bars two units apart, and a frame.
    for (double x = -255; x < 256; x += 3) {
        l.add(levelgen::box({x, -1, 0}, {x + 1, 0, 192}), TRIM);
    }
    l.add(levelgen::box({-256, -1, 192}, {256, 0, 193}), TRIM);
    // Thin strips the height of a step, half a unit thick, in detail.
    for (double y = -448; y <= 448; y += 64) {
        l.detail(levelgen::box({-300, y, 0}, {-299.5, y + 48, 8}), TRIM);
    }
    l.light({0, -256, 160});
    l.light({0, 256, 160});
    l.point("info_player_start", {0, -400, 24}, {{"angle", "90"}});
    return l;
}

// Cubes meeting only at corners and edges: a partition of two layers of a
// checkerboard between two rooms, a floor of such cubes, a column of
// cubes stacked corner to corner.
Level vertices()
{
    Level l;
    room(l, {-512, -512, 0}, {512, 512, 320}, WALL, FLOOR, WALL);
    constexpr double C = 32;
    // The partition at y 0: layer one the dark squares, layer two the light.
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 10; ++j) {
            const double x = -512 + i * C, z = j * C;
            const double y = (i + j) % 2 ? -C : 0;
            l.add(levelgen::box({x, y, z}, {x + C, y + C, z + C}), (i + j) % 2 ? WALL : TRIM);
        }
    }
    // The floor of the south room raised on a checkerboard of two layers.
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 8; ++j) {
            const double x = -512 + i * 2 * C, y = -512 + j * 2 * C * 0.9375;
            const double z = (i + j) % 2 ? 0 : 16;
            l.add(levelgen::box({x, y, z}, {x + 2 * C, y + 2 * C * 0.9375, z + 16}), FLOOR);
        }
    }
    // A column of cubes corner to corner up a wall.
    for (int j = 0; j < 9; ++j) {
        l.add(levelgen::box({256 + j * C, 400, j * C}, {256 + (j + 1) * C, 400 + C, (j + 1) * C}), TRIM);
    }
    l.light({0, -256, 200});
    l.light({0, 256, 200});
    l.point("info_player_start", {0, -300, 64}, {{"angle", "90"}});
    return l;
}

// A hall furnished almost wholly with detail: crates, turned tables, wedge
// piles, many-sided columns, a few rooms' structural walls.
Level detail()
{
    Level l;
    room(l, {-1024, -1024, 0}, {1024, 1024, 320}, WALL, FLOOR, WALL);
    // Partitions that cut the hall into four rooms joined by doorways.
    l.add(levelgen::box({-16, -1024, 0}, {16, -64, 320}), WALL);
    l.add(levelgen::box({-16, 64, 0}, {16, 1024, 320}), WALL);
    l.add(levelgen::box({-1024, -16, 0}, {-64, 16, 320}), WALL);
    l.add(levelgen::box({64, -16, 0}, {1024, 16, 320}), WALL);
    int k = 0;
    for (double x = -960; x <= 960; x += 80) {
        for (double y = -960; y <= 960; y += 80) {
            if (std::fabs(x) < 100 || std::fabs(y) < 100) {
                continue;
            }
            switch (k++ % 4) {
            case 0:
                l.detail(levelgen::box({x, y, 0}, {x + 32, y + 32, 32}), TRIM);
                l.detail(levelgen::box({x + 4, y + 4, 32}, {x + 28, y + 28, 56}), TRIM);
                break;
            case 1:
                l.detail(levelgen::prism(2, turned_rectangle(x, y, 30, 14, k * 7.0), 28, 32), TRIM);
                break;
            case 2: {
                std::vector<Point2> c;
                for (int i = 0; i < 12; ++i) {
                    c.push_back({x + 12 * std::cos(2 * PI * i / 12), y + 12 * std::sin(2 * PI * i / 12)});
                }
                l.detail(levelgen::prism(2, c, 0, 320), WALL);
                break;
            }
            default:
                l.detail(levelgen::prism(1, {{x, 0}, {x + 48, 0}, {x, 24}}, y, y + 40), ROCK);
            }
        }
    }
    l.light({-512, -512, 200});
    l.light({512, -512, 200});
    l.light({-512, 512, 200});
    l.light({512, 512, 200});
    l.point("info_player_start", {-512, -900, 24}, {{"angle", "90"}});
    return l;
}

// Pools whose water's top slopes: a stream running down a slanted bed, a
// water brush with a leaning top beside banks of turned rock.
Level liquids()
{
    Level l;
    room(l, {-768, -768, -256}, {768, 768, 256}, ROCK, ROCK, WALL);
    // The floor: two slanted halves down to a channel along y at x 0.
    l.add(levelgen::prism(1, {{-768, -256}, {-64, -256}, {-64, -192}, {-768, 0}}, -768, 768), FLOOR);
    l.add(levelgen::prism(1, {{64, -256}, {768, -256}, {768, 0}, {64, -192}}, -768, 768), FLOOR);
    // The stream: water from the channel's bed to a top leaning down along y.
    Brush stream = levelgen::prism(0, {{-768, -256}, {768, -256}, {768, -224}, {-768, -160}}, -64, 64);
    l.add(stream, WATER);
    // A pool whose top is a tilted triangle, its banks turned prisms of rock.
    l.add(levelgen::terrain_prism({Point2{-600, 200}, Point2{-300, 200}, Point2{-450, 500}}, {-40, -56, -48}, -140),
          WATER);
    for (int b = 0; b < 6; ++b) {
        l.add(levelgen::prism(2, turned_rectangle(-450 + 180 * std::cos(b * PI / 3), 300 + 180 * std::sin(b * PI / 3), 40, 20, b * 60.0 + 15),
                              -200, 16),
              ROCK);
    }
    l.light({-400, -400, 200}, 400);
    l.light({400, 400, 200}, 400);
    l.point("info_player_start", {-500, -500, 0}, {{"angle", "45"}});
    return l;
}

// Brushes a hair off the axes, as vertex editing and turning leave them:
// walls, pillars and floor slabs turned or tipped by 0.05 to 2 degrees,
// meeting walls that are true.
Level skewed()
{
    Level l;
    room(l, {-768, -768, 0}, {768, 768, 320}, WALL, FLOOR, WALL);
    const double small[] = {0.05, 0.2, 0.5, 1, 2};
    int k = 0;
    for (double x = -640; x <= 640; x += 160) {
        const double a = small[k++ % 5];
        // A partition running across the room, turned a little about its foot.
        l.add(turned(levelgen::box({x - 8, -500, 0}, {x + 8, 400, 256}), a, x, -500), WALL);
        // A floor slab tipped a little, a step up beside it.
        l.add(tipped(levelgen::box({x - 72, 450, 0}, {x + 72, 700, 16}), a, x - 72, 0), FLOOR);
        l.add(turned(levelgen::prism(2, turned_rectangle(x + 80, -600, 12, 12, 0), 0, 320), -a, x + 80, -600), TRIM);
    }
    l.light({0, -640, 200});
    l.light({0, 600, 200});
    l.light({-720, 0, 200});
    l.point("info_player_start", {-700, -700, 24}, {{"angle", "0"}});
    return l;
}

// Piles of rocks: boxes and wedges tumbled about axes of every direction,
// crossing one another and the floor, a wall of them across the room with
// gaps between, as makers heap up cliffs and rubble.
Level rocks()
{
    Level l;
    room(l, {-1024, -1024, 0}, {1024, 1024, 512}, ROCK, FLOOR, WALL);
    uint32_t seed = 12345;
    const auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    for (int k = 0; k < 240; ++k) {
        // Most along the wall at y 0, the rest scattered.
        const bool wall = k % 3 != 0;
        const double x = -1000 + 2000 * random(), y = wall ? -60 + 120 * random() : -1000 + 2000 * random();
        const double z = wall ? 400 * random() : 40 * random();
        const double hx = 16 + 64 * random(), hy = 16 + 64 * random(), hz = 16 + 48 * random();
        Point u{random() - 0.5, random() - 0.5, random() - 0.5};
        const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        u = {u[0] / n, u[1] / n, u[2] / n};
        Brush b = k % 4 == 3 ? levelgen::prism(1, {{x - hx, z - hz}, {x + hx, z - hz}, {x, z + hz}}, y - hy, y + hy)
                             : levelgen::box({x - hx, y - hy, z - hz}, {x + hx, y + hy, z + hz});
        l.add(tumbled(std::move(b), u, 360 * random(), {x, y, z}), ROCK);
    }
    l.light({0, -600, 300}, 500);
    l.light({0, 600, 300}, 500);
    l.point("info_player_start", {-900, -900, 24}, {{"angle", "45"}});
    return l;
}

// Two rooms parted by louvres: slats 4 thick tipped 45 degrees, a gap of a
// unit or two between them, seen through only aslant; and a grating of
// slats turned about the vertical between the second room and a third.
Level louvres()
{
    Level l;
    room(l, {-512, -512, 0}, {512, 512, 256}, WALL, FLOOR, WALL);
    // The partition at y 0 and the one at y 256, solid but for the louvres.
    l.add(levelgen::box({-512, -16, 0}, {-128, 16, 256}), WALL);
    l.add(levelgen::box({128, -16, 0}, {512, 16, 256}), WALL);
    l.add(levelgen::box({-128, -16, 0}, {128, 16, 32}), WALL);
    l.add(levelgen::box({-128, -16, 224}, {128, 16, 256}), WALL);
    int k = 0;
    for (double z = 32; z < 224; z += 7 + (k++ % 2)) {
        // A slat across the opening, its section a square of 5 turned 45
        // degrees about the x axis: the gaps between slats narrow to a unit or two.
        l.add(levelgen::prism(0, {{0, z - 3.5}, {3.5, z}, {0, z + 3.5}, {-3.5, z}}, -128, 128), TRIM);
    }
    l.add(levelgen::box({-512, 240, 0}, {-64, 272, 256}), WALL);
    l.add(levelgen::box({64, 240, 0}, {512, 272, 256}), WALL);
    for (double x = -64; x < 64; x += 8) {
        l.add(levelgen::prism(2, turned_rectangle(x + 4, 256, 1.5, 16, 30), 0, 256), TRIM);
    }
    l.light({0, -256, 200});
    l.light({0, 128, 200});
    l.light({0, 400, 200});
    l.point("info_player_start", {0, -400, 24}, {{"angle", "90"}});
    return l;
}

struct Shape {
    const char* name;
    std::function<Level()> make;
};

const std::vector<Shape> SHAPES = {
    {"terrain32", [] { return terrain(32); }}, {"terrain64", [] { return terrain(64); }},
    {"arches", arches},   {"spiral", spiral},     {"rotated", rotated}, {"slabs", slabs},
    {"outdoor", outdoor}, {"trim", trim},         {"vertices", vertices}, {"detail", detail},
    {"liquids", liquids}, {"skewed", skewed}, {"rocks", rocks}, {"louvres", louvres},
};

std::string text(const Shape& shape, const std::string& packages)
{
    Level l = shape.make();
    std::string wad;
    for (const char* p : PACKAGES) {
        wad += (wad.empty() ? "" : ";") + packages + "/" + p + ".wad";
    }
    l.world.keys.insert(l.world.keys.begin(), {{"mapversion", "220"}, {"classname", "worldspawn"}, {"wad", wad}});
    std::vector<MapEntity> all{l.world};
    all.insert(all.end(), l.entities.begin(), l.entities.end());
    return levelgen::map_text(all, TEXTURE_NAMES, levelgen::TextureForm::VALVE);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_shapes SHAPE|all FOLDER [PACKAGES]\n"
                             "  writes FOLDER/SHAPE.map; PACKAGES is the folder of the texture packages\n"
                             "  (default ../../../../texture-wads, as the shared levels name them)\n  shapes:");
        for (const Shape& s : SHAPES) {
            std::fprintf(stderr, " %s", s.name);
        }
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::string which = argv[1], folder = argv[2];
    const std::string packages = argc > 3 ? argv[3] : "../../../../texture-wads";
    int written = 0;
    for (const Shape& s : SHAPES) {
        if (which != "all" && which != s.name) {
            continue;
        }
        const std::string path = folder + "/" + s.name + ".map";
        std::ofstream out(path, std::ios::binary);
        out << text(s, packages);
        if (!out) {
            std::fprintf(stderr, "bench_shapes: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "bench_shapes: no shape %s\n", which.c_str());
        return 2;
    }
    return 0;
}
