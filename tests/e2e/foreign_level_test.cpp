// A level as mappers draw it for the community's usual game (levelgen's rooms,
// lights and door, its info_player_start 24 above the floor, where that
// game's player box reaches down to), compiled by mapgen into the demo's base
// and played with server and player in this process.
#include "demo_session.h"
#include "support/scan_codes.h"
#include "tools/levelgen/compiled_level.h"

#include "client/client.h"
#include "client/client_map.h"
#include "engine/engine.h"
#include "world/light_source.h"
#include "world/shared_map.h"

#include <array>
#include <cmath>
#include <cstdio>

// Named, so that a unity build keeps these apart from the other tests' constants.
namespace foreign {

namespace fs = std::filesystem;

constexpr const char* LEVEL = "foreign";
constexpr float BODY_HALF_HEIGHT = 28.0f;
// Held Forward for a second walks 160 units on the floor.
constexpr int WALK_FRAMES = 70;
constexpr int ENTITY_TYPE_SERVER = 6;
constexpr float WALKED_LEAST = 100.0f;

// Links of each entity type in the cells of the map.
std::array<int, L_ENTITY_TYPES> links_by_type(const SharedMap& map)
{
    std::array<int, L_ENTITY_TYPES> n{};
    for (int32_t c = 0; c < map.cell_count; ++c) {
        for (int t = 0; t < L_ENTITY_TYPES; ++t) {
            for (const EntityLink* l = map.cells[c].lists[t]; l != nullptr; l = l->next) {
                ++n[static_cast<size_t>(t)];
            }
        }
    }
    return n;
}

class ForeignLevel : public e2e::DemoSession {
protected:
    void enter(int brushes)
    {
        levelgen::LevelOptions options;
        options.brushes = brushes;
        options.start_height = 24.0;
        const CompiledLevel c = compile_generated(options, LEVEL);
        ASSERT_TRUE(c.built) << c.error;
        facts_ = c.level.facts;
        std::string error;
        const fs::path base = folder_ / "kavrin";
        ASSERT_TRUE(mapgen::write_map_directory(c.files, (base / "maps" / LEVEL).string(), error)) << error;
        ASSERT_TRUE(mapgen::write_map_textures(c.files, base.string(), error)) << error;

        ASSERT_NO_FATAL_FAILURE(start({"-width", "320", "-height", "240"}));
        run(std::string("Set Client_Administrator True\nKeyDef W Forward\nConnect local\nWait 5\nMap ") + LEVEL);
        ASSERT_TRUE(frames_until([&] { return client().camera() != nullptr; }, 300)) << "no camera on the level";
        for (int i = 0; i < WALK_FRAMES; ++i) {
            ASSERT_EQ(frame(), 1);
        }
    }

    Vector at() const { return client().camera()->pose[0].position; }
    const SharedMap& map() { return *client().world().world().map; }

    levelgen::LevelFacts facts_;
};

TEST_F(ForeignLevel, APlayerAtAStartTwentyFourAboveTheFloorStandsOnItAndWalks)
{
    ASSERT_NO_FATAL_FAILURE(enter(400));
    const Vector start = at();
    EXPECT_NEAR(start.x, facts_.start[0], 0.5f) << "on the info_player_start";
    EXPECT_NEAR(start.y, facts_.start[1], 0.5f) << "on the info_player_start";
    EXPECT_NEAR(start.z, facts_.floor + BODY_HALF_HEIGHT, 0.5f) << "standing on the floor, not in it";

    key('W', SCAN_W, true);
    for (int i = 0; i < WALK_FRAMES; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    key('W', SCAN_W, false);
    // The start faces west (180), along the room.
    EXPECT_LT(at().x, start.x - WALKED_LEAST) << "held Forward walks ahead";
    EXPECT_NEAR(at().y, start.y, 0.5f) << "straight ahead";
    EXPECT_NEAR(at().z, facts_.floor + BODY_HALF_HEIGHT, 0.5f) << "on the floor all the way";
}

TEST_F(ForeignLevel, TheLinksOfServerAndPlayerInOneProcessFitThePool)
{
    ASSERT_NO_FATAL_FAILURE(enter(1500));
    const std::array<int, L_ENTITY_TYPES> n = links_by_type(map());
    int total = 0;
    for (int t = 0; t < L_ENTITY_TYPES; ++t) {
        std::printf("links of type %d: %d\n", t, n[static_cast<size_t>(t)]);
        total += n[static_cast<size_t>(t)];
    }
    EXPECT_EQ(map().links_refused, 0);
    EXPECT_GT(n[ENTITY_TYPE_MAP_LIGHT], 0) << "the level's lights are linked";
    EXPECT_LT(total, MAP_LINKS);
    // The level's door lies where it was drawn, far from the world's origin,
    // which is its model's origin: the server's object for it, as the
    // player's, is linked near where it stands.
    ASSERT_GT(map().models.count(), 1) << "the door";
    EXPECT_GT(n[ENTITY_TYPE_SERVER], 0);
    EXPECT_LT(n[ENTITY_TYPE_SERVER], map().cell_count / 20);
    const WorldModel& models = map().models;
    for (int32_t m = 1; m < models.count(); ++m) {
        EXPECT_LT(models.entity(m).linked_leaves, map().cell_count / 20) << "model " << m;
    }
}

} // namespace foreign
