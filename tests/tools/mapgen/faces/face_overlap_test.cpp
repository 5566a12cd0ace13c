// Overlapping brushes as mappers build them (stairs of boxes running into
// the wall, a door of two boxes): the geometry written covers each place
// once, and its area is the surface one sees; a see-through brush never cuts
// away the solid face it lies on.
#include "tools/mapgen/brush_map_build.h"

#include "tools/mapgen/brush_map_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using V3 = std::array<double, 3>;

double dot3(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross3(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::vector<std::string> file_lines(const mapgen::MapFiles& files, const char* name)
{
    const mapgen::MapFile* file = files.find(name);
    EXPECT_NE(file, nullptr) << name;
    std::istringstream in(file != nullptr ? std::string(file->bytes.begin(), file->bytes.end()) : "");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

struct WrittenPolygon {
    std::vector<V3> corners;
    bool warped = false; // a liquid's
};

// The polygons of geometry.txt, read here on their own, and whether their
// patch (patches.txt) warps.
std::vector<WrittenPolygon> written_polygons(const mapgen::MapFiles& files)
{
    std::vector<bool> warps;
    const std::vector<std::string> patches = file_lines(files, "patches.txt");
    for (size_t k = 2; k < patches.size(); ++k) {
        std::istringstream line(patches[k]);
        double texture = 0, speed_u = 0, speed_v = 0;
        int mode = 0;
        line >> texture >> speed_u >> speed_v >> mode;
        warps.push_back(mode != 0);
    }
    const std::vector<std::string> lines = file_lines(files, "geometry.txt");
    size_t at = 1; // past the magic line
    const auto next = [&]() { return std::istringstream(at < lines.size() ? lines[at++] : ""); };
    long counts[6] = {};
    for (long& c : counts) {
        next() >> c;
    }
    at += static_cast<size_t>(counts[0]);
    std::vector<V3> vertices(static_cast<size_t>(counts[1]));
    for (V3& v : vertices) {
        next() >> v[0] >> v[1] >> v[2];
    }
    at += static_cast<size_t>(counts[2]);
    std::vector<bool> face_warps;
    for (long f = 0; f < counts[3]; ++f) {
        int plane = 0;
        size_t patch = 0;
        next() >> plane >> patch;
        face_warps.push_back(patch < warps.size() && warps[patch]);
        at += 3;
    }
    std::vector<WrittenPolygon> polygons(static_cast<size_t>(counts[4]));
    for (WrittenPolygon& p : polygons) {
        std::istringstream line = next();
        size_t face = 0;
        size_t n = 0;
        line >> face >> n;
        p.warped = face < face_warps.size() && face_warps[face];
        for (size_t k = 0; k < n; ++k) {
            size_t v = 0;
            int unused = 0;
            line >> v >> unused;
            p.corners.push_back(v < vertices.size() ? vertices[v] : V3{});
        }
    }
    EXPECT_EQ(at, lines.size()) << "geometry.txt read to its end";
    return polygons;
}

V3 normal_of(const std::vector<V3>& p)
{
    V3 n{};
    for (size_t k = 0; k < p.size(); ++k) {
        const V3 c = cross3(p[k], p[(k + 1) % p.size()]);
        n = {n[0] + c[0], n[1] + c[1], n[2] + c[2]};
    }
    const double len = std::sqrt(dot3(n, n));
    return len > 0 ? V3{n[0] / len, n[1] / len, n[2] / len} : n;
}

using Flat = std::vector<std::array<double, 2>>;

double flat_area(const Flat& p)
{
    double a = 0.0;
    for (size_t k = 0; k < p.size(); ++k) {
        const auto& u = p[k];
        const auto& v = p[(k + 1) % p.size()];
        a += u[0] * v[1] - v[0] * u[1];
    }
    return std::fabs(a) / 2.0;
}

// The area two convex polygons on one plane share.
double shared_area(Flat a, const Flat& b)
{
    double turn = 0.0; // b's winding sense
    for (size_t k = 0; k < b.size(); ++k) {
        turn += b[k][0] * b[(k + 1) % b.size()][1] - b[(k + 1) % b.size()][0] * b[k][1];
    }
    for (size_t k = 0; k < b.size() && !a.empty(); ++k) {
        const auto& e0 = b[k];
        const auto& e1 = b[(k + 1) % b.size()];
        const auto side = [&](const std::array<double, 2>& q) {
            return ((e1[0] - e0[0]) * (q[1] - e0[1]) - (e1[1] - e0[1]) * (q[0] - e0[0])) * (turn > 0 ? 1 : -1);
        };
        Flat kept;
        for (size_t i = 0; i < a.size(); ++i) {
            const auto& p = a[i];
            const auto& q = a[(i + 1) % a.size()];
            const double sp = side(p);
            const double sq = side(q);
            if (sp >= 0) {
                kept.push_back(p);
            }
            if ((sp >= 0) != (sq >= 0)) {
                const double t = sp / (sp - sq);
                kept.push_back({p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t});
            }
        }
        a = kept;
    }
    return a.size() >= 3 ? flat_area(a) : 0.0;
}

struct Coverage {
    double area = 0.0;   // of every polygon but the liquids'
    double shared = 0.0; // covered twice or more, summed over pairs
};

// Polygons on one plane facing one way are compared pair by pair.
Coverage coverage(const std::vector<WrittenPolygon>& polygons)
{
    std::map<std::array<long, 4>, std::vector<Flat>> by_plane;
    Coverage c;
    for (const WrittenPolygon& polygon : polygons) {
        const std::vector<V3>& p = polygon.corners;
        const V3 n = normal_of(p);
        const double d = dot3(n, p[0]);
        const std::array<long, 4> key{std::lround(n[0] * 1e4), std::lround(n[1] * 1e4), std::lround(n[2] * 1e4),
                                      std::lround(d * 10)};
        const V3 u = std::fabs(n[0]) < 0.9 ? cross3(n, V3{1, 0, 0}) : cross3(n, V3{0, 1, 0});
        const V3 v = cross3(n, u);
        Flat flat;
        for (const V3& x : p) {
            flat.push_back({dot3(x, u), dot3(x, v)});
        }
        const double area = flat_area(flat) / dot3(u, u);
        c.area += polygon.warped ? 0.0 : area;
        for (const Flat& other : by_plane[key]) {
            c.shared += shared_area(flat, other) / dot3(u, u);
        }
        by_plane[key].push_back(flat);
    }
    return c;
}

// Six steps up to the east wall of a room 256 x 128 x 192, each a box from
// its front to inside the wall and from inside the floor to its top.
std::string stairs(const char* classname_of_odd_steps, const std::string& first_brushes = "")
{
    std::string world_steps;
    std::string odd_steps;
    for (int k = 0; k < 6; ++k) {
        const std::string step = maptext::box({32 + 16 * k, 32, -8}, {264, 96, 8 * (k + 1)}, "stair");
        (k % 2 == 1 && classname_of_odd_steps != nullptr ? odd_steps : world_steps) += step;
    }
    const std::string room = maptext::hollow_room({0, 0, 0}, {256, 128, 192}, "wall");
    std::string text = maptext::world(first_brushes + room + world_steps);
    if (!odd_steps.empty()) {
        text += maptext::entity(std::string("\"classname\" \"") + classname_of_odd_steps + "\"\n", odd_steps);
    }
    return text;
}

// The surface the room and the stairs show: the room's inside, less what the
// stairs stand on and lean against, plus their tops, fronts and sides.
constexpr double STAIRS_AREA =
    2.0 * (256 * 128 + 256 * 192 + 128 * 192) + 2.0 * (16 * (8 + 16 + 24 + 32 + 40) + 144 * 48);
// Water over the first steps' foot, the first brush of the map: where its
// sides lie on the steps' sides, the steps' are drawn.
const std::string WATER = maptext::box({0, 32, 0}, {64, 96, 4}, "*water");
// A door of two boxes, 8 thick, overlapping at a corner: both sides of the
// two rectangles' union and its rim.
const std::string DOOR = maptext::entity("\"classname\" \"func_door\"\n",
                                         maptext::box({100, 104, 100}, {132, 112, 150}, "door") +
                                             maptext::box({116, 104, 120}, {148, 112, 170}, "door"));
constexpr double DOOR_AREA = 2 * (2 * 32 * 50 - 16 * 30) + 8 * (2 * (2 * 32 + 2 * 50) - 2 * (16 + 30));

// The editor's text through mapgen's whole brush map road.
void compile(const std::string& text, mapgen::MapFiles& files)
{
    mapgen::CompileReport report;
    std::string error;
    ASSERT_TRUE(mapgen::build_brush_map(text, {"base", "pictures", "level"}, files, report,
                                        [](const std::string&) {}, error))
        << error;
}

struct OverlapCase {
    const char* name;
    std::string text;
    double area;
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class OverlappingBrushes : public ::testing::TestWithParam<OverlapCase> {};

} // namespace

TEST_P(OverlappingBrushes, CoverEachPlaceOnceWithTheSurfaceTheyShow)
{
    mapgen::MapFiles files;
    ASSERT_NO_FATAL_FAILURE(compile(GetParam().text + maptext::start(16, 64, 40), files));
    const Coverage c = coverage(written_polygons(files));
    EXPECT_LT(c.shared, 0.01);
    EXPECT_NEAR(c.area, GetParam().area, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, OverlappingBrushes,
    ::testing::Values(OverlapCase{"StairsOfTheWorld", stairs(nullptr), STAIRS_AREA},
                      OverlapCase{"StairsHalfDetail", stairs("func_detail"), STAIRS_AREA},
                      OverlapCase{"WaterBeforeTheStairs", stairs("func_detail", WATER), STAIRS_AREA},
                      OverlapCase{"ADoorOfTwoBoxes", stairs(nullptr) + DOOR, STAIRS_AREA + DOOR_AREA}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

// A pool of two overlapping boxes of water: no wall of either stands inside
// the other (a liquid's inside is open, so the tree keeps such faces), and
// where their tops lie on one another the surface is written once.
TEST(OverlappingBrushes, APoolOfTwoBoxesShowsNoWallInside)
{
    const std::array<std::array<double, 6>, 2> pools{{{32, 32, 0, 128, 96, 48}, {96, 48, 0, 192, 112, 48}}};
    std::string water;
    for (const auto& p : pools) {
        water += maptext::box({int(p[0]), int(p[1]), int(p[2])}, {int(p[3]), int(p[4]), int(p[5])}, "*water");
    }
    mapgen::MapFiles files;
    const std::string room = maptext::hollow_room({0, 0, 0}, {256, 128, 192}, "wall");
    ASSERT_NO_FATAL_FAILURE(compile(maptext::world(room + water) + maptext::start(200, 16, 100), files));
    const std::vector<WrittenPolygon> polygons = written_polygons(files);
    EXPECT_LT(coverage(polygons).shared, 0.01);
    int liquid = 0;
    for (const WrittenPolygon& p : polygons) {
        if (!p.warped) {
            continue;
        }
        ++liquid;
        V3 centre{};
        for (const V3& c : p.corners) {
            centre = {centre[0] + c[0] / p.corners.size(), centre[1] + c[1] / p.corners.size(),
                      centre[2] + c[2] / p.corners.size()};
        }
        for (const auto& box : pools) {
            const bool inside = centre[0] > box[0] + 0.5 && centre[0] < box[3] - 0.5 && centre[1] > box[1] + 0.5 &&
                                centre[1] < box[4] - 0.5 && centre[2] > box[2] + 0.5 && centre[2] < box[5] - 0.5;
            EXPECT_FALSE(inside) << "a liquid polygon at " << centre[0] << " " << centre[1] << " " << centre[2];
        }
    }
    EXPECT_GT(liquid, 3); // the top and the sides that face the room
}

// A pool whose walls and floor wear a liquid's skip texture: the compilers
// of the editors leave those faces undrawn, so only its top shows (facing
// out and in), and none of its walls.
TEST(OverlappingBrushes, APoolOfSkipWallsShowsOnlyItsTop)
{
    std::string pool = maptext::box({32, 32, 0}, {128, 96, 48}, "*waterskip");
    pool.replace(pool.rfind("*waterskip"), std::string("*waterskip").size(), "*water"); // the last face: +z
    mapgen::MapFiles files;
    const std::string room = maptext::hollow_room({0, 0, 0}, {256, 128, 192}, "wall");
    ASSERT_NO_FATAL_FAILURE(compile(maptext::world(room + pool) + maptext::start(200, 16, 100), files));
    int liquid = 0;
    for (const WrittenPolygon& p : written_polygons(files)) {
        if (!p.warped) {
            continue;
        }
        ++liquid;
        for (const V3& c : p.corners) {
            EXPECT_EQ(c[2], 48.0) << "a liquid polygon off the pool's top";
        }
    }
    EXPECT_GE(liquid, 2);
}
