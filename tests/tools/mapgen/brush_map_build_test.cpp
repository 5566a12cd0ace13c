/*
 * Tests the map compiler in two ways. In process, write_entities must lay out the entities text
 * and cut overlong values with a warning, and build_brush_map must fail on a bad map without
 * producing files, textures or notes. When MAPGEN_PROGRAM is defined, the built program is run
 * through std::system inside a fresh ScratchDir for each test, with stderr captured to err.txt.
 * Map text is built with the maptext helpers and written to disk first. Each run is then judged by
 * its exit code (0 on success, 1 for a refused map, leak or path, 2 for misused options), by its
 * messages, and by which folders and files exist afterwards.
 */
#include "tools/mapgen/brush_map_build.h"
#include "tools/mapgen/write/entities_writer.h"

#include "brush_map_text.h"
#include "support/scratch_dir.h"
#include "tools/import/image_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

// The expected layout is a header line ending in map_id in hex, then the entity count. Each entity
// gets one line of number, classname, origin, heading and key count, followed by its keys
// verbatim. The heading comes from the entity's heading field, so start shows 270 though its angle
// key is "0". The door's unset origin and heading print as 0 0 0 0. Braces inside a value are
// written unchanged.
TEST(EntitiesFile, HoldsEveryEntityWithItsKeysUnderAHeader)
{
    mapgen::LevelModel level;
    level.map_id = 0x1a2b;
    mapgen::LevelEntity start;
    start.classname = "info_player_start";
    start.number = 3;
    start.origin = {-128, 0.5, 24};
    start.heading = 270;
    start.keys = {{"classname", "info_player_start"}, {"origin", "-128 0.5 24"}, {"angle", "0"}};
    mapgen::LevelEntity door;
    door.classname = "func_door";
    door.number = 4;
    door.keys = {{"classname", "func_door"}, {"message", "a { brace } in words"}, {"model", "*1"}};
    level.entities = {start, door};
    std::vector<std::string> warnings;
    EXPECT_EQ(mapgen::write_entities(level, warnings),
              "textualEntities,version001,0x1a2b\n"
              "2\n"
              "3 info_player_start -128 0.5 24 270 3\n"
              "\"classname\" \"info_player_start\"\n"
              "\"origin\" \"-128 0.5 24\"\n"
              "\"angle\" \"0\"\n"
              "4 func_door 0 0 0 0 3\n"
              "\"classname\" \"func_door\"\n"
              "\"message\" \"a { brace } in words\"\n"
              "\"model\" \"*1\"\n");
    EXPECT_TRUE(warnings.empty());
}

TEST(EntitiesFile, ALineTheEngineCannotReadWholeIsCutWithAWarning)
{
    mapgen::LevelModel level;
    mapgen::LevelEntity e;
    e.classname = "info_null";
    e.line = 9;
    // A 2000-character value, longer than any entities line may be.
    e.keys = {{"message", std::string(2000, 'x')}};
    level.entities = {e};
    std::vector<std::string> warnings;
    const std::string text = mapgen::write_entities(level, warnings);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Equivalent to each line's length without its newline being at most ENTITIES_LINE_MOST.
        EXPECT_LE(line.size() + 1, mapgen::ENTITIES_LINE_MOST + 1);
    }
    // The value is shortened, not dropped: its key and the start of its text remain.
    EXPECT_NE(text.find("\"message\" \"xxx"), std::string::npos);
    ASSERT_EQ(warnings.size(), 1u);
    // The warning names the entity's source line and its index, 0.
    EXPECT_NE(warnings[0].find("line 9: warning: entity 0: the value of \"message\" is cut"), std::string::npos);
}

TEST(BrushMapBuild, ABadMapMakesNoFile)
{
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    std::vector<std::string> notes;
    const auto note = [&notes](const std::string& n) { notes.push_back(n); };
    std::string error;
    // The box runs 70000 units along x, past the coordinate limit. The error must name the brush's
    // map line, entity and brush.
    EXPECT_FALSE(mapgen::build_brush_map(maptext::world(maptext::box({0, 0, 0}, {70000, 8, 8}, "rock")) +
                                             maptext::start(0, 0, 0),
                                         {"base", "pictures", "level"}, files, report, note, error));
    EXPECT_NE(error.find("line 5: entity 0 (worldspawn), brush 0: a coordinate lies past"), std::string::npos) << error;
    // A failed build leaves both outputs empty and calls the note callback no times.
    EXPECT_TRUE(files.files.empty());
    EXPECT_TRUE(files.textures.empty());
    EXPECT_TRUE(notes.empty());
}

#ifdef MAPGEN_PROGRAM

namespace {

// The code field stays −1 when the program did not exit normally, for example when a signal killed
// it.
struct ToolRun {
    int code = -1;
    std::string err;
};

ToolRun run_mapgen(const scratch::ScratchDir& dir, const std::string& arguments)
{
    // Changing into the scratch folder makes the relative paths in the arguments, and err.txt
    // itself, resolve inside it. All of stderr is written to err.txt and read back after the run.
    const std::string command = "cd '" + dir.path() + "' && " + MAPGEN_PROGRAM + " " + arguments + " 2> err.txt";
    const int status = std::system(command.c_str());
    std::ifstream in(dir.path("err.txt"));
    std::ostringstream err;
    err << in.rdbuf();
    // WIFEXITED tells a normal exit apart from a signal. Only a normal exit yields the program's
    // own code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err.str()};
}

void write_text(const std::string& path, const std::string& text)
{
    // Binary mode writes CR LF text byte for byte, with no line-end translation.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(MapgenProgram, ABadBrushMapNamesItsLineAndWritesNothing)
{
    scratch::ScratchDir dir("mapgen_program");
    ASSERT_FALSE(dir.root().empty());
    // A brush map told apart by its extension, and one by its text.
    write_text(dir.path("bad.map"), maptext::crlf(maptext::world("{\n" + maptext::PLAIN_FACE + "}\n") + maptext::start(0, 0, 0)));
    write_text(dir.path("bad.txt"), maptext::world("{\n" + maptext::PLAIN_FACE + "}\n") + maptext::start(0, 0, 0));
    for (const char* level : {"bad.map", "bad.txt"}) {
        const ToolRun r = run_mapgen(dir, std::string(level) + " base/maps/bad");
        EXPECT_EQ(r.code, 1) << level;
        EXPECT_NE(r.err.find(std::string("mapgen: ") + level +
                             ": line 3: entity 0 (worldspawn), brush 0: a brush needs at least 4 faces; this one has 1"),
                  std::string::npos)
            << r.err;
        // A refused map must create neither the output tree nor a .pts leak file beside the input.
        EXPECT_FALSE(std::filesystem::exists(dir.path("base"))) << level;
        EXPECT_FALSE(std::filesystem::exists(dir.path("bad.pts"))) << level;
    }
}

TEST(MapgenProgram, ASealedLevelWritesItsFolderAndALeakOnlyItsWayOut)
{
    scratch::ScratchDir dir("mapgen_program");
    ASSERT_FALSE(dir.root().empty());
    std::filesystem::create_directories(dir.path("levels/pictures/stone"));
    tools::RgbaImage picture;
    picture.width = 64;
    picture.height = 32;
    picture.rgba.assign(64 * 32 * 4, 255); // opaque white, so that the import warns of nothing
    write_text(dir.path("levels/pictures/stone/wall_mossy_02.png"),
               [&picture] {
                   // The PNG bytes are turned into a string so that write_text can store them
                   // unchanged.
                   const std::vector<uint8_t> b = image_bytes::png_bytes(picture, false);
                   return std::string(b.begin(), b.end());
               }());
    const std::string room = maptext::hollow_room({-128, -128, 0}, {128, 128, 128}, "stone/wall_mossy_02", true);
    const std::string entities = maptext::start(0, 0, 32, 90) +
                                 maptext::entity("\"classname\" \"light\"\n\"origin\" \"0 0 100\"\n");
    // hall.map uses CR LF while open.map and lid.map use LF, so both line endings reach the
    // program.
    write_text(dir.path("levels/hall.map"), maptext::crlf(maptext::world(room, "", true) + entities));
    // Without the ceiling the hall is open to the void.
    const std::string ceiling = maptext::box({-128, -128, 128}, {128, 128, 144}, "stone/wall_mossy_02", true);
    std::string open_room = room;
    // The ceiling's text is found inside the room's text and cut out. This relies on hollow_room
    // emitting exactly the text that box gives for that slab. If it does not, find returns npos
    // and erase throws std::out_of_range.
    open_room.erase(open_room.find(ceiling), ceiling.size());
    write_text(dir.path("levels/open.map"), maptext::world(open_room, "", true) + entities);
    // Detail never seals: the same hall with its ceiling as a func_detail leaks.
    write_text(dir.path("levels/lid.map"),
               maptext::world(open_room, "", true) + entities +
                   maptext::entity("\"classname\" \"func_detail\"\n", ceiling));

    // Arguments are the picture folder, the map, the output map folder and the base folder.
    const ToolRun sealed = run_mapgen(dir, "--textures levels/pictures levels/hall.map base/maps/hall base");
    ASSERT_EQ(sealed.code, 0) << sealed.err;
    EXPECT_NE(sealed.err.find("mapgen: levels/hall.map: texture stone/wall_mossy_02 is hall/"), std::string::npos)
        << sealed.err;
    // The read summary must come directly before the texture line. That shows each step is
    // reported when it happens rather than collected at the end.
    EXPECT_NE(sealed.err.find("mapgen: levels/hall.map: read 6 brushes, 3 entities, 1 lights, 1 textures\n"
                              "mapgen: levels/hall.map: texture stone/wall_mossy_02"),
              std::string::npos)
        << "each step as it comes: " << sealed.err;
    for (const char* file : {"entities.txt", "geometry.txt", "volume.txt", "lightmap.bin", "pvs.bin", "graph.txt"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.path(std::string("base/maps/hall/") + file))) << file;
    }
    std::ifstream entities_file(dir.path("base/maps/hall/entities.txt"));
    std::string header;
    std::getline(entities_file, header);
    // The entities file must begin with the header the engine expects.
    EXPECT_EQ(header, mapgen::ENTITIES_MAGIC);
    EXPECT_FALSE(std::filesystem::is_empty(dir.path("base/textures/hall")));

    // A leak exits with 1 and writes a .pts file beside the map. It creates neither the map folder
    // nor the texture folder.
    const ToolRun leaky = run_mapgen(dir, "--textures levels/pictures levels/open.map base/maps/open base");
    EXPECT_EQ(leaky.code, 1);
    EXPECT_NE(leaky.err.find("leak"), std::string::npos) << leaky.err;
    EXPECT_NE(leaky.err.find("mapgen: wrote levels/open.pts"), std::string::npos) << leaky.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("base/maps/open")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("base/textures/open")));
    std::ifstream pts(dir.path("levels/open.pts"));
    std::string first;
    ASSERT_TRUE(std::getline(pts, first));
    double x = 0, y = 0, z = 0;
    // The first line of the .pts file must parse as three numbers, that is, a point.
    EXPECT_EQ(std::sscanf(first.c_str(), "%lf %lf %lf", &x, &y, &z), 3) << first;

    // The ceiling is still present, but as a func_detail entity, so the hall leaks just as it does
    // with no ceiling.
    const ToolRun lid = run_mapgen(dir, "--textures levels/pictures levels/lid.map base/maps/lid base");
    EXPECT_EQ(lid.code, 1) << lid.err;
    EXPECT_NE(lid.err.find("leak"), std::string::npos) << lid.err;
    EXPECT_NE(lid.err.find("mapgen: wrote levels/lid.pts"), std::string::npos) << lid.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("base/maps/lid")));
}

TEST(MapgenProgram, RefusesWhatNoMapCanBeAndKeepsMapsApart)
{
    scratch::ScratchDir dir("mapgen_program");
    ASSERT_FALSE(dir.root().empty());
    std::filesystem::create_directories(dir.path("levels/pictures"));
    const std::string room = maptext::hollow_room({-64, -64, 0}, {64, 64, 64}, "wall", true);
    write_text(dir.path("levels/hall.map"), maptext::world(room, "", true) + maptext::start(0, 0, 32));
    const struct {
        const char* why;
        const char* args;
        const char* message;
    } refused[] = {
        {"a folder name of ten", "levels/hall.map base/maps/castle_abc base",
         "mapgen: the map folder's name 'castle_abc' has 10 characters: a map's name has at most 9"},
        {"pictures from nowhere", "--textures levels/nowhere levels/hall.map base/maps/hall base",
         "mapgen: --textures levels/nowhere: no such folder"},
        {"packages from nowhere", "--wad levels/pictures --wad levels/nowhere levels/hall.map base/maps/hall base",
         "mapgen: --wad levels/nowhere: no such folder"},
    };
    // Each refused case must exit with 1, print its message and create no base folder.
    for (const auto& c : refused) {
        const ToolRun r = run_mapgen(dir, c.args);
        EXPECT_EQ(r.code, 1) << c.why;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.why << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("base"))) << c.why;
    }
    // Two names of nine that share their first eight: a texture folder each.
    for (const char* name : {"castle_ab", "castle_ac"}) {
        const ToolRun r = run_mapgen(dir, std::string("--textures levels/pictures levels/hall.map base/maps/") + name + " base");
        ASSERT_EQ(r.code, 0) << r.err;
    }
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("base/textures"))) {
        // rfind at position 0 is a starts-with test. Exactly two matching texture folders means
        // the two maps' folders were not merged.
        if (entry.path().filename().string().rfind("castl", 0) == 0) {
            folders.push_back(entry.path().filename().string());
        }
    }
    EXPECT_EQ(folders.size(), 2u) << ::testing::PrintToString(folders);
}

TEST(MapgenProgram, TexturesOptionIsForBrushMapsOnly)
{
    scratch::ScratchDir dir("mapgen_program");
    ASSERT_FALSE(dir.root().empty());
    // A room-list input, not a brush map, so --textures with it is a usage error with exit code 2
    // and no output.
    write_text(dir.path("rooms.txt"), "room a 0 0 0 256 256 128\n");
    const ToolRun r = run_mapgen(dir, "--textures pictures rooms.txt base/maps/a");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--textures is for brush maps"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("base")));
}

// Each pass names itself as it starts; -q keeps only warnings and errors,
// and --threads takes a number of workers from 1.
TEST(MapgenProgram, PassesNameThemselvesAndQuietKeepsOnlyWarnings)
{
    scratch::ScratchDir dir("mapgen_program");
    ASSERT_FALSE(dir.root().empty());
    const std::string room = maptext::hollow_room({-128, -128, 0}, {128, 128, 128}, "stone/nowhere", true);
    write_text(dir.path("hall.map"), maptext::world(room, "", true) + maptext::start(0, 0, 32, 90));
    // With two worker threads, the run must still print each pass's start line and the light
    // pass's timing.
    const ToolRun told = run_mapgen(dir, "--threads 2 hall.map base/maps/hall base");
    ASSERT_EQ(told.code, 0) << told.err;
    EXPECT_NE(told.err.find("mapgen: hall.map: visibility: flow\n"), std::string::npos) << told.err;
    EXPECT_NE(told.err.find("mapgen: hall.map: light: done in "), std::string::npos) << told.err;
    // No --textures is given, so stone/nowhere cannot be found. Under -q the progress lines, such
    // as visibility and the read summary with "brushes", must vanish while the missing-texture
    // warning stays.
    const ToolRun quiet = run_mapgen(dir, "-q hall.map base/maps/quiet base");
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("visibility"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("brushes"), std::string::npos) << quiet.err;
    EXPECT_NE(quiet.err.find("warning: texture \"stone/nowhere\""), std::string::npos) << quiet.err;
    // Zero threads is refused as a usage error with exit code 2.
    EXPECT_EQ(run_mapgen(dir, "--threads 0 hall.map base/maps/none base").code, 2);
}

#endif
