// A map written anew while the program runs, as a game maker runs mapgen
// between two tries: `Map` of it again plays on the new files, on the
// server (its collisions) and on the client, which follows and shares them.
#include "client/client.h"
#include "client/client_map.h"
#include "core/cons_cmd.h"
#include "engine_fixture.h"
#include "engine_server_access.h"
#include "tools/mapgen/mapgen.h"
#include "world/tree_cast.h"
#include "world/view/client_world.h"
#include "world/volume_set.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t STONE = 0x2180;

class EngineMapReload : public EngineFixture {
protected:
    static void write_map(const char* rooms)
    {
        mapgen::MapFiles files;
        std::string error;
        ASSERT_TRUE(mapgen::generate_map(rooms, files, error)) << error;
        ASSERT_TRUE(mapgen::write_map_directory(files, "maps/first", error)) << error;
        ASSERT_TRUE(mapgen::write_map_textures(files, ".", error)) << error;
    }
    int32_t client_contents(float x, float y, float z) const
    {
        const VolumeSet* const volumes = engine_->client()->world().world().volumes;
        EXPECT_NE(volumes, nullptr);
        return volumes != nullptr ? tree_point_contents(volumes->tree(0, 0), Vector{x, y, z}) : -1;
    }
};

TEST_F(EngineMapReload, MapOfAMapWrittenAnewPlaysOnTheNewFiles)
{
    ASSERT_NO_FATAL_FAILURE(write_map("room hall 0 0 0 512 512 256\nblock 192 192 0 320 320 64\n"));
    ASSERT_NO_FATAL_FAILURE(start_engine("first", {"-width", "320", "-height", "240"}));
    ASSERT_NO_FATAL_FAILURE(connect("Set Client_Administrator True\n"));
    ASSERT_EQ(server_point_contents(*engine_, 256, 256, 32), STONE) << "the block of the first map";
    ASSERT_EQ(client_contents(256, 256, 32), STONE);

    ASSERT_NO_FATAL_FAILURE(write_map("room hall 0 0 0 512 512 256\n"));
    Client* const client = engine_->client();
    ASSERT_EQ(client->cons_cmd()->add_text("Map first"), 1);
    // The map's load and the client's reload take a few frames.
    ASSERT_NO_FATAL_FAILURE(frames(30));
    ASSERT_TRUE(client->map_active());
    EXPECT_NE(server_point_contents(*engine_, 256, 256, 32), STONE) << "the server still collides with the old block";
    EXPECT_NE(client_contents(256, 256, 32), STONE) << "the client still holds the old volumes";
}

} // namespace
