#include "tools/mapgen/level_fixture.h"
#include "tools/mapgen/light/light_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace level_fixture;
using mapgen::BrushRole;

namespace {

// The place of the sample nearest to x in polygon p's lightmap (its face's
// axes are unit length and at right angles).
size_t place_of(const mapgen::Lightmaps& l, const mapgen::SurfaceMap& s, int p, const Vec3& x)
{
    const mapgen::PolygonLightmap& lm = l.polygons[static_cast<size_t>(p)];
    const mapgen::SurfaceFace& f = s.faces[static_cast<size_t>(s.polygons[static_cast<size_t>(p)].face)];
    double st[2] = {};
    for (size_t k = 0; k < 3; ++k) {
        st[0] += (x[k] - f.origin[k]) * f.u_axis[k];
        st[1] += (x[k] - f.origin[k]) * f.v_axis[k];
    }
    const long c = std::lround((st[0] - lm.s0) / mapgen::LIGHT_TEXEL);
    const long r = std::lround((st[1] - lm.t0) / mapgen::LIGHT_TEXEL);
    EXPECT_TRUE(c >= 0 && c < lm.width && r >= 0 && r < lm.height) << c << " " << r;
    return static_cast<size_t>(r * lm.width + c);
}

// The red byte of the base lightmap's sample nearest to x on polygon p.
int sample_at(const mapgen::Lightmaps& l, const mapgen::SurfaceMap& s, int p, const Vec3& x)
{
    const mapgen::PolygonLightmap& lm = l.polygons[static_cast<size_t>(p)];
    const uint8_t index = lm.samples.at(place_of(l, s, p, x));
    return l.colours.at(static_cast<size_t>(lm.first_colour + index))[0];
}

constexpr int DARK = 2 * mapgen::LIGHT_AMBIENT;

// A floor sloping up along +x from z 0 to 64 over 256 units, a pillar
// standing through it at x 112..144, y 112..144, and a light on the low side.
struct SlopedHall {
    explicit SlopedHall(BrushRole pillar)
    {
        level.brushes.push_back(wedge({0, 0, 0}, {256, 256, 64}));
        level.brushes.push_back(box({112, 112, -16}, {144, 144, 200}, pillar));
        level.lights.push_back(light({40, 128, 160}, 4));
        const Vec3 up_slope = unit({256, 0, 64});
        floor = add_polygon(surfaces, {{0, 0, 0}, {0, 256, 0}, {256, 256, 64}, {256, 0, 64}}, {-64, 0, 256}, {0, 0, 0},
                            up_slope, {0, 1, 0});
    }
    mapgen::LevelModel level;
    mapgen::SurfaceMap surfaces;
    int floor = 0;
};

struct RoleCase {
    const char* name;
    BrushRole role;
    bool shadows;
};

void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }

class PillarShadow : public ::testing::TestWithParam<RoleCase> {};

} // namespace

TEST_P(PillarShadow, OnASlopedFloorOnlyFromBrushesThatStopLight)
{
    const SlopedHall hall(GetParam().role);
    const mapgen::Lightmaps l = mapgen::bake_lightmaps(hall.level, hall.surfaces);
    ASSERT_EQ(l.polygons.size(), 1u);
    // Beside the pillar's shadow the slope is lit; straight behind it, only
    // when the pillar lets light through.
    const int beside = sample_at(l, hall.surfaces, hall.floor, {200, 32, 50});
    const int behind = sample_at(l, hall.surfaces, hall.floor, {208, 128, 52});
    EXPECT_GT(beside, DARK + 16);
    if (GetParam().shadows) {
        EXPECT_EQ(behind, DARK);
    } else {
        EXPECT_GT(behind, DARK + 16);
    }
    // In front of the pillar the light falls on the slope either way.
    EXPECT_GT(sample_at(l, hall.surfaces, hall.floor, {80, 128, 20}), DARK + 16);
}

INSTANTIATE_TEST_SUITE_P(Roles, PillarShadow,
                         ::testing::Values(RoleCase{"Structural", BrushRole::STRUCTURAL, true},
                                           RoleCase{"Detail", BrushRole::DETAIL, true},
                                           RoleCase{"MoverAtRest", BrushRole::MOVER, true},
                                           RoleCase{"ClipLetsLightThrough", BrushRole::CLIP, false},
                                           RoleCase{"TriggerLetsLightThrough", BrushRole::TRIGGER, false},
                                           RoleCase{"IllusionaryLetsLightThrough", BrushRole::ILLUSIONARY, false},
                                           RoleCase{"LiquidLetsLightThrough", BrushRole::LIQUID, false}),
                         [](const ::testing::TestParamInfo<RoleCase>& i) { return std::string(i.param.name); });

// With dirt and reflected light too, whose rays turn with each sample, and
// on any number of threads.
TEST(LightBaker, EveryRunGivesTheSameLightmaps)
{
    SlopedHall hall(BrushRole::STRUCTURAL);
    hall.level.lighting.described = true;
    hall.level.lighting.dirt = true;
    hall.level.lighting.bounces = 1;
    mapgen::BakeLight lamp;
    lamp.position = {200, 60, 100};
    lamp.colour = {1, 0.5, 0.25};
    hall.level.lighting.lights.push_back(lamp);
    mapgen::LightOptions one;
    one.threads = 1;
    mapgen::LightOptions three;
    three.threads = 3;
    const mapgen::Lightmaps a = mapgen::bake_lightmaps(hall.level, hall.surfaces, one);
    const mapgen::Lightmaps b = mapgen::bake_lightmaps(hall.level, hall.surfaces, three);
    const mapgen::Lightmaps c = mapgen::bake_lightmaps(hall.level, hall.surfaces);
    EXPECT_EQ(a.colours, b.colours);
    EXPECT_EQ(a.colours, c.colours);
    EXPECT_GT(a.colours.size(), 8u) << "the dirt and the coloured light make many colours";
    ASSERT_EQ(a.polygons.size(), b.polygons.size());
    EXPECT_EQ(a.polygons[0].samples, b.polygons[0].samples);
    EXPECT_EQ(a.polygons[0].samples, c.polygons[0].samples);
}

// A lamp's light at the pillar's foot, where the dirt's rays meet the
// pillar: its own "_dirt" 1 darkens its layer; the world's dirt leaves
// the lamps' layers alone.
TEST(LightBaker, ALampLightsOwnDirtDarkensItsLayer)
{
    const auto at_foot = [](int dirt, bool world_dirt) {
        SlopedHall hall(BrushRole::STRUCTURAL);
        hall.level.lighting.described = true;
        hall.level.lighting.dirt = world_dirt;
        mapgen::BakeLight lamp;
        lamp.position = {40, 128, 160};
        lamp.lamp = 1;
        lamp.dirt = dirt;
        hall.level.lighting.lights.push_back(lamp);
        const mapgen::Lightmaps l = mapgen::bake_lightmaps(hall.level, hall.surfaces);
        const std::vector<mapgen::LampLayer>& layers = l.polygons.at(static_cast<size_t>(hall.floor)).layers;
        EXPECT_EQ(layers.size(), 1u);
        return layers.empty() ? -1 : static_cast<int>(layers[0].samples.at(place_of(l, hall.surfaces, hall.floor, {104, 128, 26})));
    };
    const int plain = at_foot(0, false);
    EXPECT_GT(plain, 16);
    EXPECT_LT(at_foot(1, false), plain - 4);
    EXPECT_EQ(at_foot(0, true), plain);
}

namespace {

struct SeamCase {
    const char* name;
    mapgen::LevelBrush beside; // solid that the floor polygon's last sample column falls in
    double floor_end;          // x where the floor polygon ends
};

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }

class SeamSample : public ::testing::TestWithParam<SeamCase> {};

} // namespace

// A floor polygon ending at a brush: its last column of samples lies past
// the edge, inside that brush. Taken there it would be black and the
// filtered edge of the floor would show a dark line.
TEST_P(SeamSample, InsideABrushBesideIsNotBlack)
{
    const SeamCase& c = GetParam();
    mapgen::LevelModel level;
    level.brushes.push_back(box({-16, -16, -16}, {300, 272, 0}));
    level.brushes.push_back(box({250, -16, -16}, {266, 272, 128}));
    level.brushes.push_back(c.beside);
    level.lights.push_back(light({100, 128, 64}, 3));
    mapgen::SurfaceMap surfaces;
    const double e = c.floor_end;
    const int floor = add_polygon(surfaces, {{0, 0, 0}, {0, 256, 0}, {e, 256, 0}, {e, 0, 0}}, {0, 0, 1}, {0, 0, 0},
                                  {1, 0, 0}, {0, 1, 0});
    const mapgen::Lightmaps l = mapgen::bake_lightmaps(level, surfaces);
    const mapgen::PolygonLightmap& lm = l.polygons[0];
    const double last = lm.s1;
    ASSERT_GT(last, e) << "the last column lies past the polygon's edge";
    const int edge = sample_at(l, surfaces, floor, {last, 128, 0});
    const int inner = sample_at(l, surfaces, floor, {last - 2 * mapgen::LIGHT_TEXEL, 128, 0});
    EXPECT_GT(edge, DARK);
    EXPECT_GE(edge, inner / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Brushes, SeamSample,
    ::testing::Values(SeamCase{"TheWall", box({250, -16, -16}, {266, 272, 128}), 250},
                      SeamCase{"ACrateAgainstTheWall", box({200, 0, 0}, {250, 256, 32}), 200},
                      SeamCase{"ADetailCrate", box({200, 0, 0}, {250, 256, 32}, BrushRole::DETAIL), 200}),
    [](const ::testing::TestParamInfo<SeamCase>& i) { return std::string(i.param.name); });

TEST(LightBaker, ALightmapHoldsItsPolygonInAtMost32By32Samples)
{
    struct Span {
        double lo;
        double hi;
        int samples; // along that axis
    };
    // 480 texels in one polygon is the most the compiler lets a polygon span;
    // however it lies on the 16-texel grid its samples fit in 32.
    const Span spans[] = {{0, 480, 31}, {8, 488, 32}, {-8, 472, 32}, {15.5, 16.5, 3}, {16, 16, 1}, {-1000, -520, 32}};
    for (const Span& s : spans) {
        mapgen::LevelModel level;
        level.lights.push_back(light({0, 0, 64}, 10));
        mapgen::SurfaceMap surfaces;
        add_polygon(surfaces, {{s.lo, 0, 0}, {s.lo, 64, 0}, {s.hi, 64, 0}, {s.hi, 0, 0}}, {0, 0, 1}, {0, 0, 0},
                    {1, 0, 0}, {0, 1, 0});
        add_polygon(surfaces, {{s.lo, 0, 99}, {s.hi, 0, 99}, {s.hi, 64, 99}}, {0, 0, -1}, {0, 0, 0}, {1, 0, 0},
                    {0, 1, 0}, mapgen::FACE_FLAG_SKY);
        const mapgen::Lightmaps l = mapgen::bake_lightmaps(level, surfaces);
        ASSERT_EQ(l.polygons.size(), 2u);
        const mapgen::PolygonLightmap& lm = l.polygons[0];
        SCOPED_TRACE(std::to_string(s.lo) + ".." + std::to_string(s.hi));
        EXPECT_TRUE(lm.lit);
        EXPECT_EQ(lm.width, s.samples);
        EXPECT_EQ(lm.height, 5);
        EXPECT_LE(lm.s0, s.lo);
        EXPECT_GE(lm.s1, s.hi);
        EXPECT_EQ(lm.s0 % mapgen::LIGHT_TEXEL, 0);
        EXPECT_EQ(lm.samples.size(), static_cast<size_t>(lm.width * lm.height));
        EXPECT_FALSE(l.polygons[1].lit) << "the sky is not lit";
        EXPECT_TRUE(l.polygons[1].samples.empty());
    }
}

// A wall of two brushes meeting at x = 128, with the light on one side and
// the floor on the other: rays that run exactly along the seam between the
// two brushes are stopped like any other.
TEST(LightBaker, NoLightLeaksThroughTheSeamOfAWallOfTwoBrushes)
{
    mapgen::LevelModel level;
    level.brushes.push_back(box({0, 0, -16}, {256, 256, 0}));
    level.brushes.push_back(box({0, 120, 0}, {128, 136, 128}));
    level.brushes.push_back(box({128, 120, 0}, {256, 136, 128}));
    level.lights.push_back(light({128, 60, 64}, 4));
    mapgen::SurfaceMap surfaces;
    const int floor = add_polygon(surfaces, {{0, 136, 0}, {0, 256, 0}, {256, 256, 0}, {256, 136, 0}}, {0, 0, 1},
                                  {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const mapgen::Lightmaps l = mapgen::bake_lightmaps(level, surfaces);
    for (const double y : {160.0, 192.0, 224.0}) {
        EXPECT_EQ(sample_at(l, surfaces, floor, {128, y, 0}), DARK) << y;
        EXPECT_EQ(sample_at(l, surfaces, floor, {96, y, 0}), DARK) << y;
    }
}
