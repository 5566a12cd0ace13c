// See-through things in a generated world drawn by the software program:
// sprites, which blend and write no depth, and a see-through pane between
// them, linked into the same room or into two, in either order. Wherever
// they overlap, the nearest shows.
#include "render/world_view.h"
#include "support/nearest_on_top.h"
#include "tools/textures/texture_writer.h"
#include "world/entity_link.h"
#include "world/model_entity.h"
#include "world/view/algo_texture.h"
#include "world/view/sprite.h"
#include "world/view/texture_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Two rooms along x joined by a wide door; the eye stands in the near one.
constexpr const char* TWO_ROOMS = R"(
id 0x5d31
tile 64
room near 0 0 0 320 256 128
room far 320 0 0 768 256 128
door near far 320 16 0 320 240 124
)";

constexpr int32_t WIDTH = 128;
constexpr int32_t HEIGHT = 96;
const Vector EYE{32.0f, 128.0f, 64.0f};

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

// The largest difference of two pixels in any byte.
int byte_distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int k = 0; k < 32; k += 8) {
        d = std::max(d, std::abs(static_cast<int>((a >> k) & 0xFF) - static_cast<int>((b >> k) & 0xFF)));
    }
    return d;
}

// A square pane of 80 units facing the eye (-x), a model of its own.
struct Pane {
    Vector corners[4] = {{0.0f, 40.0f, -40.0f}, {0.0f, 40.0f, 40.0f}, {0.0f, -40.0f, 40.0f}, {0.0f, -40.0f, -40.0f}};
    Vector* pointers[4] = {&corners[0], &corners[1], &corners[2], &corners[3]};
    Plane plane{{-1.0f, 0.0f, 0.0f}, 0.0f};
    MapFace face;
    MapPolygon polygon;
    ModelEntity model;
};

class TransparentOrderTest : public WorldView {
protected:
    void SetUp() override
    {
        WorldView::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        write_map("order", TWO_ROOMS);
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
        pane_anim_.slot = textures_.get("tst", "pane", TEXTURE_KIND_MAP, projection_.rgb_layout);
        ASSERT_NE(pane_anim_.slot, nullptr);
        ASSERT_EQ(pane_texture_.init(&pane_anim_, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f), 1);
        make_pane();
    }

    void TearDown() override
    {
        unlink_all();
        pane_texture_.release();
        WorldView::TearDown();
    }

    // A see-through face of its own texture, its axes those of a wall that
    // faces the same way.
    void make_pane()
    {
        const MapFace* wall = nullptr;
        for (int32_t i = 0; i < world_.polygon_count && wall == nullptr; ++i) {
            if (world_.polygons[i].plane->normal.x < -0.99f) {
                wall = world_.polygons[i].face;
            }
        }
        ASSERT_NE(wall, nullptr);
        pane_.face = *wall;
        pane_.face.plane = &pane_.plane;
        pane_.face.patch = &pane_texture_;
        pane_.face.flags = (wall->flags & ~FACE_SKY) | FACE_TRANSPARENT;
        ASSERT_EQ(setup_texture_axes(pane_.polygon, pane_.pointers, 4, &pane_.face), 1);
        pane_.model.reset();
        pane_.model.set_polygons(&pane_.polygon, 1);
        pane_.model.fit_radius();
    }

    void place_pane(float x)
    {
        pane_.model.position = Vector{x, EYE.y, EYE.z};
        mat_translation(pane_.model.transform, pane_.model.position);
    }

    void unlink_all()
    {
        for (Placement* p : linked_) {
            unlink_entity(*world_.map, *p);
        }
        linked_.clear();
    }

    // One frame of the things linked in this order.
    std::vector<uint32_t> scene(const std::vector<Placement*>& things)
    {
        unlink_all();
        for (Placement* p : things) {
            link_entity(*world_.map, *p);
            linked_.push_back(p);
        }
        draw(EYE, 0.0f, 0.0f);
        return frame();
    }

    // The scene against each thing drawn alone, nearest_first by distance;
    // each pair of neighbours must overlap, or the case shows nothing.
    void expect_nearest_on_top(const std::vector<Placement*>& nearest_first, const std::vector<uint32_t>& seen)
    {
        const std::vector<uint32_t> world = scene({});
        std::vector<std::vector<uint32_t>> alone;
        for (Placement* p : nearest_first) {
            alone.push_back(scene({p}));
        }
        // Solid texels still blend: over another thing rather than a wall a byte may move by a few.
        const NearestOnTop r = nearest_on_top(world, alone, seen, byte_distance, 4);
        for (size_t k = 1; k < r.overlaps.size(); ++k) {
            EXPECT_GT(r.overlaps[k], 20) << "thing " << k << " overlaps the one before it";
        }
        EXPECT_EQ(r.wrong, 0) << "pixels where the nearest thing is not on top";
    }

    TextureManager textures_;
    Sprite near_;
    Sprite far_;
    TextureAnim pane_anim_;
    AlgoTexture pane_texture_;
    Pane pane_;
    std::vector<Placement*> linked_;
};

} // namespace

// Two sprites, each half in front of the other's line of sight: the nearer
// covers the farther where they overlap, whichever was made first and
// whether they stand in one room or in two.
TEST_F(TransparentOrderTest, TheNearerOfTwoSpritesIsOnTop)
{
    const struct {
        const char* why;
        float near_x;
        float far_x;
    } cases[] = {
        {"one room", 140.0f, 240.0f},
        {"two rooms", 240.0f, 480.0f},
    };
    for (const auto& c : cases) {
        near_.position = Vector{c.near_x, EYE.y - 16.0f, EYE.z};
        far_.position = Vector{c.far_x, EYE.y + 16.0f, EYE.z};
        for (const bool near_first : {true, false}) {
            SCOPED_TRACE(std::string(c.why) + (near_first ? ", the near one made first" : ", the far one made first"));
            const std::vector<uint32_t> seen =
                near_first ? scene({&near_, &far_}) : scene({&far_, &near_});
            expect_nearest_on_top({&near_, &far_}, seen);
        }
    }
}

// A see-through pane between two sprites covers the far one and lies under
// the near one, in every order of making them.
TEST_F(TransparentOrderTest, ASeeThroughPaneBetweenTwoSpritesLiesBetweenThem)
{
    const struct {
        const char* why;
        float far_x;
        float far_y; // aside, so that part of it lies behind the pane only
    } cases[] = {
        {"the far sprite in the same room", 260.0f, 30.0f},
        {"the far sprite in the next room", 420.0f, 60.0f},
    };
    near_.position = Vector{120.0f, EYE.y - 16.0f, EYE.z};
    place_pane(190.0f);
    for (const auto& c : cases) {
        far_.position = Vector{c.far_x, EYE.y + c.far_y, EYE.z};
        const std::vector<std::vector<Placement*>> orders = {
            {&near_, &pane_.model, &far_},
            {&far_, &pane_.model, &near_},
            {&pane_.model, &near_, &far_},
            {&far_, &near_, &pane_.model},
        };
        for (size_t k = 0; k < orders.size(); ++k) {
            SCOPED_TRACE(std::string(c.why) + ", order " + std::to_string(k));
            expect_nearest_on_top({&near_, &pane_.model, &far_}, scene(orders[k]));
        }
    }
}
