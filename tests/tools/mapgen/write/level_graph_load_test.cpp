// Levels drawn as an editor saves them, compiled the whole way, their route
// graph read back by the server.
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/read/level_from_brush_map.h"

#include "tools/mapgen/brush_map_text.h"
#include "server/route_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

// A face through q whose outward normal is (nx, ny, 0), as the editors write a wall.
std::string side(const maptext::Point& q, const int nx, const int ny)
{
    return maptext::face(maptext::point(q[0], q[1], q[2]) + " " + maptext::point(q[0] + ny, q[1] - nx, q[2]) + " " +
                             maptext::point(q[0], q[1], q[2] + 1),
                         "stone", false, "");
}

// An eight-sided column of half width 8 at (x, y), from the floor to z1.
std::string pillar(const int x, const int y, const int z1)
{
    std::string out = "{\n";
    for (const auto& [nx, ny] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        out += side({x + 8 * nx, y + 8 * ny, 0}, nx, ny);
    }
    for (const auto& [nx, ny] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
        out += side({x + 8 * nx, y + 5 * ny, 0}, nx, ny);
    }
    out += maptext::face(maptext::point(x, y, 0) + " " + maptext::point(x + 1, y, 0) + " " +
                             maptext::point(x, y + 1, 0),
                         "stone", false, "");
    out += maptext::face(maptext::point(x, y, z1) + " " + maptext::point(x, y + 1, z1) + " " +
                             maptext::point(x + 1, y, z1),
                         "stone", false, "");
    return out + "}\n";
}

class LevelGraphLoad : public RouteFixture {
protected:
    // The level's graph.txt, compiled from the map text the whole way.
    std::string compiled_graph(const std::string& text, uint32_t& map_id)
    {
        mapgen::BrushMap map;
        mapgen::LevelModel level;
        std::string error;
        mapgen::MapFiles files;
        mapgen::CompileReport report;
        EXPECT_TRUE(mapgen::read_brush_map(text, map, error) && mapgen::level_from_brush_map(map, level, error) &&
                    mapgen::compile_level(level, files, report, error))
            << error;
        map_id = level.map_id;
        const mapgen::MapFile* graph = files.find("graph.txt");
        const std::string out = graph != nullptr ? std::string(graph->bytes.begin(), graph->bytes.end()) : "";
        std::istringstream lines(out);
        size_t longest = 0;
        for (std::string line; std::getline(lines, line);) {
            longest = std::max(longest, line.size());
        }
        EXPECT_LE(longest, 1022u) << "a line longer than the reader takes";
        return out;
    }

    // The cost of the route between two places, or -1 when none is found.
    int64_t cost_between(const Vector& a, const Vector& b)
    {
        const int32_t from = route.create_target(0);
        const int32_t to = route.create_target(0);
        route.place_target(from, a);
        route.place_target(to, b);
        RouteInfo info;
        const int found = route.find_route(route.create_route(from, to), info, ROUTE_NONE, 0xFF, ROUTE_NONE, 0);
        return found == 1 ? int64_t{info.cost} : -1;
    }

    std::string last_message() const { return capture.lines().empty() ? "" : capture.lines().back().text; }
};

TEST_F(LevelGraphLoad, ACourtOfManyDetailPillarsWithoutRouteNodesGetsAGraphTheServerTakes)
{
    // 16 x 16 columns: the floor's cell meets more cells than a line can list.
    std::string pillars;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            pillars += pillar(-960 + 128 * i, -960 + 128 * j, 96);
        }
    }
    const std::string text = maptext::world(maptext::hollow_room({-1024, -1024, 0}, {1024, 1024, 128}, "stone")) +
                             maptext::entity("\"classname\" \"func_detail\"\n", pillars) +
                             maptext::start(-1000, -1000, 24);
    uint32_t map_id = 0;
    const std::string graph = compiled_graph(text, map_id);
    ASSERT_EQ(load(graph, map_id), 1) << last_message();
    EXPECT_GT(route.factor_count(), 1) << "the graph is the cells' and the portals'";
    EXPECT_GE(cost_between({-1000, -1000, 24}, {1000, 1000, 24}), 2000) << "the court is one piece";
}

TEST_F(LevelGraphLoad, AHubThatThreeHundredRouteNodesLeadToGetsAGraphTheServerTakes)
{
    std::string corners = maptext::entity("\"classname\" \"path_corner\"\n\"targetname\" \"hub\"\n"
                                          "\"origin\" \"0 0 24\"\n");
    for (int i = 0; i < 300; ++i) { // more edges than the hub's line can list
        corners += maptext::entity("\"classname\" \"path_corner\"\n\"targetname\" \"c" + std::to_string(i) +
                                   "\"\n\"target\" \"hub\"\n\"origin\" \"" + std::to_string(-897 + 6 * i) +
                                   " 500 24\"\n");
    }
    const std::string text = maptext::world(maptext::hollow_room({-1024, -1024, 0}, {1024, 1024, 128}, "stone")) +
                             maptext::start(0, -500, 24) + corners;
    uint32_t map_id = 0;
    const std::string graph = compiled_graph(text, map_id);
    ASSERT_EQ(load(graph, map_id), 1) << last_message();
    // The first corner to the last through the hub: 1027 to it and from it,
    // and three steps of 1 along the hub's four nodes, each holding its share.
    EXPECT_EQ(cost_between({-897, 500, 24}, {897, 500, 24}), 2 * 1027 + 3);
}

} // namespace
