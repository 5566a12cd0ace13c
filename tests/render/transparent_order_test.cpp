// See-through things in a generated world drawn by the software program:
// sprites, which blend and write no depth, and a see-through pane between
// them, linked into the same room or into two, in either order. Wherever
// they overlap, the nearest shows.
#include "pixel_distance.h"
#include "render/world_view.h"
#include "support/nearest_on_top.h"
#include "support/see_through_scene.h"
#include "tools/textures/texture_writer.h"
#include "world/view/sprite.h"
#include "world/view/texture_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t WIDTH = 128;
constexpr int32_t HEIGHT = 96;

// 64 x 64 texels of one colour; with alpha, every texel solid.
tools::TextureImage solid(uint8_t r, uint8_t g, uint8_t b, bool alpha)
{
    tools::TextureImage image;
    image.width = image.height = 64;
    image.palette[0] = r;
    image.palette[1] = g;
    image.palette[2] = b;
    image.index.assign(64 * 64, 0);
    if (alpha) {
        image.alpha.assign(64 * 64, 255);
    }
    return image;
}

class TransparentOrderTest : public WorldView {
protected:
    void SetUp() override
    {
        WorldView::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        write_map("order", SEE_THROUGH_ROOMS);
        ASSERT_EQ(load("order"), 1);
        start_view(WIDTH, HEIGHT);
        tree_.write("kavrin/textures/sprites/red.cmt", tools::cmt_bytes(solid(230, 20, 20, true)));
        tree_.write("kavrin/textures/sprites/blue.cmt", tools::cmt_bytes(solid(20, 20, 230, true)));
        tree_.write("kavrin/textures/tst/pane.cmt", tools::cmt_bytes(solid(20, 230, 20, false)));
        ASSERT_EQ(textures_.create(8), 1);
        near_.set_texture(textures_.get("sprites", "red", TEXTURE_KIND_SPRITE, projection_.rgb_layout), projection_);
        far_.set_texture(textures_.get("sprites", "blue", TEXTURE_KIND_SPRITE, projection_.rgb_layout), projection_);
        ASSERT_GT(near_.radius, 0.0f);
        ASSERT_GT(far_.radius, 0.0f);
        ASSERT_TRUE(pane_.make(world_, textures_.get("tst", "pane", TEXTURE_KIND_MAP, projection_.rgb_layout)));
    }

    void TearDown() override
    {
        linked_.clear();
        pane_.release();
        WorldView::TearDown();
    }

    // One frame of the things linked in this order.
    std::vector<uint32_t> scene(const std::vector<Placement*>& things)
    {
        linked_.link(things);
        draw(SEE_THROUGH_EYE, 0.0f, 0.0f);
        return frame();
    }

    void expect_nearest_on_top(const std::vector<Placement*>& nearest_first, const std::vector<uint32_t>& seen)
    {
        // Solid texels still blend: over another thing rather than a wall a byte may move by a few.
        ::expect_nearest_on_top(
            [this](const std::vector<Placement*>& things) { return scene(things); }, nearest_first, seen,
            byte_distance, 4);
    }

    TextureManager textures_;
    Sprite near_;
    Sprite far_;
    SeeThroughPane pane_;
    LinkedThings linked_{world_.map};
};

} // namespace

TEST_F(TransparentOrderTest, TheNearerOfTwoSpritesIsOnTop)
{
    two_sprite_cases(near_, far_, [this](const std::string& why, const SeeThroughThings& nearest_first,
                                         const SeeThroughThings& made) {
        SCOPED_TRACE(why);
        expect_nearest_on_top(nearest_first, scene(made));
    });
}

TEST_F(TransparentOrderTest, ASeeThroughPaneBetweenTwoSpritesLiesBetweenThem)
{
    pane_between_sprites_cases(near_, pane_, far_, [this](const std::string& why,
                                                         const SeeThroughThings& nearest_first,
                                                         const SeeThroughThings& made) {
        SCOPED_TRACE(why);
        expect_nearest_on_top(nearest_first, scene(made));
    });
}
