// bench_round_shapes SHAPE FACES [--radius R] [--at X Y Z] [--height H] [--detail]:
// writes to standard output a brush map of a box room (1,280 units a side)
// holding round things of many faces, as makers shape them, for timing the
// compiler on them (`mapgen --threads N FILE.map`):
//   ball FACES      a faceted ball (radius 192, in the middle of the room)
//   column SIDES    a column of that many sides, floor to ceiling (or --height)
//   dome FACES      the upper half of a ball of FACES faces sunk in the floor
//   balls FACES     three balls of FACES faces side by side
// --radius and --at move the ball or dome (the column's axis: X Y); with
// --detail the shapes are one func_detail instead of structural.
#include "tests/tools/mapgen/brush_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mapgen::Vec3;
using Planes = std::vector<std::pair<Vec3, double>>;

constexpr double ROOM = 640; // half the room's side; the floor is at 0

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 unit(const Vec3& a)
{
    const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / len, a[1] / len, a[2] / len};
}

// A face as three points of its plane, in the order that makes its normal
// point out of the brush.
void write_brush(const Planes& planes)
{
    std::printf("{\n");
    for (const auto& [raw, raw_dist] : planes) {
        const double len = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2]);
        const Vec3 n = unit(raw);
        const double dist = raw_dist / len;
        const Vec3 helper = std::fabs(n[2]) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        const Vec3 u = unit(cross(helper, n));
        const Vec3 v = cross(n, u);
        const Vec3 p{n[0] * dist, n[1] * dist, n[2] * dist};
        constexpr double S = 64;
        std::printf("( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) rock 0 0 0 1 1\n", p[0], p[1], p[2],
                    p[0] + v[0] * S, p[1] + v[1] * S, p[2] + v[2] * S, p[0] + u[0] * S, p[1] + u[1] * S,
                    p[2] + u[2] * S);
    }
    std::printf("}\n");
}

Planes box(const Vec3& lo, const Vec3& hi)
{
    return {{{1, 0, 0}, hi[0]},  {{-1, 0, 0}, -lo[0]}, {{0, 1, 0}, hi[1]},
            {{0, -1, 0}, -lo[1]}, {{0, 0, 1}, hi[2]},  {{0, 0, -1}, -lo[2]}};
}

Planes column(size_t sides, double x, double y, double radius, double height)
{
    Planes planes;
    for (size_t i = 0; i < sides; ++i) {
        const double a = 2 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(sides);
        const Vec3 n{std::cos(a), std::sin(a), 0};
        planes.push_back({n, n[0] * x + n[1] * y + radius});
    }
    planes.push_back({{0, 0, 1}, height});
    planes.push_back({{0, 0, -1}, 0});
    return planes;
}

// The faces of a ball above its middle, closed by a plane a little under it
// that lies within the floor.
Planes dome(size_t faces, const Vec3& centre, double radius)
{
    Planes planes;
    for (const auto& p : mapgen_test::ball_planes(faces, centre, radius)) {
        if (p.first[2] > 0) {
            planes.push_back(p);
        }
    }
    planes.push_back({{0, 0, -1}, -(centre[2] - 8)});
    return planes;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_round_shapes ball|column|dome|balls FACES [--radius R] [--at X Y Z] [--height H] "
                         "[--detail]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return usage();
    }
    const std::string shape = argv[1];
    const long faces = std::atol(argv[2]);
    if (faces < 4 || faces > 100000) {
        return usage();
    }
    const bool is_dome = shape == "dome";
    const bool is_column = shape == "column";
    double radius = is_column ? 64 : 192;
    Vec3 at{0, 0, is_dome ? 0.0 : ROOM};
    double height = 2 * ROOM;
    bool detail = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--radius") == 0 && i + 1 < argc) {
            radius = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--at") == 0 && i + 3 < argc) {
            at = {std::atof(argv[i + 1]), std::atof(argv[i + 2]), std::atof(argv[i + 3])};
            i += 3;
        } else if (std::strcmp(argv[i], "--height") == 0 && i + 1 < argc) {
            height = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--detail") == 0) {
            detail = true;
        } else {
            return usage();
        }
    }
    const auto n = static_cast<size_t>(faces);
    std::vector<Planes> shapes;
    if (shape == "ball") {
        shapes.push_back(mapgen_test::ball_planes(n, at, radius));
    } else if (is_column) {
        shapes.push_back(column(n, at[0], at[1], radius, height));
    } else if (is_dome) {
        shapes.push_back(dome(n, at, radius));
    } else if (shape == "balls") {
        for (const double x : {-384.0, 0.0, 384.0}) {
            shapes.push_back(mapgen_test::ball_planes(n, {at[0] + x, at[1] + x / 3, at[2] + x / 4}, radius * 0.75));
        }
    } else {
        return usage();
    }
    const double t = 16;
    std::printf("{\n\"classname\" \"worldspawn\"\n");
    write_brush(box({-ROOM - t, -ROOM - t, -t}, {-ROOM, ROOM + t, 2 * ROOM + t}));
    write_brush(box({ROOM, -ROOM - t, -t}, {ROOM + t, ROOM + t, 2 * ROOM + t}));
    write_brush(box({-ROOM, -ROOM - t, -t}, {ROOM, -ROOM, 2 * ROOM + t}));
    write_brush(box({-ROOM, ROOM, -t}, {ROOM, ROOM + t, 2 * ROOM + t}));
    write_brush(box({-ROOM, -ROOM, -t}, {ROOM, ROOM, 0}));
    write_brush(box({-ROOM, -ROOM, 2 * ROOM}, {ROOM, ROOM, 2 * ROOM + t}));
    if (!detail) {
        for (const Planes& s : shapes) {
            write_brush(s);
        }
    }
    std::printf("}\n");
    if (detail) {
        std::printf("{\n\"classname\" \"func_detail\"\n");
        for (const Planes& s : shapes) {
            write_brush(s);
        }
        std::printf("}\n");
    }
    std::printf("{\n\"classname\" \"light\"\n\"origin\" \"-400 -400 600\"\n\"light\" \"300\"\n}\n");
    std::printf("{\n\"classname\" \"info_player_start\"\n\"origin\" \"-400 -400 32\"\n\"angle\" \"0\"\n}\n");
    return 0;
}
