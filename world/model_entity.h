#pragma once
// A BSP model of the map as an entity of the world: linked into the leaves
// under entity type 2, with the polygons the renderer draws for it (model 0,
// the world itself, is drawn through the cells).
//
// Its sphere is centred on the middle of its box, carried by the transform
// (position = transform x centre), not on its origin: a level's brush
// entities lie where they were drawn, around the world's origin, and a sphere
// about that origin reaching out to them would touch most of the map.
#include "core/placement.h"
#include "world/map_polygon.h"

#include <cstdint>

constexpr int ENTITY_TYPE_MODEL = 2;

class ModelEntity : public Placement {
public:
    ModelEntity() = default;

    int entity_type() const override { return ENTITY_TYPE_MODEL; }
    // Placement cleared and the frame stamp forgotten; the polygons stay.
    void reset();

    void set_polygons(MapPolygon* first, int32_t count)
    {
        polygons = first;
        polygon_count = count;
    }
    // The centre becomes the middle of the polygons' box and the radius the
    // largest distance of a vertex from it; the position follows.
    void fit_radius();
    // The sphere of a box of the model's own space, corners a and b; the position follows.
    void set_box(const Vector& a, const Vector& b);
    // The transform of the poses; the position is the centre carried by it.
    void compose_transform(const AnglePose* source) override;

    Vector centre = {0.0f, 0.0f, 0.0f}; // in the model's own space

    int32_t traversed_leaves = 0;
    MapPolygon* polygons = nullptr;
    int32_t polygon_count = 0;
    TransformBlock transform_block;
    uint32_t clip_flags = 0;  // the last node test of a frame
    int32_t frame_stamp = -1; // -1: not met in any frame yet
    ModelEntity* next_met = nullptr;
};
