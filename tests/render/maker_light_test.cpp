// A maker's light values as the software renderer draws them: a grey room
// lit only by the world's minimum light shows its picture as painted at 128
// and twice as bright at 255, as the level editors' engines draw them; a
// channel that would pass white stays white.
#include "render/world_view.h"
#include "support/grey_room.h"

namespace {

using MakerLightCase = grey_room::LightCase;

const MakerLightCase MAKER_LIGHT_CASES[] = {
    {"NoLightIsBlack", 100, 0, 0.0, 0.0},
    {"SixtyFourIsHalfAsPainted", 100, 64, 45.0, 55.0},
    {"PlainLitIsAsPainted", 100, 128, 90.0, 110.0},
    {"BrightestIsTwiceAsPainted", 100, 255, 180.0, 200.0},
    {"AboveTheBrightestIsTheBrightest", 100, 300, 180.0, 200.0},
    {"TwiceALightGreyIsWhite", 200, 255, 255.0, 255.0},
};

class MakerLight : public WorldView, public ::testing::WithParamInterface<MakerLightCase> {};

} // namespace

TEST_P(MakerLight, TheWallIsDrawnAsTheEditorsEnginesDrawIt)
{
    const MakerLightCase& c = GetParam();
    mapgen::MapFiles files;
    std::string error;
    ASSERT_TRUE(grey_room::make(tree_.path("pictures"), tree_.path("kavrin"), c, files, error)) << error;
    write_files("grey", files);
    ASSERT_EQ(load("grey"), 1);
    start_view(160, 120);
    // From the middle of the room, level, at the middle of the wall toward +x.
    draw({grey_room::SIDE / 2.0f, grey_room::SIDE / 2.0f, grey_room::HEIGHT / 2.0f}, 0.0f, 0.0f);
    const std::vector<uint32_t> pixels = frame();
    double sum = 0.0;
    int n = 0;
    for (int32_t y = 50; y < 70; ++y) {
        for (int32_t x = 70; x < 90; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y * projection_.xsize + x)];
            ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF) << "grey at " << x << " " << y;
            ASSERT_EQ(p & 0xFF, (p >> 16) & 0xFF) << "grey at " << x << " " << y;
            sum += p & 0xFF;
            ++n;
        }
    }
    const double grey = sum / n;
    EXPECT_GE(grey, c.least) << "painted " << int{c.painted} << ", _minlight " << c.minlight;
    EXPECT_LE(grey, c.most) << "painted " << int{c.painted} << ", _minlight " << c.minlight;
}

INSTANTIATE_TEST_SUITE_P(Values, MakerLight, ::testing::ValuesIn(MAKER_LIGHT_CASES),
                         [](const ::testing::TestParamInfo<MakerLightCase>& i) { return std::string(i.param.name); });
