// A pool's bank as mappers draw it: a detail prism of rock whose one diagonal
// face is painted with the pool's water, its other sides skip. The paint
// does not make the rock water: a player who swims, or walks on the dry
// floor, into that face is stopped at it as at any wall, by the demo's own
// movement in the served game.
#include "brush_level.h"
#include "demo_session.h"
#include "tools/mapgen/brush_map_text.h"

#include "client/camera.h"
#include "client/client.h"
#include "client/entity_set.h"
#include "engine/engine.h"

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Named, so that a unity build keeps these apart from the other tests' constants.
namespace bank {

constexpr const char* LEVEL = "bank";
// The room's inside: -256 to 256 on x and y, the floor at z 0.
constexpr int ROOM = 256, CEILING = 192;
// The bank: x <= 96, y <= 96 and x + y >= 96, from the floor to 128. Its
// diagonal face looks back along 45 degrees at the start, (-64, -64), which
// faces it: a body of half width 16 stops with a corner on the face, its
// centre's x + y at 96 - 2 * 16.
constexpr int BANK = 96, BANK_TOP = 128;
constexpr float STOP = 64.0f;
constexpr int START = -64;
// The pool beside it: the room's corner up to the bank's face, 64 deep
// over the floor, over a body's head (56 tall).
constexpr int POOL_TOP = 64;
// Forward held for 3 s: the walk reaches the face in about 1 s, the slower
// swim in 2.5; were the bank water, both would go on through it.
constexpr int WALK_FRAMES = 70 * 3;

// A brush of `extra` and the faces of `box_text` (a box of texture "@", its
// faces -x +x -y +y -z +z) that `keep` names, each with its texture.
std::string brush(const std::string& box_text, const std::vector<std::pair<int, const char*>>& keep,
                  const std::string& extra)
{
    std::vector<std::string> lines;
    for (size_t from = 0, to = 0; (to = box_text.find('\n', from)) != std::string::npos; from = to + 1) {
        lines.push_back(box_text.substr(from, to - from));
    }
    // lines[0] is "{", faces 1-6, then "}".
    std::string out = "{\n" + extra;
    for (const auto& [face, texture] : keep) {
        std::string line = lines[static_cast<size_t>(face) + 1];
        line.replace(line.find("@"), 1, texture);
        out += line + "\n";
    }
    return out + "}\n";
}

// The diagonal plane x + y = BANK from z 0 to BANK_TOP, its face turned
// toward the start (-x -y) or away from it.
std::string diagonal(bool toward_start, const char* texture)
{
    const std::string a = maptext::point(BANK, 0, BANK_TOP), b = maptext::point(BANK, 0, 0),
                      c = maptext::point(0, BANK, 0);
    return maptext::face(toward_start ? a + " " + b + " " + c : c + " " + b + " " + a, texture, false, "");
}

std::string bank_map(bool pool)
{
    std::string world = maptext::hollow_room({-ROOM, -ROOM, 0}, {ROOM, ROOM, CEILING}, "rock");
    if (pool) {
        world += brush(maptext::box({-ROOM, -ROOM, 0}, {BANK, BANK, POOL_TOP}, "@"),
                       {{0, "*water2"}, {1, "*water2"}, {2, "*water2"}, {3, "*water2"}, {4, "*water2"}, {5, "*water2"}},
                       diagonal(false, "*water2"));
    }
    // As the makers' banks: the face to the pool painted as water, the top
    // rock, the sides that nobody sees skip.
    const std::string bank = brush(maptext::box({0, 0, 0}, {BANK, BANK, BANK_TOP}, "@"),
                                   {{1, "skip"}, {3, "skip"}, {4, "skip"}, {5, "rock"}},
                                   diagonal(true, "*water2"));
    return maptext::world(world) + maptext::entity("\"classname\" \"func_detail_wall\"\n", bank) +
           maptext::entity("\"classname\" \"light\"\n\"origin\" \"-128 -128 160\"\n\"light\" \"400\"\n") +
           maptext::start(START, START, 24, 45);
}

struct Approach {
    const char* why;
    bool pool;
};

void PrintTo(const Approach& a, std::ostream* out) { *out << a.why; }

class PoolBank : public e2e::DemoSession, public ::testing::WithParamInterface<Approach> {
protected:
    // The level compiled into the scratch base, the player on it.
    void enter(bool pool)
    {
        std::string error;
        ASSERT_TRUE(e2e::compile_brush_level(folder_, LEVEL, bank_map(pool),
                                             {e2e::plain_picture("rock", 120, 100, 80),
                                              e2e::plain_picture("*water2", 20, 60, 160)},
                                             warnings_, error))
            << error;
        ASSERT_NO_FATAL_FAILURE(enter_map(LEVEL, 35));
    }

    Vector at() const { return client().camera()->pose[0].position; }

    std::vector<std::string> warnings_;
};

TEST_P(PoolBank, ABodyStopsAtTheBanksWaterPaintedFace)
{
    const bool pool = GetParam().pool;
    ASSERT_NO_FATAL_FAILURE(enter(pool));
    bool told = false;
    for (const std::string& w : warnings_) {
        told = told || w.find("multiple face contents: solid") != std::string::npos;
    }
    EXPECT_TRUE(told) << "the bank's mixed faces are told";
    EXPECT_NEAR(at().x, START, 0.5f);
    EXPECT_NEAR(at().y, START, 0.5f);
    const float z = at().z;
    float farthest = at().x + at().y;
    run("Press Forward");
    for (int i = 0; i < WALK_FRAMES; ++i) {
        ASSERT_EQ(frame(), 1);
        farthest = std::fmax(farthest, at().x + at().y);
    }
    run("Release Forward");
    ASSERT_EQ(frame(), 1);
    EXPECT_LE(farthest, STOP + 0.5f) << "never inside the bank";
    EXPECT_NEAR(at().x + at().y, STOP, 1.0f) << "stopped at its face, at " << at().x << " " << at().y;
    EXPECT_NEAR(at().x, at().y, 1.0f) << "straight at it, not sliding off";
    EXPECT_NEAR(at().z, z, 4.0f) << "on the floor, neither on the bank nor swept up";
    const bool tinted = client().entities().camera.tint() != 0;
    EXPECT_EQ(tinted, pool) << "under water only in the pool";
}

INSTANTIATE_TEST_SUITE_P(FromPoolAndFloor, PoolBank,
                         ::testing::Values(Approach{"swimming in the pool beside it", true},
                                           Approach{"walking on the dry floor", false}),
                         [](const ::testing::TestParamInfo<Approach>& info) {
                             return info.param.pool ? std::string("FromThePool") : std::string("FromTheFloor");
                         });

} // namespace bank
