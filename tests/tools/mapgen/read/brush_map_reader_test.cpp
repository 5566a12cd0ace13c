/*
 * Drives read_brush_map over map text and checks both what it builds and how it refuses. One
 * editor-style map is read twice, once with LF and once with CRLF line ends, and its entities,
 * keys, brushes, faces and recorded line numbers are compared. Line numbers count from one and
 * point at the opening brace of an entity or brush, or at a key or face line. A table of broken
 * texts checks that each failure leaves the map empty and that the message names the line and
 * holds only printable ASCII. Further tests cover key_numbers, which parses a key's value into a
 * fixed count of numbers, and looks_like_brush_map, which tells this format apart from a room
 * description.
 */
#include "tools/mapgen/read/brush_map_reader.h"

#include "tools/mapgen/brush_map_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A map with what real ones carry: comments, editor keys, a quoted value
// holding braces, a see-through texture name beginning with a brace,
// numbers in every form, the three numbers some editors append, a Valve
// face and a texture name with folders.
const char* const ODD_BUT_SOUND =
    "// Game: Ostrel\n"
    "// Format: Valve\n"
    "// entity 0\n"
    "{\n"
    "\"classname\" \"worldspawn\"\n"
    "\"mapversion\" \"220\"\n"
    "\"message\" \"a { brace } and // no comment\"\n"
    "// brush 0\n"
    "{\n"
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) {fence 0 0 0 1 1\n"
    "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) stone/wall_mossy_02 [ 1 0 0 -0 ] [ 0 -1 0 2.5e1 ] -0 0.5 +1\n"
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -64 -15 ) base/floor 16 -8 90 1.0 -2.22045e-16 0 0 0\n"
    "( 64 64 16 ) ( 64 64 17 ) ( 65 64 16 ) \"quoted name\" 0 0 0 1 1\n"
    "}\n"
    "}\n"
    "{\n"
    "\"classname\" \"info_player_start\"\n"
    "\"origin\" \"0 0 24\"\n"
    "}\n";

} // namespace

TEST(BrushMapReader, ReadsWhatEditorsWrite)
{
    for (const bool windows : {false, true}) {
        // The CRLF copy must give the same line numbers, so a carriage return must not count as a
        // line of its own.
        const std::string text = windows ? maptext::crlf(ODD_BUT_SOUND) : ODD_BUT_SOUND;
        mapgen::BrushMap map;
        std::string error;
        ASSERT_TRUE(mapgen::read_brush_map(text, map, error)) << error;
        ASSERT_EQ(map.entities.size(), 2u);
        const mapgen::BrushMapEntity& world = map.entities[0];
        EXPECT_EQ(world.classname(), "worldspawn");
        ASSERT_NE(world.find("message"), nullptr);
        // Braces and a double slash inside a quoted value stay part of the value; they neither
        // open a block nor start a comment.
        EXPECT_EQ(*world.find("message"), "a { brace } and // no comment");
        // The message key sits on the seventh line of the text, counting the three comment lines
        // above the opening brace.
        EXPECT_EQ(world.line_of("message"), 7);
        ASSERT_EQ(world.brushes.size(), 1u);
        const mapgen::BrushMapBrush& brush = world.brushes[0];
        // A brush's line is that of its opening brace, the ninth, not that of its first face.
        EXPECT_EQ(brush.line, 9);
        ASSERT_EQ(brush.faces.size(), 4u);
        // A brace fused to the start of a word on a face line is part of the texture name, not a
        // block opener.
        EXPECT_EQ(brush.faces[0].texture, "{fence");
        EXPECT_FALSE(brush.faces[0].valve);
        EXPECT_EQ(brush.faces[0].line, 10);
        const mapgen::BrushMapFace& valve = brush.faces[1];
        // The second face carries two bracketed texture axes, so the valve flag is set; v holds
        // the second axis, whose fourth entry is the offset written as 2.5e1.
        EXPECT_TRUE(valve.valve);
        EXPECT_EQ(valve.texture, "stone/wall_mossy_02");
        EXPECT_EQ(valve.v[1], -1.0);
        EXPECT_EQ(valve.v[3], 25.0);
        // After the axes come the rotation, written -0, then the scales 0.5 and +1, so a leading
        // plus sign is read as part of the number.
        EXPECT_EQ(valve.x_scale, 0.5);
        EXPECT_EQ(valve.y_scale, 1.0);
        const mapgen::BrushMapFace& standard = brush.faces[2];
        EXPECT_EQ(standard.x_offset, 16.0);
        EXPECT_EQ(standard.y_offset, -8.0);
        EXPECT_EQ(standard.rotation, 90.0);
        // The fifth number of a standard face is its y scale; the three zeros after it are the
        // extra numbers some editors append. It is compared within a few units in the last place.
        EXPECT_DOUBLE_EQ(standard.y_scale, -2.22045e-16);
        // The quotes around a texture name are not kept in the name.
        EXPECT_EQ(brush.faces[3].texture, "quoted name");
        // The player start's opening brace stands on the sixteenth line of the text.
        EXPECT_EQ(map.entities[1].line, 16);
    }
}

namespace {

// One refused map: name becomes the test's suffix, and error must occur somewhere in the message
// read_brush_map gives.
struct BadMap {
    const char* name;
    std::string text;
    const char* error;
};

class BadBrushMap : public ::testing::TestWithParam<BadMap> {};


// Wraps a brush body in a worldspawn entity, so the body's first face line is the fourth line of
// the text; the body must end in its own newline.
std::string world_with_brush(const std::string& brush_body)
{
    return "{\n\"classname\" \"worldspawn\"\n{\n" + brush_body + "}\n}\n";
}

} // namespace

TEST_P(BadBrushMap, IsRefusedWithTheLineAndThePlace)
{
    mapgen::BrushMap map;
    std::string error;
    EXPECT_FALSE(mapgen::read_brush_map(GetParam().text, map, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    // A refused read leaves no partly built entities behind.
    EXPECT_TRUE(map.entities.empty());
    // Bytes of the file appear in messages only as printable ASCII; the last case shows two high
    // bytes coming out as '?'.
    for (const char c : error) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "a byte of the file in the message";
    }
}

// When the text ends inside a block, the message gives the line past the last newline and the line
// where the block opened. A brace inside a string closes nothing, and a string may not run past
// its line. Face tokens may run on to later lines, so a short face is found wanting only at the
// '}' below it. A face may end in up to three extra numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadBrushMap,
    ::testing::Values(
        BadMap{"EntityNotClosed", "{\n\"classname\" \"worldspawn\"\n", "line 3: entity 0 (worldspawn): the entity that opens at line 1 is not closed"},
        BadMap{"BrushNotClosed", "{\n\"classname\" \"worldspawn\"\n{\n" + maptext::PLAIN_FACE,
               "line 5: entity 0 (worldspawn), brush 0: the brush that opens at line 3 is not closed"},
        BadMap{"ClosingBraceTooMany", "{\n\"classname\" \"worldspawn\"\n}\n}\n", "line 4: expected '{' to open an entity, found '}'"},
        BadMap{"BraceInAStringCountsNot", "{\n\"classname\" \"worldspawn\"\n\"m\" \"}\"\n", "is not closed"},
        BadMap{"StringNotClosed", "{\n\"classname\" \"worldspawn\n\"}\n", "line 2: a string is not closed on its line"},
        BadMap{"KeyWithoutValue", "{\n\"classname\"\n}\n", "line 3: entity 0: the key \"classname\" has no quoted value; found '}'"},
        BadMap{"TwoPointFace", world_with_brush("( 0 0 0 ) ( 0 1 0 ) rock 0 0 0 1 1\n"),
               "line 4: entity 0 (worldspawn), brush 0: expected '(' of a plane point, found 'rock'"},
        BadMap{"PointOfTwoNumbers", world_with_brush("( 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 1 1\n"),
               "expected a coordinate of a plane point, found ')'"},
        BadMap{"NotANumber", world_with_brush("( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 1 1.2.3\n"),
               "line 4: entity 0 (worldspawn), brush 0: expected the texture's y scale, found '1.2.3'"},
        BadMap{"NotFinite", world_with_brush("( 0 0 nan ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 1 1\n"), "found 'nan'"},
        BadMap{"Overflow", world_with_brush("( 0 0 1e999 ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 1 1\n"), "found '1e999'"},
        BadMap{"ShortStandardFace", world_with_brush("( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 1\n"),
               "line 5: entity 0 (worldspawn), brush 0: expected the texture's y scale, found '}'"},
        BadMap{"ValveAxisOfThree", world_with_brush("( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock [ 1 0 0 ] [ 0 1 0 0 ] 0 1 1\n"),
               "expected a number of a texture axis '[ x y z offset ]', found ']'"},
        BadMap{"FourExtraNumbers", world_with_brush("( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 1 1 0 0 0 0\n"),
               "a face line ends in more than 3 extra numbers"},
        BadMap{"QuakeThreePatch", world_with_brush("patchDef2\n{\n}\n"),
               "line 4: entity 0 (worldspawn), brush 0: expected a face '( x y z ) ( x y z ) ( x y z ) TEXTURE ...' or '}', found 'patchDef2'"},
        BadMap{"ControlByte", std::string("{\n\"classname\" \"world\x01spawn\"\n}\n"), "line 2: a control character (byte 1)"},
        BadMap{"WordsOfTheFileArePrintable", std::string("{\n\"classname\" \"worldspawn\"\nbad\xff\xfeword\n}\n"),
               "found 'bad??word'"}),
    [](const ::testing::TestParamInfo<BadMap>& i) { return i.param.name; });

TEST(BrushMapReader, KeyNumbersTakeTheirCountAndNameTheKeyLine)
{
    mapgen::BrushMap map;
    std::string error;
    ASSERT_TRUE(mapgen::read_brush_map("{\n\"classname\" \"light\"\n\"origin\" \"1 -2.5 3e2\"\n\"light\" \"two\"\n}\n",
                                       map, error))
        << error;
    const mapgen::BrushMapEntity& e = map.entities[0];
    double origin[3] = {};
    // The index passed, 4, is only used in messages, though this is the first entity; the value "1
    // -2.5 3e2" fills all three slots, so 3e2 gives 300.
    ASSERT_TRUE(mapgen::key_numbers(e, 4, "origin", origin, 3, error)) << error;
    EXPECT_EQ(origin[1], -2.5);
    EXPECT_EQ(origin[2], 300.0);
    // The count must match exactly: three numbers where two are asked for is refused, and the
    // message quotes key and value and names the key's own line, not the entity's.
    EXPECT_FALSE(mapgen::key_numbers(e, 4, "origin", origin, 2, error));
    EXPECT_EQ(error, "line 3: entity 4 (light): \"origin\" \"1 -2.5 3e2\" is not 2 numbers");
    double value = 7.0;
    EXPECT_FALSE(mapgen::key_numbers(e, 4, "light", &value, 1, error));
    EXPECT_EQ(error, "line 4: entity 4 (light): \"light\" \"two\" is not a number");
    // An absent key is no error and leaves the output holding what it held before.
    EXPECT_TRUE(mapgen::key_numbers(e, 4, "wait", &value, 1, error));
    EXPECT_EQ(value, 7.0) << "an absent key leaves the default";
}

TEST(BrushMapReader, ToldApartFromARoomDescription)
{
    struct Case {
        const char* text;
        bool brush_map;
    };
    // A lone '{' is enough, with or without a closing brace, leading comment lines or CRLF ends; a
    // brace fused to a word, a room line, a '#' comment or an empty text is not.
    const Case cases[] = {
        {"// Game: Ostrel\r\n// Format: Standard\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n", true},
        {"{\n}\n", true},
        {"{", true},
        {"room a 0 0 0 64 64 64\n", false},
        {"# a comment\nroom a 0 0 0 64 64 64\n", false},
        {"{fence is no brace\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapgen::looks_like_brush_map(c.text), c.brush_map) << c.text;
    }
}
