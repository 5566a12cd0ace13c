// A level of brushes turned to odd angles and columns of many sides, as an
// editor writes them (plane points rounded to whole units by older editors,
// to six decimals by newer ones), compiled by mapgen's brush map road and
// loaded by the world loader: no polygon is reported not convex.
#include "render/world_view.h"
#include "tools/mapgen/brush_map_build.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using P3 = std::array<double, 3>;

P3 minus(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::string number(double v, bool whole)
{
    char text[32];
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.6f", whole ? std::round(v) : v);
    return text;
}

// A face line through three points, ordered so that `inside` lies behind it
// (the editors' order: the normal is (c - a) x (b - a)).
std::string face(P3 a, P3 b, P3 c, const P3& inside, bool whole)
{
    if (dot(cross(minus(c, a), minus(b, a)), minus(inside, a)) > 0) {
        std::swap(b, c);
    }
    std::string line;
    for (const P3& p : {a, b, c}) {
        line += "( " + number(p[0], whole) + " " + number(p[1], whole) + " " + number(p[2], whole) + " ) ";
    }
    return line + "rock 0 0 0 1 1\n";
}

// A box of half sizes h about `centre`, turned by yaw, pitch and roll.
std::string turned_box(const P3& centre, const P3& h, const P3& angles, bool whole)
{
    const auto turn = [&](P3 p) {
        const double cy = std::cos(angles[0]), sy = std::sin(angles[0]);
        const double cp = std::cos(angles[1]), sp = std::sin(angles[1]);
        const double cr = std::cos(angles[2]), sr = std::sin(angles[2]);
        p = {p[0], cr * p[1] - sr * p[2], sr * p[1] + cr * p[2]};
        p = {cp * p[0] + sp * p[2], p[1], -sp * p[0] + cp * p[2]};
        p = {cy * p[0] - sy * p[1], sy * p[0] + cy * p[1], p[2]};
        return P3{centre[0] + p[0], centre[1] + p[1], centre[2] + p[2]};
    };
    const auto corner = [&](int sx, int sy, int sz) { return turn({sx * h[0], sy * h[1], sz * h[2]}); };
    std::string text = "{\n";
    for (int axis = 0; axis < 3; ++axis) {
        for (const int side : {-1, 1}) {
            std::array<int, 3> s{};
            s[static_cast<size_t>(axis)] = side;
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            std::array<int, 3> a = s, b = s, c = s;
            a[static_cast<size_t>(u)] = -1, a[static_cast<size_t>(v)] = -1;
            b[static_cast<size_t>(u)] = 1, b[static_cast<size_t>(v)] = -1;
            c[static_cast<size_t>(u)] = -1, c[static_cast<size_t>(v)] = 1;
            text += face(corner(a[0], a[1], a[2]), corner(b[0], b[1], b[2]), corner(c[0], c[1], c[2]), centre, whole);
        }
    }
    return text + "}\n";
}

// An upright column of `sides` sides, radius r, from z0 to z1.
std::string column(const P3& base, double r, int sides, double z0, double z1, double phase)
{
    const P3 inside{base[0], base[1], (z0 + z1) / 2};
    std::string text = "{\n";
    for (int i = 0; i < sides; ++i) {
        const double a0 = phase + 6.283185307179586 * i / sides;
        const double a1 = phase + 6.283185307179586 * (i + 1) / sides;
        const P3 p{base[0] + r * std::cos(a0), base[1] + r * std::sin(a0), z0};
        const P3 q{base[0] + r * std::cos(a1), base[1] + r * std::sin(a1), z0};
        text += face(p, q, {p[0], p[1], z1}, inside, false);
    }
    text += face({base[0], base[1], z0}, {base[0] + 1, base[1], z0}, {base[0], base[1] + 1, z0}, inside, true);
    text += face({base[0], base[1], z1}, {base[0] + 1, base[1], z1}, {base[0], base[1] + 1, z1}, inside, true);
    return text + "}\n";
}

std::string box(const P3& lo, const P3& hi)
{
    const P3 mid{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    return turned_box(mid, {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2}, {0, 0, 0}, true);
}

// A sealed room of 512 x 512 x 256 from (far, far, 0) holding turned boxes
// and columns of 12 to 64 sides, some of them crossing one another and the
// walls. Most are detail, so that visibility stays that of a few cells.
std::string odd_angle_map(uint32_t seed, double far)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(40.0, 472.0);
    std::uniform_real_distribution<double> size(6.0, 48.0);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    const auto wall = [far](double x0, double y0, double z0, double x1, double y1, double z1) {
        return box({far + x0, far + y0, z0}, {far + x1, far + y1, z1});
    };
    std::string world = wall(-16, -16, -16, 528, 528, 0) + wall(-16, -16, 256, 528, 528, 272) +
                        wall(-16, -16, 0, 0, 528, 256) + wall(512, -16, 0, 528, 528, 256) +
                        wall(0, -16, 0, 512, 0, 256) + wall(0, 512, 0, 512, 528, 256);
    std::string detail;
    for (int i = 0; i < 24; ++i) {
        const P3 centre{far + at(rng), far + at(rng), at(rng) / 2};
        const P3 half{size(rng), size(rng), size(rng)};
        (i < 2 ? world : detail) += turned_box(centre, half, {angle(rng), angle(rng), angle(rng)}, i % 2 == 0);
    }
    const int sides[] = {12, 24, 32, 48, 64};
    for (int i = 0; i < 10; ++i) {
        const double r = size(rng);
        const P3 base{far + at(rng), far + at(rng), 0};
        const double top = 40 + at(rng) / 3;
        (i < 1 ? world : detail) += column(base, r, sides[i % 5], -8 + 4 * (i % 3), top, angle(rng));
    }
    const std::string start = number(far + 8, true) + " " + number(far + 8, true) + " 248";
    const std::string lamp = number(far + 256, true) + " " + number(far + 256, true) + " 240";
    return "{\n\"classname\" \"worldspawn\"\n" + world + "}\n{\n\"classname\" \"func_detail\"\n" + detail + "}\n" +
           "{\n\"classname\" \"info_player_start\"\n\"origin\" \"" + start + "\"\n}\n" +
           "{\n\"classname\" \"light\"\n\"origin\" \"" + lamp + "\"\n\"light\" \"300\"\n}\n";
}

// Where real levels reach: floats hold corners there to a few ten
// thousandths, a turn the loader sees on short edges.
constexpr double FAR = 3000.0;

class OddAngleLevel : public WorldView {};

} // namespace

TEST_F(OddAngleLevel, LoadsWithNoPolygonNotConvex)
{
    int polygons = 0;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        mapgen::MapFiles files;
        mapgen::CompileReport report;
        std::string error;
        const mapgen::TextureSearch search{tree_.path("kavrin"), tree_.path("pictures"), "odd"};
        ASSERT_TRUE(mapgen::build_brush_map(odd_angle_map(seed, FAR), search, files, report,
                                            [](const std::string&) {}, error))
            << "seed " << seed << ": " << error;
        const std::string name = "odd" + std::to_string(seed);
        write_files(name, files);
        ASSERT_EQ(load(name), 1) << "seed " << seed;
        EXPECT_FALSE(capture_.contains("not convex")) << "seed " << seed;
        EXPECT_FALSE(capture_.contains("Angle magic")) << "seed " << seed;
        polygons += world_.polygon_count;
        world_.close_map();
    }
    EXPECT_GT(polygons, 1000); // the columns' sides and the boxes' cut faces
}

