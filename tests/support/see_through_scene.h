#pragma once
// Pieces of a scene of see-through things in a loaded world, for either
// program's renderer: a square pane that is a model of its own, and the
// things linked into the world for one frame, in a chosen order.
#include "core/matrix.h"
#include "world/entity_link.h"
#include "world/model_entity.h"
#include "world/shared_map.h"
#include "world/view/algo_texture.h"
#include "world/view/client_world.h"
#include "world/view/texture_slot.h"

#include <iterator>
#include <string>
#include <vector>

// Two rooms along x joined by a wide door; the eye stands in the near one
// and looks along +x.
constexpr const char* SEE_THROUGH_ROOMS = R"(
id 0x5d31
tile 64
room near 0 0 0 256 256 128
room far 256 0 0 512 256 128
door near far 256 16 0 256 240 124
)";
constexpr Vector SEE_THROUGH_EYE{32.0f, 128.0f, 64.0f};

// A see-through square of 80 units facing -x, drawn in the slot's texture
// with the texture axes of a wall of the world that faces the same way.
// release() before the variables go.
struct SeeThroughPane {
    Vector corners[4] = {{0.0f, 40.0f, -40.0f}, {0.0f, 40.0f, 40.0f}, {0.0f, -40.0f, 40.0f}, {0.0f, -40.0f, -40.0f}};
    Vector* pointers[4] = {&corners[0], &corners[1], &corners[2], &corners[3]};
    Plane plane{{-1.0f, 0.0f, 0.0f}, 0.0f};
    MapFace face;
    MapPolygon polygon;
    ModelEntity model;
    TextureAnim anim;
    AlgoTexture texture;

    // False when the world has no such wall or the square or its texture is refused.
    bool make(const ClientWorld& world, TextureSlot* slot)
    {
        anim.slot = slot;
        if (slot == nullptr || texture.init(&anim, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f) != 1) {
            return false;
        }
        const MapFace* wall = nullptr;
        for (int32_t i = 0; i < world.polygon_count && wall == nullptr; ++i) {
            if (world.polygons[i].plane->normal.x < -0.99f) {
                wall = world.polygons[i].face;
            }
        }
        if (wall == nullptr) {
            return false;
        }
        face = *wall;
        face.plane = &plane;
        face.patch = &texture;
        face.flags = (wall->flags & ~FACE_SKY) | FACE_TRANSPARENT;
        if (setup_texture_axes(polygon, pointers, 4, &face) != 1) {
            return false;
        }
        model.reset();
        model.set_polygons(&polygon, 1);
        model.fit_radius();
        return true;
    }

    void release() { texture.release(); }

    void place(const Vector& at)
    {
        model.position = at;
        mat_translation(model.transform, at);
    }
};

// The things linked into the map for the next frame.
class LinkedThings {
public:
    explicit LinkedThings(SharedMap*& map) : map_(map) {}
    ~LinkedThings() { clear(); }
    LinkedThings(const LinkedThings&) = delete;
    LinkedThings& operator=(const LinkedThings&) = delete;

    // Unlinks what was linked, then links these in this order.
    void link(const std::vector<Placement*>& things)
    {
        clear();
        for (Placement* p : things) {
            link_entity(*map_, *p);
            linked_.push_back(p);
        }
    }
    void clear()
    {
        for (Placement* p : linked_) {
            unlink_entity(*map_, *p);
        }
        linked_.clear();
    }

private:
    SharedMap*& map_;
    std::vector<Placement*> linked_;
};

// check(why, nearest_first, made) for each case; the things are placed first.
using SeeThroughThings = std::vector<Placement*>;

// Two sprites, each half in front of the other's line of sight, in one room
// and in two, made in either order.
template <typename Check>
void two_sprite_cases(Placement& near, Placement& far, Check check)
{
    const struct {
        const char* why;
        float near_x;
        float far_x;
    } rows[] = {
        {"one room", 120.0f, 220.0f},
        {"two rooms", 200.0f, 400.0f},
    };
    const Vector& eye = SEE_THROUGH_EYE;
    for (const auto& r : rows) {
        near.position = Vector{r.near_x, eye.y - 16.0f, eye.z};
        far.position = Vector{r.far_x, eye.y + 16.0f, eye.z};
        check(std::string(r.why) + ", the near one made first", SeeThroughThings{&near, &far},
              SeeThroughThings{&near, &far});
        check(std::string(r.why) + ", the far one made first", SeeThroughThings{&near, &far},
              SeeThroughThings{&far, &near});
    }
}

// A pane between two sprites, the far one in the same room or the next,
// made in four orders.
template <typename Check>
void pane_between_sprites_cases(Placement& near, SeeThroughPane& pane, Placement& far, Check check)
{
    const struct {
        const char* why;
        float far_x;
        float far_y; // aside, so that part of it lies behind the pane only
    } rows[] = {
        {"the far sprite in the same room", 230.0f, 30.0f},
        {"the far sprite in the next room", 400.0f, 50.0f},
    };
    const Vector& eye = SEE_THROUGH_EYE;
    Placement* const p = &pane.model;
    near.position = Vector{100.0f, eye.y - 16.0f, eye.z};
    pane.place(Vector{160.0f, eye.y, eye.z});
    for (const auto& r : rows) {
        far.position = Vector{r.far_x, eye.y + r.far_y, eye.z};
        const SeeThroughThings orders[] = {{&near, p, &far}, {&far, p, &near}, {p, &near, &far}, {&far, &near, p}};
        for (size_t k = 0; k < std::size(orders); ++k) {
            check(std::string(r.why) + ", order " + std::to_string(k), SeeThroughThings{&near, p, &far}, orders[k]);
        }
    }
}
