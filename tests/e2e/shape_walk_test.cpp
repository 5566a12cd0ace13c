// A level compiled outside the suite, played: the player lands at the start,
// stands, walks ahead and round for some seconds, and never falls through
// the floor out of the world. For the levels that bench_shapes writes and
// mapgen compiles (bench/levels/README.md): OSTREL_SHAPE_BASE names the base
// folder mapgen wrote one into (its maps/ and textures), OSTREL_SHAPE_MAP its
// name. Skipped without them: the compiles take longer than the suite allows.
#include "demo_session.h"

#include "client/camera.h"
#include "client/client.h"
#include "engine/engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace shape_walk {

namespace fs = std::filesystem;

constexpr int SECOND = 70;

class ShapeWalk : public e2e::DemoSession {
protected:
    Vector at() const { return client().camera()->pose[0].position; }

    // Lowest and highest z seen over `frames` frames with the action held.
    void hold(const char* action, int frames, float& low, float& high)
    {
        run(std::string("Press ") + action);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(frame(), 1);
            low = std::fmin(low, at().z);
            high = std::fmax(high, at().z);
        }
        run(std::string("Release ") + action);
    }
};

TEST_F(ShapeWalk, ThePlayerStandsAndWalks)
{
    const char* base = std::getenv("OSTREL_SHAPE_BASE");
    const char* map = std::getenv("OSTREL_SHAPE_MAP");
    if (base == nullptr || map == nullptr) {
        GTEST_SKIP() << "OSTREL_SHAPE_BASE and OSTREL_SHAPE_MAP name no level";
    }
    std::error_code ec;
    fs::copy(base, folder_ / "kavrin", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_NO_FATAL_FAILURE(enter_map(map, SECOND));
    const Vector landed = at();
    float low = landed.z, high = landed.z;
    // Two seconds standing: on a floor a body can walk up it stays put.
    for (int i = 0; i < 2 * SECOND; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    const float drift = std::hypot(at().x - landed.x, at().y - landed.y);
    float farthest = 0.0f;
    // Ahead for two seconds, then a little to the left, eight times: round
    // the start over whatever floor the level has.
    for (int leg = 0; leg < 8; ++leg) {
        ASSERT_NO_FATAL_FAILURE(hold("Forward", 2 * SECOND, low, high));
        farthest = std::fmax(farthest, std::hypot(at().x - landed.x, at().y - landed.y));
        ASSERT_NO_FATAL_FAILURE(hold("HeadingLeft", SECOND / 4, low, high));
    }
    std::printf("%s: landed %.1f %.1f %.1f, drifted %.1f standing, ended %.1f %.1f %.1f, farthest %.1f; z %.1f to %.1f\n",
                map, landed.x, landed.y, landed.z, drift, at().x, at().y, at().z, farthest, low, high);
    EXPECT_GT(farthest, 50.0f) << "held Forward walks";
    EXPECT_GT(low, landed.z - 1000.0f) << "never falls far below the start";
}

} // namespace shape_walk
