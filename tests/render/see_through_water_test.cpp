// A level's water of "_wateralpha" below 1, drawn by the software renderer:
// from above, the floor under it shows through its blue; from inside it,
// its surface is drawn over the ceiling, and the floor it rests on bears
// none of its faces. Water of 1 hides the floor, and
// from inside shows nothing of its surface.
#include "render/world_view.h"
#include "tools/levelgen/pool_level.h"

namespace {

constexpr uint32_t UNPAINTED = 0x00FF01FEu;
constexpr float STEEP = 1.2f; // radians from the level: the centre pixel looks at the floor or the ceiling

struct WaterCase {
    const char* name;
    const char* wateralpha;
    bool see_through;
};

class SeeThroughWater : public WorldView, public testing::WithParamInterface<WaterCase> {};

int red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
int blue(uint32_t c) { return static_cast<int>(c & 0xFF); }

} // namespace

TEST_P(SeeThroughWater, ShowsTheFloorFromAboveAndItsSurfaceFromBelow)
{
    const CompiledPool pool = compile_pool(GetParam().wateralpha);
    ASSERT_TRUE(pool.built) << pool.error;
    write_files("pool", pool.files);
    ASSERT_EQ(load("pool"), 1);
    start_view(64, 48);
    const auto centre = [this](float z, float pitch) {
        draw(Vector{0.0f, 0.0f, z}, 0.0f, pitch, UNPAINTED);
        return frame()[static_cast<size_t>(24 * 64 + 32)];
    };
    const uint32_t above = centre(POOL_TOP + 96.0f, -STEEP);
    const uint32_t below = centre(POOL_TOP - 32.0f, STEEP);
    const uint32_t floor = centre(POOL_TOP - 32.0f, -STEEP);
    EXPECT_GT(blue(above), 40) << std::hex << above << ": the water from above";
    EXPECT_LT(blue(floor), 10) << std::hex << floor << ": no face of the water on the floor it rests on";
    if (GetParam().see_through) {
        EXPECT_GT(red(above), 30) << std::hex << above << ": the floor through the water";
        EXPECT_GT(blue(below), 40) << std::hex << below << ": the surface from below";
        EXPECT_GT(red(below), 30) << std::hex << below << ": the ceiling through the surface";
    } else {
        EXPECT_LT(red(above), 10) << std::hex << above << ": opaque water hides the floor";
        EXPECT_LT(blue(below), 10) << std::hex << below << ": an opaque surface shows nothing from inside";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeeThroughWater,
                         testing::Values(WaterCase{"Half", "0.5", true}, WaterCase{"ByDefault", "", true},
                                         WaterCase{"Opaque", "1", false}),
                         [](const testing::TestParamInfo<WaterCase>& i) { return i.param.name; });
