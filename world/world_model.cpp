/*
 * Keeps a model entity's bounding sphere in step with its polygons and placement, and owns the
 * model-entity array of a map. fit_radius and set_box derive a model-space centre and a radius.
 * Both of them, and compose_transform, recompute position from the transform and that centre, so
 * position follows whichever of the three ran last. WorldModel::create frees any previous array
 * before allocating, and destroy frees it.
 */
#include "world/world_model.h"

#include <algorithm>
#include <cmath>
#include <new>

void ModelEntity::reset()
{
    Placement::reset();
    frame_stamp = -1;
    traversed_leaves = 0;
    clip_flags = 0;
    next_met = nullptr;
}

void ModelEntity::fit_radius()
{
    // With no polygons the entity gets a zero-size box at the origin.
    if (polygon_count <= 0) {
        set_box(Vector{0.0f, 0.0f, 0.0f}, Vector{0.0f, 0.0f, 0.0f});
        return;
    }
    Vector lo = {INFINITY, INFINITY, INFINITY};
    Vector hi = {-INFINITY, -INFINITY, -INFINITY};
    for (int32_t p = 0; p < polygon_count; ++p) {
        const MapPolygon& polygon = polygons[p];
        for (int32_t v = 0; v < polygon.vertex_count; ++v) {
            const Vector& x = *polygon.vertices[v];
            lo = {std::min(lo.x, x.x), std::min(lo.y, x.y), std::min(lo.z, x.z)};
            hi = {std::max(hi.x, x.x), std::max(hi.y, x.y), std::max(hi.z, x.z)};
        }
    }
    // This test fails only when no vertex was seen or a NaN got in, and the box then falls back to
    // the origin.
    if (!(lo.x <= hi.x)) {
        lo = hi = Vector{0.0f, 0.0f, 0.0f};
    }
    // The centre is the middle of the box, but the radius is the largest distance from it to a
    // vertex, so it can be less than half the box diagonal.
    centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    float largest = 0.0f;
    for (int32_t p = 0; p < polygon_count; ++p) {
        const MapPolygon& polygon = polygons[p];
        for (int32_t v = 0; v < polygon.vertex_count; ++v) {
            Vector d = *polygon.vertices[v];
            vec_sub(d, centre);
            largest = std::max(largest, vec_length(d));
        }
    }
    radius = largest;
    mat_rotate_vector(position, transform, centre);
}

void ModelEntity::set_box(const Vector& a, const Vector& b)
{
    centre = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    Vector half = b;
    vec_sub(half, centre);
    // The radius is half the diagonal, so a box from 0 to 2 on each axis gives centre (1, 1, 1)
    // and radius sqrt(3).
    radius = vec_length(half);
    mat_rotate_vector(position, transform, centre);
}

void ModelEntity::compose_transform(const AnglePose* source)
{
    Placement::compose_transform(source);
    // Position depends on the centre as the transform places it, so it must be recomputed every
    // time the transform changes.
    mat_rotate_vector(position, transform, centre);
}

int WorldModel::create(SharedMap* map, int32_t count)
{
    // The previous array is freed even when the new count is then refused.
    destroy();
    if (count < 0) {
        return 0;
    }
    // A count of 0 still allocates one entity, so null means only that allocation failed.
    entities_ = new (std::nothrow) ModelEntity[count > 0 ? count : 1];
    if (entities_ == nullptr) {
        return 0;
    }
    map_ = map;
    count_ = count;
    return 1;
}

void WorldModel::destroy()
{
    delete[] entities_;
    entities_ = nullptr;
    count_ = 0;
    map_ = nullptr;
}
