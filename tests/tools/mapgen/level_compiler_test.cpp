#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/room_level_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace mapgen;
using namespace mapgen_test;

namespace {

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
    const auto next = [&]() {
        do {
            std::getline(in, line);
        } while (!line.empty() && line[0] == '#');
        return line;
    };
    next(); // header
    int counts[6];
    for (int& c : counts) {
        c = std::stoi(next());
    }
    std::vector<int> model_polygons;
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
    for (int f = 0; f < counts[3]; ++f) {
        next();
        for (int k = 0; k < 3; ++k) {
            std::getline(in, line);
        }
    }
    std::vector<std::vector<Vec3>> out;
    for (int p = 0; p < model_polygons[0]; ++p) {
        std::istringstream l(next());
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
    for (const char* name : {"rplanes.txt", "rtrees.txt", "pvs.bin", "volume.txt", "graph.txt", "textures.txt",
                             "patches.txt", "info.txt", "geometry.txt", "lightmap.bin", "lights.txt"}) {
        EXPECT_NE(files.find(name), nullptr) << name;
    }
    // Floor, ceiling and four walls of the inside; nothing of the outside.
    EXPECT_NEAR(drawn_area(files), 2 * 256.0 * 256.0 + 4 * 256.0 * 128.0, 1e-3);
    for (const auto& p : world_polygons(files)) {
        for (const Vec3& c : p) {
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_GE(c[k], 0.0);
                EXPECT_LE(c[k], k == 2 ? 128.0 : 256.0);
            }
        }
    }
}
