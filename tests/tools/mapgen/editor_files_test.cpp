// The level editor's game files of docs/editor/ offer what the compiler
// reads: every class of the entity definitions is one it knows, with the
// role the definitions promise, and the configuration names them.
#include "tools/mapgen/brush_map_light.h"
#include "tools/mapgen/level_from_brush_map.h"

#include "brush_map_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// Checks the level editor's game files in docs/editor against the compiler. Class declarations are
// pulled from the entity definitions with a regex, and each one is compiled as a one-entity map
// through read_brush_map and level_from_brush_map; the compile must not warn that it does not know
// the class. The other two tests compare the definitions' light default with EDITOR_LIGHT_DEFAULT
// and look for required strings in the configuration. A file that cannot be opened reads as empty
// text, so the class-count assertion or the regex search then fails.
std::string editor_file(const std::string& name)
{
    const char* const root = std::getenv("OSTREL_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/docs/editor/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct DefinedClass {
    bool solid;
    std::string name;
};

std::vector<DefinedClass> defined_classes(const std::string& fgd)
{
    std::vector<DefinedClass> out;
    // The '=' must be on the same line as the '@'. For example, "@SolidClass base(Group) =
    // func_group : ..." gives the groups SolidClass and func_group.
    const std::regex declaration(R"(@(SolidClass|PointClass)[^=\n]*=\s*([A-Za-z0-9_]+))");
    for (auto m = std::sregex_iterator(fgd.begin(), fgd.end(), declaration); m != std::sregex_iterator(); ++m) {
        out.push_back({(*m)[1] == "SolidClass", (*m)[2]});
    }
    return out;
}

} // namespace

TEST(EditorFiles, EveryDefinedClassIsOneTheCompilerKnows)
{
    const std::vector<DefinedClass> classes = defined_classes(editor_file("Ostrel.fgd"));
    ASSERT_GE(classes.size(), 15u) << "the definitions were not read";
    for (const DefinedClass& c : classes) {
        SCOPED_TRACE(c.name);
        // Skipped because the test map already has its own worldspawn, from maptext::world("").
        if (c.name == "worldspawn") {
            continue;
        }
        // A solid class gets a 32-unit box brush, and a point class gets an origin instead.
        const std::string brush = c.solid ? maptext::box({0, 0, 0}, {32, 32, 32}, "rock") : "";
        const std::string origin = c.solid ? "" : "\"origin\" \"0 0 64\"\n";
        mapgen::BrushMap map;
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(mapgen::read_brush_map(maptext::world("") + maptext::entity("\"classname\" \"" + c.name + "\"\n" + origin, brush) +
                                               maptext::start(0, 0, 0),
                                           map, error) &&
                    mapgen::level_from_brush_map(map, level, error))
            << error;
        EXPECT_TRUE(std::none_of(level.warnings.begin(), level.warnings.end(),
                                 [](const std::string& w) { return w.find("does not know") != std::string::npos; }));
        if (c.solid) {
            ASSERT_EQ(level.brushes.size(), 1u);
            // The brush is STRUCTURAL exactly when the class is func_group.
            EXPECT_EQ(level.brushes[0].role == mapgen::BrushRole::STRUCTURAL, c.name == "func_group")
                << "only groups seal the level as the world does";
        }
    }
}

TEST(EditorFiles, TheLightsDefaultIsTheCompilers)
{
    const std::string fgd = editor_file("Ostrel.fgd");
    std::smatch m;
    // The greedy match takes the digits after the line's last colon. For example, "light(integer)
    // : "Brightness" : 300" gives 300.
    ASSERT_TRUE(std::regex_search(fgd, m, std::regex(R"(light\(integer\)[^\n]*:\s*(\d+)\n)")));
    EXPECT_EQ(std::stod(m[1]), mapgen::EDITOR_LIGHT_DEFAULT);
}

TEST(EditorFiles, TheConfigurationNamesTheDefinitionsAndBothForms)
{
    const std::string config = editor_file("GameConfig.cfg");
    // These are plain substring searches, so spacing must match exactly: "format":"Valve" would
    // not be found.
    for (const char* wanted : {"\"Ostrel.fgd\"", "\"format\": \"Valve\"", "\"format\": \"Standard\"", "\"Icon.png\"",
                               "\"root\": \"textures\"", "\".png\""}) {
        EXPECT_NE(config.find(wanted), std::string::npos) << wanted;
    }
}
