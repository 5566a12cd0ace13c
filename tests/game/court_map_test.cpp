// The demo's level drawn the level editor's way: the build keeps court.map
// with its painted pictures as a maker keeps them, in levels/ beside the
// base, and compiles it into maps/court with what the scripts look for.
#include "support/file_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path base() { return OSTREL_DEMO_BASE; }
fs::path levels() { return fs::path(OSTREL_DEMO_BASE).parent_path() / "levels"; }

// A textual file of the map without its header and its comment lines.
std::string body(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#' && line.rfind("textual", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

struct Entity {
    std::string classname;
    std::string position;
    std::map<std::string, std::string> keys;
};

// entities.txt: a count, then for each entity a line "number class
// x y z heading keys" and that many lines "key" "value".
std::vector<Entity> read_entities(const std::string& text)
{
    std::istringstream in(body(text));
    std::string line;
    std::getline(in, line);
    std::vector<Entity> out;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        Entity e;
        std::string number, x, y, z, heading;
        int keys = 0;
        head >> number >> e.classname >> x >> y >> z >> heading >> keys;
        e.position = x + " " + y + " " + z;
        for (int k = 0; k < keys && std::getline(in, line); ++k) {
            const size_t split = line.find("\" \"");
            if (split != std::string::npos && line.size() >= split + 4) {
                e.keys[line.substr(1, split - 1)] = line.substr(split + 3, line.size() - split - 4);
            }
        }
        out.push_back(e);
    }
    return out;
}

TEST(CourtBrushMap, TheBrushMapLiesWithItsPicturesAsAMakerKeepsThem)
{
    const std::string map = read_file(levels() / "court.map");
    ASSERT_FALSE(map.empty()) << levels() / "court.map";
    EXPECT_EQ(map.rfind("// Game: Ostrel\r\n// Format: Valve\r\n", 0), 0u) << "the editor's header, CR LF";
    EXPECT_NE(map.find("\"mapversion\" \"220\""), std::string::npos);
    EXPECT_NE(map.find("\"_tb_type\" \"_tb_layer\""), std::string::npos);
    EXPECT_NE(map.find("\"_tb_type\" \"_tb_group\""), std::string::npos);
    for (const char* picture : {"stone/flagstones", "stone/wall_sandstone", "wood/planks", "metal/door_panel",
                                "roof/clay_tiles", "sky/sky_day", "liquids/*water", "tools/trigger"}) {
        SCOPED_TRACE(picture);
        EXPECT_NE(map.find(std::string(" ") + picture + " ["), std::string::npos) << "a face wears it";
        const std::string png = read_file(levels() / "textures" / (std::string(picture) + ".png"));
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
}

TEST(CourtBrushMap, CompilesIntoTheBaseWithWhatTheScriptsLookFor)
{
    const fs::path folder = base() / "maps" / "court";
    for (const char* f : {"geometry.txt", "rplanes.txt", "rtrees.txt", "textures.txt", "patches.txt", "info.txt",
                          "lights.txt", "lightmap.bin", "pvs.bin", "volume.txt", "graph.txt", "entities.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / f)) << f;
    }
    // Every texture the map draws with is in the base, under a name of at
    // most 8 characters, the long one too.
    std::istringstream textures(body(read_file(folder / "textures.txt")));
    int count = 0;
    textures >> count;
    EXPECT_GE(count, 6);
    bool long_name = false;
    for (int i = 0; i < count; ++i) {
        std::string resource, name;
        textures >> resource >> name;
        EXPECT_LE(name.size(), 8u) << name;
        EXPECT_TRUE(fs::is_regular_file(base() / "textures" / resource / (name + ".cmt"))) << resource << "/" << name;
        long_name = long_name || name.rfind("wall_", 0) == 0;
    }
    EXPECT_TRUE(long_name) << "stone/wall_sandstone under a short name";

    std::map<std::string, std::vector<Entity>> by_class;
    for (const Entity& e : read_entities(read_file(folder / "entities.txt"))) {
        by_class[e.classname].push_back(e);
    }
    ASSERT_EQ(by_class["info_player_start"].size(), 1u);
    EXPECT_EQ(by_class["info_player_start"][0].position, "-64 -320 32");
    ASSERT_EQ(by_class["func_door"].size(), 1u);
    const Entity& door = by_class["func_door"][0];
    EXPECT_EQ(door.keys.at("model"), "*1") << "the scripts' model number";
    ASSERT_EQ(by_class["trigger_multiple"].size(), 1u);
    const Entity& zone = by_class["trigger_multiple"][0];
    EXPECT_EQ(zone.keys.at("target"), door.keys.at("targetname")) << "the zone names the door";
    EXPECT_EQ(zone.keys.count("trigger"), 1u) << "the number its enter function gets";
    EXPECT_EQ(by_class["light"].size(), 4u);
    EXPECT_EQ(by_class["path_corner"].size(), 7u);
    EXPECT_EQ(by_class.count("func_group"), 0u) << "layers and groups are the world's";
    EXPECT_EQ(by_class.count("func_detail"), 0u) << "detail is the world's";

    // The route: the seven path_corners, joined where one targets another.
    std::istringstream graph(body(read_file(folder / "graph.txt")));
    int nodes = 0, edges = 0;
    graph >> nodes >> edges;
    EXPECT_EQ(nodes, 7);
    EXPECT_EQ(edges, 7);
}

} // namespace
