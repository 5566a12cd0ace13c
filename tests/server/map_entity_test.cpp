// The map entities' builtins: a script finds the level editor's entities of
// entities.txt by class and by a key's value, and reads their keys.
#include "builtin_fixture.h"

#include "tools/mapgen/write/entities_writer.h"


namespace {

// Builds the script program once and keeps it for every test. Each entry pairs the short name the
// tests call with a builtin, and its number matches how many arguments the tests pass under that
// name: four for find, two for key and number, one for the rest.
const std::string& entity_program()
{
    static const std::string text =
        forwarding_program({{"find", "find_map_entity", 4},
                            {"key", "get_map_entity_key", 2},
                            {"number", "get_map_entity_float", 2},
                            {"position", "get_map_entity_position", 1},
                            {"heading", "get_map_entity_heading", 1},
                            {"min", "get_model_min", 1},
                            {"max", "get_model_max", 1}},
                           SCRATCH_DATA);
    return text;
}

// The classname is stored twice: in the field, and as a key pair put ahead of the caller's keys. A
// key lookup of "classname" therefore finds it like any other key.
mapgen::LevelEntity entity(int number, const char* classname, mapgen::Vec3 origin, double heading,
                           std::vector<std::pair<std::string, std::string>> keys)
{
    mapgen::LevelEntity e;
    e.number = number;
    e.classname = classname;
    e.origin = origin;
    e.heading = heading;
    e.keys = std::move(keys);
    e.keys.insert(e.keys.begin(), {"classname", classname});
    return e;
}

class MapEntityBuiltins : public BuiltinTexts {
protected:
    // Each step asserts, but a fatal failure only returns from this helper. Callers therefore wrap
    // it in ASSERT_NO_FATAL_FAILURE so that a test never starts a map whose files were not all
    // written.
    void start_with(const std::string& entities_txt)
    {
        ASSERT_NO_FATAL_FAILURE(write_map("snake", "snake4x4"));
        tree.write("maps/snake/entities.txt", entities_txt);
        ASSERT_NO_FATAL_FAILURE(write_scripts(entity_program().c_str()));
    }

    // The entity numbers are not consecutive (2, 5, 7, 9, 12). A find that returned positions in
    // the file instead of the written numbers would therefore fail. Two path_corners and three
    // targetnames let class filters and key filters pick different entities. The writer's warnings
    // are dropped.
    static std::string level_entities()
    {
        mapgen::LevelModel level;
        level.entities = {
            entity(2, "light", {0, 0, 96}, 270, {{"light", "300"}}),
            entity(5, "info_player_start", {-128, 16.5, 24}, 90, {{"angle", "180"}}),
            entity(7, "func_door", {0, 0, 0}, 270, {{"targetname", "gate"}, {"speed", "150.5"}, {"model", "*1"}}),
            entity(9, "path_corner", {64, 64, 24}, 270, {{"targetname", "a"}, {"target", "b"}}),
            entity(12, "path_corner", {128, 64, 24}, 270, {{"targetname", "b"}, {"target", "a"}}),
        };
        std::vector<std::string> warnings;
        return mapgen::write_entities(level, warnings);
    }
};

} // namespace

TEST_F(MapEntityBuiltins, FindByClassAndByKeyAndReadThem)
{
    ASSERT_NO_FATAL_FAILURE(start_with(level_entities()));
    ASSERT_EQ(server.start_map("snake", nullptr), 1) << printed();
    // The empty text stands for any class, any key or any value among find's arguments, as every
    // call below relies on.
    const uint32_t any = put_text("");
    const uint32_t corner = put_text("path_corner");
    const uint32_t targetname = put_text("targetname");
    const uint32_t b = put_text("b");
    const uint32_t gate = put_text("gate");
    const uint32_t speed = put_text("speed");
    const uint32_t missing = put_text("nothing_here");
    // Every entity in the file's order, then -1.
    std::vector<int32_t> all;
    // Each call starts from the number the last one returned, and -1 starts at the beginning. Five
    // entities need six calls, so the bound of ten only stops a find that never returns -1.
    for (int32_t n = -1, step = 0; step < 10; ++step) {
        n = static_cast<int32_t>(call("find", {u(n), any, any, any})[0]);
        if (n < 0) {
            break;
        }
        all.push_back(n);
    }
    EXPECT_EQ(all, (std::vector<int32_t>{2, 5, 7, 9, 12}));
    // The start number is exclusive: from -1 the first path_corner is 9, from 9 the next is 12,
    // and from 12 there are none.
    EXPECT_EQ(static_cast<int32_t>(call("find", {u(-1), corner, any, any})[0]), 9);
    EXPECT_EQ(static_cast<int32_t>(call("find", {u(9), corner, any, any})[0]), 12);
    EXPECT_EQ(static_cast<int32_t>(call("find", {u(12), corner, any, any})[0]), -1);
    // Any class, but the key targetname must hold "b", which only entity 12 has.
    EXPECT_EQ(static_cast<int32_t>(call("find", {u(-1), any, targetname, b})[0]), 12);
    // Entity 7 has targetname "gate" but is a func_door, so a path_corner filter rules it out.
    EXPECT_EQ(static_cast<int32_t>(call("find", {u(-1), corner, targetname, gate})[0]), -1)
        << "both the class and the key must match";
    // A key no entity has matches nothing, even when any value is allowed.
    EXPECT_EQ(static_cast<int32_t>(call("find", {u(-1), any, missing, any})[0]), -1);

    const int32_t door = static_cast<int32_t>(call("find", {u(-1), any, targetname, gate})[0]);
    ASSERT_EQ(door, 7);
    EXPECT_EQ(text_at(call("key", {u(door), put_text("model")})[0]), "*1");
    // A key the entity lacks gives text address 0 rather than an empty text.
    EXPECT_EQ(call("key", {u(door), missing})[0], 0u) << "no such key: 0";
    EXPECT_FLOAT_EQ(call_float("number", {u(door), speed}), 150.5f);
    // The targetname value "gate" holds no digits, so the number read from it is 0.
    EXPECT_FLOAT_EQ(call_float("number", {u(door), targetname}), 0.0f) << "no number in the value";
    const Vector at = call_vector("position", {5});
    EXPECT_FLOAT_EQ(at.x, -128.0f);
    EXPECT_FLOAT_EQ(at.y, 16.5f);
    EXPECT_FLOAT_EQ(at.z, 24.0f);
    // Entity 5 was written with heading 90 and an angle key of 180. The result, a quarter turn,
    // follows the heading field and not that key.
    EXPECT_FLOAT_EQ(call_float("heading", {5}), static_cast<float>(M_PI / 2)) << "radians, a quarter turn to -x";
}

TEST_F(MapEntityBuiltins, AValuesFirstNumberMayFollowOtherCharacters)
{
    struct Case {
        const char* value;
        float number;
    };
    // Each row is a key value and the number read from it: the first number in the value, wherever
    // it starts. The rows show a sign and a leading dot accepted, only the first of several
    // numbers taken, and words before a number skipped. They also show 0 for a value with no
    // number and for one out of float range, such as 1e99.
    const Case cases[] = {
        {"*12", 12.0f},     // a mover's model: the number @create_bsp_model takes
        {"-8", -8.0f},      {"+.5", 0.5f},       {"-.25 4", -0.25f}, {"255 230 200", 255.0f},
        {"lamp 3", 3.0f},   {"info nan 2", 2.0f}, // words that read as numbers elsewhere are skipped
        {"1e99", 0.0f},     {"- . *", 0.0f},     {"", 0.0f},
    };
    mapgen::LevelModel level;
    std::vector<std::pair<std::string, std::string>> keys;
    // One key per case, named k0, k1 and so on, so every case sits on a single entity and the map
    // starts only once.
    for (size_t i = 0; i < std::size(cases); ++i) {
        keys.emplace_back("k" + std::to_string(i), cases[i].value);
    }
    level.entities = {entity(3, "func_door", {0, 0, 0}, 270, keys)};
    std::vector<std::string> warnings;
    ASSERT_NO_FATAL_FAILURE(start_with(mapgen::write_entities(level, warnings)));
    ASSERT_EQ(server.start_map("snake", nullptr), 1) << printed();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FLOAT_EQ(call_float("number", {3, put_text(("k" + std::to_string(i)).c_str())}), cases[i].number)
            << '"' << cases[i].value << '"';
    }
}

TEST_F(MapEntityBuiltins, AMapWithoutTheFileHasNoEntities)
{
    // The same steps as start_with but with no entities.txt written: the map still starts and
    // holds nothing to find.
    ASSERT_NO_FATAL_FAILURE(write_map("snake", "snake4x4"));
    ASSERT_NO_FATAL_FAILURE(write_scripts(entity_program().c_str()));
    ASSERT_EQ(server.start_map("snake", nullptr), 1) << printed();
    const uint32_t any = put_text("");
    EXPECT_EQ(static_cast<int32_t>(call("find", {u(-1), any, any, any})[0]), -1);
}

TEST_F(MapEntityBuiltins, ANumberThatNamesNoEntityStopsTheScript)
{
    ASSERT_NO_FATAL_FAILURE(start_with(level_entities()));
    ASSERT_EQ(server.start_map("snake", nullptr), 1) << printed();
    const uint32_t key = put_text("speed");
    // Each number names no entity: 6 falls between 5 and 7, -1 and 0 lie below the first, and 13
    // lies past the last. The third field is a pattern that the stopped script's message must
    // match, naming the builtin and its failed check.
    const ScriptEnd ends[] = {
        {"key", {u(6), key}, "get_map_entity_key.*e != nullptr"},
        {"number", {u(-1), key}, "get_map_entity_float.*e != nullptr"},
        {"position", {u(13)}, "get_map_entity_position.*e != nullptr"},
        {"heading", {u(0)}, "get_map_entity_heading.*e != nullptr"},
    };
    expect_each_ends_the_script(server.k_context, ends);
}

// The world's box (model 0) is the rooms, 0 to 1024 across and 128 up,
// with their walls 64 thick; a model the map does not have stops the script.
TEST_F(MapEntityBuiltins, TheWorldsBoxHoldsItsRoomsAndWalls)
{
    ASSERT_NO_FATAL_FAILURE(start_with(level_entities()));
    ASSERT_EQ(server.start_map("snake", nullptr), 1) << printed();
    const Vector lo = call_vector("min", {0});
    const Vector hi = call_vector("max", {0});
    // Rooms spanning 0 to 1024 and 0 to 128, widened by the 64-unit walls, give -64 to 1088 across
    // and -64 to 192 up. The bounds are compared exactly.
    EXPECT_EQ(lo.x, -64.0f);
    EXPECT_EQ(lo.y, -64.0f);
    EXPECT_EQ(lo.z, -64.0f);
    EXPECT_EQ(hi.x, 1088.0f);
    EXPECT_EQ(hi.y, 1088.0f);
    EXPECT_EQ(hi.z, 192.0f);
    // Model 1 is past the world's one model and -1 is below zero, so each trips a different bounds
    // check.
    const ScriptEnd ends[] = {
        {"min", {u(1)}, "get_model_min.*model < set->models"},
        {"max", {u(-1)}, "get_model_max.*model >= 0"},
    };
    expect_each_ends_the_script(server.k_context, ends);
}

TEST_F(MapEntityBuiltins, ADamagedFileFailsTheMapWithTheLine)
{
    // A valid file, used only to cut the CutShort case from it.
    const std::string good = level_entities();
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Each case names the line at which reading stops. Two entities both numbered 3 fail at the
    // second, so numbers must rise. CutShort keeps everything up to the first newline past the
    // middle, so the file ends on a whole line but before its last entity. An origin of nan fails
    // on the line that holds it.
    const Case cases[] = {
        {"OtherFormat", "textualGraph,version004\n0\n", "KLoad: Unknown entities.txt file format"},
        {"CountPastTheFile", "textualEntities,version001\n99999\n", "KLoad: Error in line 2 of entities.txt"},
        {"KeyNotQuoted", "textualEntities,version001\n1\n3 light 0 0 0 0 1\nlight 300\n",
         "KLoad: Error in line 4 of entities.txt"},
        {"KeyLineWithMore", "textualEntities,version001\n1\n3 light 0 0 0 0 1\n\"light\" \"300\" x\n",
         "KLoad: Error in line 4 of entities.txt"},
        {"NumbersOutOfOrder", "textualEntities,version001\n2\n3 a 0 0 0 0 0\n3 b 0 0 0 0 0\n",
         "KLoad: Error in line 4 of entities.txt"},
        {"CutShort", good.substr(0, good.find('\n', good.size() / 2) + 1), "KLoad: Unexpected end of entities.txt"},
        {"NotAFloat", "textualEntities,version001\n1\n3 light 0 nan 0 0 0\n", "KLoad: Error in line 3 of entities.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_with(c.text));
        // The capture is cleared after the files are written, so only the failed start's messages
        // are searched.
        capture.clear();
        EXPECT_NE(server.start_map("snake", nullptr), 1);
        EXPECT_NE(printed().find(c.message), std::string::npos) << printed();
        EXPECT_NE(printed().find("Server: Can't read entities.txt !"), std::string::npos) << printed();
        // After a failed read the entity list is empty, so no half-read entities survive into the
        // server.
        EXPECT_EQ(server.map_entities.size(), 0u);
    }
}
