// Sprites and lamp glows: the near limit, the mip level, the depth test and
// opacity, a sprite and a mesh model through the polygon renderer in either
// order, the glow images, the centre test that hides a whole glow, the
// shrinking near the eye, and a camera walking through a glow.
#include "entity_fixture.h"
#include "pixel_distance.h"
#include "renderer/mesh_object.h"
#include "world/view/entity_hooks.h"
#include "renderer/lamp_sprite.h"
#include "renderer/particle_render.h"
#include "render/poly_renderer.h"
#include "soft/lighting_tables.h"
#include "render/sprite_draw.h"
#include "world/view/texture_manager.h"
#include "world/light_source.h"
#include "tools/textures/texture_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// 16 x 16: the left half clear (opacity 0), the right half solid.
tools::TextureImage half_clear_sprite()
{
    tools::TextureImage image;
    image.width = image.height = 16;
    // Palette entry i gets red i with fixed green 200 and blue 100, so texels that differ in index
    // differ only in red. For example, index 105 is red 105.
    for (int i = 0; i < 256; ++i) {
        image.palette[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(i);
        image.palette[static_cast<size_t>(3 * i + 1)] = 200;
        image.palette[static_cast<size_t>(3 * i + 2)] = 100;
    }
    // Each column x uses index 100 + x, so colour varies across the sprite. Columns 0..7 get alpha
    // 0 and columns 8..15 get alpha 255, which puts the clear/solid boundary on the vertical
    // midline.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            image.index.push_back(static_cast<uint8_t>(100 + x));
            image.alpha.push_back(x < 8 ? 0 : 255);
        }
    }
    return image;
}

// Fixture on EntityTest with a 160 x 120 window and the sprite tables. SetUp writes the half-clear
// sprite as a texture file before creating the texture manager the tests fetch it through.
class SpriteTest : public EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        start(160, 120);
        init_sprite_tables();
        tree_.write("kavrin/textures/sprites/half.cmt", tools::cmt_bytes(half_clear_sprite()));
        ASSERT_EQ(textures_.create(8), 1);
    }
    // Sets an identity view with extents 1 x 0.75, then begins a projection frame and clears the
    // window. In these tests that gives 80 pixels a unit at depth 1, with the window centre at
    // pixel (80, 60).
    void camera_identity()
    {
        mat_identity(view_.view);
        view_.set_extents(1.0f, 0.75f);
        projection_.begin_frame(view_);
        projection_.clear_window();
    }
    // One frame of the records offered in that order through the renderer.
    void offer(PolyRenderer& renderer, std::initializer_list<RenderRecord*> records)
    {
        camera_identity();
        renderer.begin_frame();
        for (RenderRecord* r : records) {
            EXPECT_EQ(entity_hooks(r->entity_type())->meet(*r, renderer), 1);
        }
        renderer.end_frame();
    }
    TextureManager textures_;
};

} // namespace

TEST_F(SpriteTest, NearerThanFourUnitsASpriteIsNotDrawn)
{
    camera_identity();
    Sprite sprite;
    sprite.set_texture(textures_.get("sprites", "half", TEXTURE_KIND_SPRITE, projection_.rgb_layout), projection_);
    // The radius is half the diagonal of the 16 x 16 image: 0.5 * sqrt(16² + 16²) = 0.5 *
    // sqrt(512), about 11.31.
    EXPECT_FLOAT_EQ(sprite.radius, 0.5f * std::sqrt(512.0f));
    // These two depths straddle the limit, so the sprite must draw at exactly 4 and must not draw
    // at 3.999.
    for (const float z : {3.999f, 4.0f}) {
        projection_.clear_window();
        sprite.position = {0.0f, 0.0f, z};
        draw_sprite_transparent(sprite, projection_);
        EXPECT_EQ(drawn_pixels() > 0, z >= 4.0f) << z;
    }
}

TEST_F(SpriteTest, FarSpritesUseSmallerLevelsUpToFour)
{
    camera_identity(); // 80 pixels a unit at depth 1: a level-0 texel is a pixel at 80
    const struct {
        double z;
        int level;
    } cases[] = {{79.0, 0}, {80.0, 1}, {159.0, 1}, {160.0, 2}, {320.0, 3}, {640.0, 4}, {100000.0, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(sprite_mip_level(c.z, projection_), c.level) << c.z;
    }
}

TEST_F(SpriteTest, ClearTexelsAndNearerWallsLeaveThePixel)
{
    camera_identity();
    Sprite sprite;
    sprite.set_texture(textures_.get("sprites", "half", TEXTURE_KIND_SPRITE, projection_.rgb_layout), projection_);
    sprite.position = {0.0f, 0.0f, 40.0f}; // 32 x 32 pixels around the centre (80, 60)
    // Depth is stored as 65536 / z, so a larger value is nearer. 65536 / 40 = 1638 here, and 1639
    // stands for a wall in front of the sprite.
    const uint16_t sprite_depth = 65536 / 40;
    projection_.depth_rows[60][90] = sprite_depth + 1; // a nearer wall
    projection_.depth_rows[61][90] = sprite_depth;     // as near as the sprite
    draw_sprite_transparent(sprite, projection_);
    // The sprite spans columns 64..95. Columns 64..79 take the clear texels and 80..95 the solid
    // ones, so column 70 stays 0, column 85 is drawn and column 97 lies outside.
    EXPECT_EQ(pixel(70, 60), 0u) << "left half: opacity 0";
    EXPECT_NE(pixel(85, 60), 0u) << "right half drawn";
    EXPECT_EQ(pixel(90, 60), 0u) << "behind the wall";
    EXPECT_NE(pixel(90, 61), 0u) << "equal depth draws";
    EXPECT_EQ(projection_.depth_rows[62][90], 0) << "the depth buffer is not written";
    EXPECT_EQ(pixel(97, 60), 0u) << "beyond the sprite";
}

TEST_F(SpriteTest, ASpriteWithoutTextureOrWithAnOpaqueOneDrawsNothing)
{
    camera_identity();
    tools::TextureImage opaque = half_clear_sprite();
    // With its alpha removed the texture has no opacity channel. Like a null texture, it must
    // leave the window untouched when drawn transparently.
    opaque.alpha.clear();
    tree_.write("kavrin/textures/sprites/opaque.cmt", tools::cmt_bytes(opaque));
    Sprite none;
    none.set_texture(nullptr, projection_);
    none.position = {0, 0, 40};
    Sprite solid;
    solid.set_texture(textures_.get("sprites", "opaque", TEXTURE_KIND_SPRITE, projection_.rgb_layout), projection_);
    solid.position = {0, 0, 40};
    draw_sprite_transparent(none, projection_);
    draw_sprite_transparent(solid, projection_);
    EXPECT_EQ(drawn_pixels(), 0);
}

// A sprite blends without writing depth: whichever order the two arrive in,
// a farther model must not paint over it, and a nearer one still hides it.
TEST_F(SpriteTest, TheNearerOfASpriteAndAMeshModelShowsWhereTheyOverlap)
{
    build_lighting_tables();
    auto renderer = std::make_unique<PolyRenderer>();
    ASSERT_EQ(renderer->init(&projection_), 1);
    set("R_ClipRaster", true);
    MeshModel model;
    ASSERT_EQ(model.set_name("demo", "cube"), 1);
    MeshObject cube;
    cube.attach(&model, projection_);
    ASSERT_NE(model.model, nullptr);
    cube.set_skin(0x808080);
    mat_set_translation(cube.transform, {0.0f, 0.0f, 80.0f}); // its near face at 64: pixels 60..100 across
    // Keeps the cube's position equal to the translation just put into its transform.
    mat_get_translation(cube.position, cube.transform);
    Sprite sprite;
    sprite.set_texture(textures_.get("sprites", "half", TEXTURE_KIND_SPRITE, projection_.rgb_layout), projection_);
    // The pixel where both lie.
    auto frame = [&](std::initializer_list<RenderRecord*> records) {
        offer(*renderer, records);
        // Column 83 of the centre row is inside both the cube's near face (60..100) and the
        // sprite's solid half.
        return pixel(83, 60);
    };
    const struct {
        const char* why;
        float z; // the sprite's depth; its solid half covers pixel 83 at both
        bool sprite_first;
        bool sprite_shows;
    } cases[] = {
        {"in front, offered first", 40.0f, true, true},
        {"in front, offered after the model", 40.0f, false, true},
        {"behind, offered first", 120.0f, true, false},
        {"behind, offered after the model", 120.0f, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        sprite.position = {0.0f, 0.0f, c.z};
        // Each case first draws the model alone and the sprite alone, to get the two reference
        // colours the combined frame is compared against.
        const uint32_t model_alone = frame({&cube});
        const uint32_t sprite_alone = frame({&sprite});
        ASSERT_NE(model_alone, 0u);
        // The references must differ by more than 32 in some byte, or a combined pixel could match
        // either and prove nothing.
        ASSERT_GT(byte_distance(model_alone, sprite_alone), 32) << "the two told apart";
        const uint32_t both = c.sprite_first ? frame({&sprite, &cube}) : frame({&cube, &sprite});
        // The renderer's stats must count exactly one sprite in the combined frame, whichever
        // order it was offered in.
        EXPECT_EQ(renderer->stats.entities[ENTITY_TYPE_SPRITE], 1) << "the sprite is counted";
        // Solid texels still blend: over the model rather than black a byte
        // may move by a few; a hidden sprite leaves the model's pixel as it was.
        if (c.sprite_shows) {
            EXPECT_LE(byte_distance(both, sprite_alone), 4) << std::hex << both << " sprite " << sprite_alone;
        } else {
            EXPECT_EQ(both, model_alone) << std::hex << both << " sprite " << sprite_alone;
        }
    }
    // The renderer is closed explicitly after every case has drawn.
    renderer->close();
}

// Particles write no depth either: a system before a sprite shows over it
// and one behind it stays under it, whichever arrives first.
TEST_F(SpriteTest, AParticleAndASpriteAreDrawnFarthestFirst)
{
    build_lighting_tables();
    auto renderer = std::make_unique<PolyRenderer>();
    ASSERT_EQ(renderer->init(&projection_), 1);
    Sprite sprite;
    sprite.set_texture(textures_.get("sprites", "half", TEXTURE_KIND_SPRITE, projection_.rgb_layout), projection_);
    sprite.position = {0.0f, 0.0f, 40.0f}; // its solid half over pixels 80..95 of row 60
    ParticleRender particles;
    ASSERT_EQ(particles.allocate(1), 1);
    particles.set_colours_raw(0x00FF8040u, 0);
    particles.start(1, 1000, 1000, 0, 0);
    Particle& p = particles.particles[0];
    p.intensity = 4.0f;
    p.phase = 0;
    // The pixels of the frame.
    auto frame = [&](std::initializer_list<RenderRecord*> records) {
        offer(*renderer, records);
        std::vector<uint32_t> out;
        // Collects the whole window row by row, so frames drawn with different things can be
        // compared pixel by pixel at the same index.
        for (int32_t y = 0; y < projection_.ysize; ++y) {
            for (int32_t x = 0; x < projection_.xsize; ++x) {
                out.push_back(pixel(x, y));
            }
        }
        return out;
    };
    const struct {
        const char* why;
        float z; // the particle's depth, 10 times its x: it lies over pixel 88 of row 60
        bool sprite_first;
    } cases[] = {
        {"in front, offered first", 20.0f, false},
        {"in front, offered after the sprite", 20.0f, true},
        {"behind, offered first", 80.0f, false},
        {"behind, offered after the sprite", 80.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The system's position and its single particle's position are set together to the same
        // point. At x = z / 10, the identity camera's 80 pixels a unit puts the particle 8 columns
        // right of centre, at column 88.
        particles.position = {c.z / 10.0f, 0.0f, c.z};
        p.pos[0] = c.z / 10.0f;
        p.pos[1] = 0.0f;
        p.pos[2] = c.z;
        const std::vector<uint32_t> particle_alone = frame({&particles});
        const std::vector<uint32_t> sprite_alone = frame({&sprite});
        const std::vector<uint32_t> both = c.sprite_first ? frame({&sprite, &particles}) : frame({&particles, &sprite});
        // Only pixels that both the particle alone and the sprite alone painted count. At each of
        // these the nearer thing must win: the particle when its depth is under the sprite's 40,
        // otherwise the sprite, within 4 per byte.
        int overlap = 0;
        int wrong = 0;
        for (size_t i = 0; i < both.size(); ++i) {
            if (particle_alone[i] == 0 || sprite_alone[i] == 0) {
                continue;
            }
            ++overlap;
            const uint32_t expected = c.z < 40.0f ? particle_alone[i] : sprite_alone[i];
            wrong += byte_distance(both[i], expected) > 4 ? 1 : 0;
        }
        // Requiring some overlap keeps the test from passing when the two never meet.
        EXPECT_GT(overlap, 0);
        EXPECT_EQ(wrong, 0) << "of " << overlap << " pixels where both lie";
    }
    renderer->close();
}

TEST_F(SpriteTest, GlowImagesFallOffInTwoPiecesThatMeet)
{
    auto expected = [](int level, int x, int y) {
        // d is the squared distance from the image centre (31.5, 31.5), scaled so that 32 texels
        // gives 1. (2x - 63)² / 4096 equals (x - 31.5)² / 1024.
        const double d = ((2.0 * x - 63) * (2.0 * x - 63) + (2.0 * y - 63) * (2.0 * y - 63)) / 4096.0;
        const double g = d < 0.5 ? 1 / (1 + 14 * d) : d < 1.0 ? 0.25 - 0.25 * d : 0.0;
        // Level n scales brightness by (n + 1) / 4. The result is then multiplied by 256,
        // truncated and held at 255 at most.
        return static_cast<int>(std::min(std::trunc((level + 1) * 0.25 * g * 256.0), 255.0));
    };
    const struct {
        int x, y;
    } texels[] = {{31, 31}, {32, 32}, {0, 0}, {63, 31}, {31, 9}, {10, 20}, {52, 40}};
    for (int level = 0; level < GLOW_LEVELS; ++level) {
        for (const auto& t : texels) {
            EXPECT_EQ(glow_image[level][t.y * GLOW_STRIDE + t.x], expected(level, t.x, t.y))
                << level << " " << t.x << "," << t.y;
        }
    }
    // At texel (31, 31), d = 2 / 4096, so g is about 0.9932. Level 3 gives 0.9932 * 256 = 254.3,
    // truncated to 254. The corner texel has d of about 1.94, so it is 0.
    EXPECT_EQ(glow_image[3][31 * GLOW_STRIDE + 31], 254);
    EXPECT_EQ(glow_image[3][0], 0);
}

TEST_F(SpriteTest, SetFadeChoosesTheImageAndTheSize)
{
    const struct {
        float a;
        int level;
    } cases[] = {{0.9f, 3}, {-1.0f, 0}, {0.5f, 2}, {0.625f, 2}, {NAN, 0}};
    for (const auto& c : cases) {
        LampSpriteRender glow;
        glow.set_fade(c.a, 0.5f);
        EXPECT_EQ(glow.level, c.level) << c.a;
        // The second argument alone sets the radius here: 0.5 gives 16 whatever the first argument
        // is.
        EXPECT_EQ(glow.glow_radius, 16.0f);
    }
    LampSpriteRender glow;
    // A negative size leaves inv_near at 0, while a size of 8 gives its reciprocal, 0.125.
    glow.set_size(-2.0f);
    EXPECT_EQ(glow.inv_near, 0.0f);
    glow.set_size(8.0f);
    EXPECT_EQ(glow.inv_near, 0.125f);
}

TEST_F(SpriteTest, AGlowShrinksTowardTheEyeAndHidesWithItsCentre)
{
    camera_identity();
    LampSpriteRender glow;
    glow.set_size(40.0f);
    glow.set_fade(0.75f, 0.25f); // radius 8
    const struct {
        float z;
        double factor;
    } cases[] = {{80.0f, 1.0}, {40.0f, 1.0}, {20.0f, 0.75}, {10.0f, 0.4375}};
    for (const auto& c : cases) {
        glow.position = {0.0f, 0.0f, c.z};
        ASSERT_EQ(glow.project(projection_), 1) << c.z;
        // The half width is radius * xscale_fixed * factor / z, rounded. At z = 80 it gives the 8
        // pixels checked below.
        EXPECT_EQ(glow.half_width, std::lrint(8.0 * projection_.xscale_fixed * c.factor / c.z)) << c.z;
    }
    // The glow's centre pixel is behind something nearer: no part of it shows.
    glow.position = {0.0f, 0.0f, 80.0f};
    // 65536 / 80 = 819, and 820 marks something nearer at the glow's centre pixel. project then
    // refuses the glow, and draw_sprite paints nothing at all.
    projection_.depth_rows[60][80] = 65536 / 80 + 1;
    EXPECT_EQ(glow.project(projection_), 0);
    draw_sprite(glow, projection_);
    EXPECT_EQ(drawn_pixels(), 0);
    // A depth equal to the glow's own lets it through.
    projection_.depth_rows[60][80] = 65536 / 80;
    ASSERT_EQ(glow.project(projection_), 1);
    draw_sprite(glow, projection_);
    EXPECT_NE(pixel(80, 60), 0u);
    // A half width of 8 covers columns 80..87 of the centre row, so column 87 is painted and
    // column 89 is not.
    EXPECT_NE(pixel(80 + 7, 60), 0u) << "8 pixels of half width";
    EXPECT_EQ(pixel(80 + 9, 60), 0u);
}

TEST_F(SpriteTest, AGlowWithoutSizeOrBehindTheEyeIsSkipped)
{
    camera_identity();
    LampData dark;
    dark.set_intensity(0.0f);
    const struct {
        const char* why;
        Vector position;
        float radius;
        const LampData* lamp;
    } cases[] = {
        {"half width 0", {0, 0, 50}, 0.0f, nullptr},
        {"a lamp of intensity 0", {0, 0, 50}, 8.0f, &dark},
        {"behind the eye", {0, 0, -50}, 8.0f, nullptr},
        {"at the eye", {0, 0, 0}, 8.0f, nullptr},
        {"on the window's edge column", {-50, 0, 50}, 8.0f, nullptr},
    };
    for (const auto& c : cases) {
        LampSpriteRender glow;
        glow.glow_radius = c.radius;
        glow.set_mode(c.lamp);
        glow.position = c.position;
        EXPECT_EQ(glow.project(projection_), 0) << c.why;
        // draw_sprite is called even after project returned 0, to show it then paints nothing.
        draw_sprite(glow, projection_);
    }
    EXPECT_EQ(drawn_pixels(), 0);
}

TEST_F(SpriteTest, WalkingThroughALampsGlow)
{
    build_lighting_tables();
    auto renderer = std::make_unique<PolyRenderer>();
    ASSERT_EQ(renderer->init(&projection_), 1);
    LampSpriteRender glow;
    // The glow sits at x = 100 on the camera's line. The camera walks x from -100 to 300 looking
    // toward +x, so the glow is ahead for steps 0..199.
    glow.position = {100.0f, 3.0f, 40.0f};
    glow.set_size(30.0f);
    glow.set_fade(1.0f, 1.0f);
    const EntityHooks* hooks = entity_hooks(glow.entity_type());
    ASSERT_NE(hooks, nullptr);
    int shown = 0;
    for (int step = 0; step <= 400; ++step) {
        const float x = -100.0f + step;
        look({x, 3.0f, 40.0f}, {x + 1.0f, 3.0f, 40.0f});
        renderer->begin_frame();
        EXPECT_EQ(hooks->meet(glow, *renderer), 1);
        // A second meet in the same frame returns 0: each glow is taken once between begin_frame
        // and end_frame.
        EXPECT_EQ(hooks->meet(glow, *renderer), 0) << "once a frame";
        renderer->end_frame();
        shown += (glow.render_flags & RENDER_GLOW_VISIBLE) != 0 ? 1 : 0;
        if ((glow.render_flags & RENDER_GLOW_VISIBLE) != 0) {
            // The glow's centre lies on the line of sight, so when visible the centre pixel (80,
            // 60) must be painted.
            EXPECT_NE(pixel(80, 60), 0u) << step;
        }
    }
    EXPECT_EQ(shown, 200) << "shown exactly while in front of the eye: 200 steps of the 401";
    EXPECT_EQ(entity_hooks(0), nullptr) << "lights draw nothing";
    renderer->close();
}
