/*
 * Tests of the level compiler that compile small room levels built with the fixture's helpers and
 * check the files produced. A hand-written reader walks geometry.txt to recover the world model's
 * drawn polygons, and their summed area measures which faces the compiler chose to draw. The tests
 * cover a plain room, a leak and its path, refused levels, faces hidden by other brushes, repeat
 * compiles giving identical bytes, and the client-file check catching one corrupted line. Each
 * test owns its MapFiles, report and error string and may reuse them across several compiles.
 */
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/write/client_check.h"
#include "tools/mapgen/write/client_files.h"
#include "tools/mapgen/room_level_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace mapgen;
using namespace mapgen_test;

namespace {

// Gives the named file's bytes as text, or an empty string when no file has that name, so a
// missing geometry.txt reads as an empty stream.
std::string text_of(const MapFiles& files, const std::string& name)
{
    const MapFile* f = files.find(name);
    return f != nullptr ? std::string(f->bytes.begin(), f->bytes.end()) : std::string();
}

// The drawn polygons of geometry.txt, world model only, as corner lists.
std::vector<std::vector<Vec3>> world_polygons(const MapFiles& files)
{
    std::istringstream in(text_of(files, "geometry.txt"));
    std::string line;
    // Reads a line, skipping those that begin with '#'. An empty line ends the loop and is
    // returned as it is.
    const auto next = [&]() {
        do {
            std::getline(in, line);
        } while (!line.empty() && line[0] == '#');
        return line;
    };
    next(); // header
    // Six counts follow the header. Only the first four are used: models, vertices, a number of
    // single lines to skip, and faces.
    int counts[6];
    for (int& c : counts) {
        c = std::stoi(next());
    }
    std::vector<int> model_polygons;
    // Each model line holds four integers, and the last is that model's polygon count.
    for (int m = 0; m < counts[0]; ++m) {
        std::istringstream l(next());
        int a, b, c, n;
        l >> a >> b >> c >> n;
        model_polygons.push_back(n);
    }
    std::vector<Vec3> vertices;
    for (int v = 0; v < counts[1]; ++v) {
        std::istringstream l(next());
        Vec3 p;
        l >> p[0] >> p[1] >> p[2];
        vertices.push_back(p);
    }
    for (int u = 0; u < counts[2]; ++u) {
        next();
    }
    // A face takes four lines: one read through next and three read raw, so a '#' line among those
    // three is not skipped.
    for (int f = 0; f < counts[3]; ++f) {
        next();
        for (int k = 0; k < 3; ++k) {
            std::getline(in, line);
        }
    }
    std::vector<std::vector<Vec3>> out;
    // The world model's polygons are the first counts of polygon lines, so the first model line is
    // taken as the world's.
    for (int p = 0; p < model_polygons[0]; ++p) {
        std::istringstream l(next());
        // A polygon line is a face index and a corner count, then one vertex index per corner,
        // each followed by a second integer that is read and dropped.
        int face, n;
        l >> face >> n;
        std::vector<Vec3> corners;
        for (int k = 0; k < n; ++k) {
            int v, zero;
            l >> v >> zero;
            corners.push_back(vertices[static_cast<size_t>(v)]);
        }
        out.push_back(corners);
    }
    return out;
}

// Fans triangles out from corner 0 and sums their cross products; half the sum's length is a
// planar polygon's area. For the unit square (0,0,0),(1,0,0),(1,1,0),(0,1,0), the two cross
// products each have z 1, so the sum is 2 and the area is 1. Fewer than three corners give 0.
double area(const std::vector<Vec3>& corners)
{
    Vec3 sum{};
    for (size_t i = 2; i < corners.size(); ++i) {
        const Vec3 a{corners[i - 1][0] - corners[0][0], corners[i - 1][1] - corners[0][1], corners[i - 1][2] - corners[0][2]};
        const Vec3 b{corners[i][0] - corners[0][0], corners[i][1] - corners[0][1], corners[i][2] - corners[0][2]};
        sum[0] += a[1] * b[2] - a[2] * b[1];
        sum[1] += a[2] * b[0] - a[0] * b[2];
        sum[2] += a[0] * b[1] - a[1] * b[0];
    }
    return 0.5 * std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
}

double drawn_area(const MapFiles& files)
{
    double total = 0.0;
    for (const auto& p : world_polygons(files)) {
        total += area(p);
    }
    return total;
}

bool compile(const LevelModel& level, MapFiles& files, CompileReport& report, std::string& error)
{
    return compile_level(level, files, report, error);
}

} // namespace

TEST(LevelCompiler, ABoxRoomDrawsOnlyItsInsideFaces)
{
    MapFiles files;
    CompileReport report;
    std::string error;
    ASSERT_TRUE(compile(box_room(), files, report, error)) << error;
    // Every one of these files must be present after a successful compile.
    for (const char* name : {"rplanes.txt", "rtrees.txt", "pvs.bin", "volume.txt", "graph.txt", "textures.txt",
                             "patches.txt", "info.txt", "geometry.txt", "lightmap.bin", "lights.txt"}) {
        EXPECT_NE(files.find(name), nullptr) << name;
    }
    // Floor, ceiling and four walls of the inside; nothing of the outside.
    EXPECT_NEAR(drawn_area(files), 2 * 256.0 * 256.0 + 4 * 256.0 * 128.0, 1e-3);
    // Every corner lies within the room's inside (0..256 on x and y, 0..128 on z), so no outward
    // face of the walls was drawn.
    for (const auto& p : world_polygons(files)) {
        for (const Vec3& c : p) {
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_GE(c[k], 0.0);
                EXPECT_LE(c[k], k == 2 ? 128.0 : 256.0);
            }
        }
    }
}

TEST(LevelCompiler, ALeakNamesThePlaceAndGivesThePathOut)
{
    // The room with a hole in its +x wall: the wall is two brushes beside a gap.
    LevelModel level = empty_level();
    // The room is built with every wall but the high-x one; the next two brushes stand in that
    // wall's place, leaving a gap from y 100 to 140.
    add_room(level, {0, 0, 0}, {256, 256, 128}, 10, ALL_SIDES & ~HIGH_X);
    level.brushes.push_back(box_brush({256, -16, -16}, {272, 100, 144}, 300));
    level.brushes.push_back(box_brush({256, 140, -16}, {272, 272, 144}, 301));
    add_start(level, {64, 64, 64}, 7);
    MapFiles files;
    CompileReport report;
    std::string error;
    // A leak fails the compile and writes no files.
    ASSERT_FALSE(compile(level, files, report, error));
    // rfind with position 0 matches only at the start, so the error must begin with this text; 7
    // is the line number passed to add_start.
    EXPECT_EQ(error.rfind("leak: info_player_start at line 7", 0), 0u) << error;
    EXPECT_TRUE(files.files.empty());
    ASSERT_GE(report.leak_path.size(), 2u);
    EXPECT_EQ(report.leak_path.front(), (Vec3{64, 64, 64}));
    // The path leaves through the gap and ends beyond the walls.
    bool through_gap = false;
    for (const Vec3& p : report.leak_path) {
        // A point counts as in the gap when it lies within the wall's thickness on x and between
        // the two wall brushes on y.
        through_gap = through_gap || (p[0] >= 256 && p[0] <= 272 && p[1] > 100 && p[1] < 140);
    }
    EXPECT_TRUE(through_gap);
    const Vec3& last = report.leak_path.back();
    // The path's last point lies past the walls' outer extents, which are -16..272 on x and y and
    // -16..144 on z.
    EXPECT_TRUE(last[0] > 272 || last[0] < -16 || last[1] > 272 || last[1] < -16 || last[2] > 144 || last[2] < -16);
    const std::string pts = write_leak_points(report.leak_path);
    // write_leak_points writes one line per path point, starting with the start point.
    EXPECT_EQ(pts.rfind("64 64 64\n", 0), 0u) << pts;
    EXPECT_EQ(static_cast<size_t>(std::count(pts.begin(), pts.end(), '\n')), report.leak_path.size());

    // Sealed, the same level compiles.
    level.brushes.push_back(box_brush({256, 90, -16}, {272, 150, 144}, 302));
    // The same files, report and error are reused; the gap-filling brush overlaps both wall
    // brushes.
    EXPECT_TRUE(compile(level, files, report, error)) << error;
}

TEST(LevelCompiler, BadLevelsAreRefused)
{
    struct Case {
        const char* why;
        LevelModel level;
        const char* message;
    };
    LevelModel bad_brush = box_room();
    // Cutting brush 3 down to three faces makes it invalid, and the message locates it by its line
    // and entity.
    bad_brush.brushes[3].faces.resize(3);
    LevelModel no_inside = empty_level();
    no_inside.brushes.push_back(box_brush({0, 0, 0}, {64, 64, 64}));
    const Case cases[] = {
        {"no brush", empty_level(), "the level has no brush"},
        {"a brush of three faces", bad_brush, "line 40: entity 0: a brush needs at least four faces"},
        {"a lone block: nothing closed", no_inside, "the level has no open space"},
    };
    for (const Case& c : cases) {
        MapFiles files;
        CompileReport report;
        std::string error;
        EXPECT_FALSE(compile(c.level, files, report, error)) << c.why;
        // Only a substring of the error is required, so extra context around the message is
        // allowed.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.why << ": " << error;
    }
}

TEST(LevelCompiler, FacesAgainstOtherBrushesAreNotDrawn)
{
    MapFiles files;
    CompileReport report;
    std::string error;
    const double room = 2 * 256.0 * 256.0 + 4 * 256.0 * 128.0;
    struct Case {
        const char* why;
        LevelBrush brush;
        double area;      // drawn area beside the room's
        bool cuts_cells;  // the brush splits the structural tree (the clusters; detail splits only cells)
    };
    LevelBrush detail = box_brush({32, 32, 0}, {64, 64, 32}, 400, BrushRole::DETAIL);
    LevelBrush clip = box_brush({32, 32, 0}, {64, 64, 32}, 400, BrushRole::CLIP);
    // The clip brush's faces are hidden and untextured, which is why it adds no drawn area.
    for (LevelFace& f : clip.faces) {
        f.look = FaceLook::HIDDEN;
        f.texture = -1;
    }
    // Areas traced: the pillar's four sides are 4*32*128 = 16384, less 2048 for the floor and
    // ceiling it covers. For the sunk block, 2048 (+x side) + 2048 (two short sides) + 2048 (top)
    // - 2048 (wall covered) - 2048 (floor covered) = 2048.
    const Case cases[] = {
        {"a pillar from floor to ceiling", box_brush({100, 100, 0}, {132, 132, 128}, 400),
         4 * 32.0 * 128.0 - 2 * 32.0 * 32.0, true},
        {"a block sunk in the wall shows its part in the room: three sides and its top, less the wall and floor it covers",
         box_brush({-32, 32, 0}, {32, 96, 32}, 400), 64.0 * 32.0 + 2 * 32.0 * 32.0 + 32.0 * 64.0 - 2 * 64.0 * 32.0, true},
        {"a detail block on the floor: five faces less the floor it covers, no cut", detail, 4 * 32.0 * 32.0, false},
        {"a clip brush draws nothing", clip, 0.0, false},
    };
    ASSERT_TRUE(compile(box_room(), files, report, error)) << error;
    // summary[3] from the plain room is the baseline. A brush is taken to cut cells exactly when
    // this entry changes.
    const std::string plain_cells = report.summary[3];
    for (const Case& c : cases) {
        LevelModel level = box_room();
        level.brushes.push_back(c.brush);
        ASSERT_TRUE(compile(level, files, report, error)) << c.why << ": " << error;
        EXPECT_NEAR(drawn_area(files), room + c.area, 1e-3) << c.why;
        EXPECT_EQ(report.summary[3] != plain_cells, c.cuts_cells) << c.why << ": " << report.summary[3];
    }
}

TEST(LevelCompiler, TheSameLevelGivesTheSameBytes)
{
    // Rooms in a row, doorways in line: many portals, whose flows run in batches on every core.
    LevelModel level = empty_level();
    // Rooms start 272 apart. Each missing +x wall is replaced by three brushes that leave a
    // doorway at y 96..160 below z 96, and each room gets two floor-to-ceiling pillars.
    for (int r = 0; r < 6; ++r) {
        const double x = 272.0 * r;
        add_room(level, {x, 0, 0}, {x + 256, 256, 128}, 100 * r, ALL_SIDES & ~HIGH_X);
        level.brushes.push_back(box_brush({x + 256, -16, -16}, {x + 272, 96, 144}, 100 * r + 60));
        level.brushes.push_back(box_brush({x + 256, 160, -16}, {x + 272, 272, 144}, 100 * r + 61));
        level.brushes.push_back(box_brush({x + 256, 96, 96}, {x + 272, 160, 144}, 100 * r + 62));
        level.brushes.push_back(box_brush({x + 100, 40, 0}, {x + 140, 80, 128}, 100 * r + 63));
        level.brushes.push_back(box_brush({x + 60, 150, 0}, {x + 90, 220, 128}, 100 * r + 64));
    }
    // This wall closes the sixth room's open side so the level does not leak.
    level.brushes.push_back(box_brush({1632, -16, -16}, {1648, 272, 144}, 700)); // the last room's far wall
    add_start(level, {64, 128, 64});
    MapFiles first;
    MapFiles second;
    CompileReport report;
    std::string error;
    ASSERT_TRUE(compile(level, first, report, error)) << error;
    ASSERT_TRUE(compile(level, second, report, error)) << error;
    // Files are compared in order, so both runs must list the same files in the same sequence as
    // well as give the same bytes.
    ASSERT_EQ(first.files.size(), second.files.size());
    for (size_t i = 0; i < first.files.size(); ++i) {
        EXPECT_EQ(first.files[i].bytes, second.files[i].bytes) << first.files[i].name;
    }
}

// geometry.txt's vertices and polygons are read back on the workers: one
// line amiss among hundreds is found and named for what differs.
TEST(ClientFilesCheck, FindsAVertexOrPolygonAmissAmongManyReadOnTheWorkers)
{
    mapgen::SurfaceMap surfaces;
    surfaces.textures.push_back({"ostrel", "checker"});
    surfaces.patches.push_back(mapgen::patch_line(0, mapgen::PATCH_PLAIN));
    surfaces.faces.push_back(mapgen::SurfaceFace{0, 0, 0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    constexpr int COUNT = 2000;
    mapgen::Lightmaps lightmaps;
    for (int i = 0; i < COUNT; ++i) {
        // Vertex i is written as i, i % 7, 0. For i = 1234, 1234 % 7 = 2, which gives the line
        // "1234 2 0" used below.
        surfaces.vertices.push_back({static_cast<double>(i), static_cast<double>(i % 7), 0.0});
        // Triangle i uses vertices i, i+1 and i+2, wrapping at COUNT. Triangle 1500 is written as
        // face 0, count 3, then each vertex followed by 0: "0 3 1500 0 1501 0 1502 0".
        surfaces.polygons.push_back(mapgen::SurfacePolygon{0, 0, {i, (i + 1) % COUNT, (i + 2) % COUNT}});
        lightmaps.polygons.emplace_back();
    }
    mapgen::MapFiles files;
    std::string error;
    ASSERT_TRUE(mapgen::add_client_files(surfaces, lightmaps, {COUNT}, 1, {}, 0, files, error)) << error;
    const auto geometry = std::find_if(files.files.begin(), files.files.end(),
                                       [](const mapgen::MapFile& f) { return f.name == "geometry.txt"; });
    ASSERT_NE(geometry, files.files.end());
    const std::string text(geometry->bytes.begin(), geometry->bytes.end());
    const struct {
        const char* line;
        const char* amiss;
        const char* message;
    } cases[] = {{"\n1234 2 0\n", "\n1234 3 0\n", "a point differs"},
                 {"\n0 3 1500 0 1501 0 1502 0\n", "\n0 3 1500 0 1509 0 1502 0\n", "a polygon's vertex differs"},
                 {"\n0 3 1500 0 1501 0 1502 0\n", "\n0 3 1500 0 1501 0 x\n", "a line of integers does not read back"}};
    for (const auto& c : cases) {
        std::string broken = text;
        // The newlines around each pattern make it match a whole line; only its first occurrence
        // is replaced.
        const size_t at = broken.find(c.line);
        ASSERT_NE(at, std::string::npos) << c.line;
        broken.replace(at, std::string(c.line).size(), c.amiss);
        // Each case corrupts a fresh copy of the files, so the cases do not affect one another.
        mapgen::MapFiles bad = files;
        std::find_if(bad.files.begin(), bad.files.end(), [](const mapgen::MapFile& f) {
            return f.name == "geometry.txt";
        })->bytes.assign(broken.begin(), broken.end());
        // The check must fail, and its error must contain the message naming the kind of mismatch.
        EXPECT_FALSE(mapgen::check_client_files({}, {COUNT}, surfaces, lightmaps, 0, bad, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
