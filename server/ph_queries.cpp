// What lies at a point or along a segment, among the map and the volumes
// that entities carry; and the find cursors.
#include "core/print.h"
#include "server/ph_frame.h"
#include "server/physics_server.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Whether o's tree may hold the point: a point farther from o than its box
// reaches is outside it, whatever o's turn.
bool may_hold(const PhysicalEntity& o, const VolumeTree& tree, const Vector& p)
{
    // Compares squared lengths, so no root is needed: with reach_squared 100, a point 11 units
    // away (121) lies outside.
    const Vector d = {p.x - o.position.x, p.y - o.position.y, p.z - o.position.z};
    return vec_dot(d, d) <= tree.reach_squared;
}

} // namespace

// The contents of o's volume at the point (a world point): 1 outside it;
// none (-1) when o carries no tree of that index.
int32_t PhysicsServer::volume_contents(const PhysicalEntity& o, int32_t tree, const Vector& point)
{
    // A dead entity, one without volumes, or an index beyond its trees gives -1, which is below
    // the outside value and so never wins a comparison of highest contents.
    if (!o.alive() || o.volume == nullptr || tree >= o.volume->tree_count) {
        return -1;
    }
    // Counted for the statistics that tick prints.
    ++stats_.locate_volume_tests;
    const VolumeTree& t = o.volume->trees[tree];
    // Cheapest test first: the distance, then the box test with the point as a box of its own, and
    // last the walk of the tree in o's own frame.
    return may_hold(o, t, point) && !clear_of_tree(o, t, point, point)
               ? tree_point_contents(t, into_frame(o.transform, point))
               : VOLUME_OUTSIDE_CONTENTS;
}

int32_t PhysicsServer::point_contents(int32_t tree, const Vector& point, const EntityList& near)
{
    ++stats_.locates;
    // The map's tree sets the starting value, and each nearby volume can only raise it: the
    // highest contents wins.
    int32_t contents = tree_point_contents(volumes_->tree(0, tree), point);
    for (int32_t k = 0; k < near.count; ++k) {
        const int32_t c = volume_contents(*near.items[k], tree, point);
        contents = c > contents ? c : contents;
    }
    return contents;
}

int32_t PhysicsServer::physical_point_material(int32_t number, const Vector& point)
{
    if (!running() || !finite(point)) {
        return 0;
    }
    const PhysicalEntity* const e = entity(number);
    EntityList none;
    // The entity's own motion tree is used when it has one, otherwise tree 0; the empty list means
    // only the map is tested.
    return point_contents(e != nullptr && e->motion != nullptr ? e->motion->tree : 0, point, none);
}

int PhysicsServer::cast_segment(RayHit& hit, const Vector& start, const Vector& direction, float length,
                                int32_t threshold, int32_t tree, const EntityList& near)
{
    // Cleared first, so a hit on the map, or no hit at all, reports no entity.
    hit.object = 0;
    hit.entity = nullptr;
    ++stats_.ray_casts;
    float limit = length;
    // The map is walked first, and its hit fraction becomes the limit, so a later walk is cut
    // short at the nearest hit so far and only a nearer hit can replace it.
    int found = tree_cast_segment(volumes_->tree(0, tree), hit, start, direction, length, threshold);
    int32_t start_contents = hit.start_contents;
    if (found != 0) {
        limit = hit.fraction;
    }
    Vector end = start;
    vec_add_scaled(end, direction, length);
    Vector lo;
    Vector hi;
    segment_box(start, end, lo, hi);
    for (int32_t k = 0; k < near.count; ++k) {
        PhysicalEntity* const o = near.items[k];
        if (!o->alive() || o->volume == nullptr || tree >= o->volume->tree_count) {
            continue;
        }
        ++stats_.ray_volume_tests;
        // A volume whose reach the segment's box misses cannot be hit.
        const float reach = o->volume->trees[tree].reach;
        const Vector& c = o->position;
        if (c.x + reach < lo.x || c.x - reach > hi.x || c.y + reach < lo.y || c.y - reach > hi.y ||
            c.z + reach < lo.z || c.z - reach > hi.z ||
            clear_of_tree(*o, o->volume->trees[tree], lo, hi)) {
            // A volume passed over still adds its outside contents (1) to the start contents, as a
            // full test would.
            start_contents = std::max(start_contents, VOLUME_OUTSIDE_CONTENTS);
            continue;
        }
        // A walk of its own, so that one that misses leaves the kept hit whole.
        TreeHit local;
        // The segment is taken into o's frame: the direction is unturned and the start moved into
        // it; the point and normal found are turned back to the world below.
        const Vector local_direction = unturned(o->transform, direction);
        const int walked = tree_cast_segment(o->volume->trees[tree], local, into_frame(o->transform, start),
                                             local_direction, limit, threshold);
        start_contents = std::max(start_contents, local.start_contents);
        if (walked == 0) {
            continue;
        }
        // Copies only the TreeHit part of the local walk; the entity fields are set after it.
        static_cast<TreeHit&>(hit) = local;
        mat_rotate_vector(hit.point, o->transform, local.point);
        if (local.normal_valid != 0) {
            hit.normal = turned(o->transform, local.normal);
        }
        hit.entity = o;
        hit.object = o->object;
        limit = local.fraction;
        found = 1;
    }
    // The start contents is the highest among the map and every volume considered.
    hit.start_contents = start_contents;
    return found;
}

int PhysicsServer::cast_ray(RayHit& hit, const Vector& start, const Vector& direction, float length, int32_t material,
                            const Vector& size, int32_t excluded)
{
    hit.object = 0;
    hit.entity = nullptr;
    if (!running() || !finite(start) || !finite(direction) || !std::isfinite(length) || !finite(size)) {
        return 0;
    }
    Vector end = start;
    vec_add_scaled(end, direction, length);
    Vector lo;
    Vector hi;
    segment_box(start, end, lo, hi);
    EntityList near;
    locator_.in_box(lo, hi, near);
    const PhysicalEntity* const skip = entity(excluded);
    int32_t kept = 0;
    // Removes the excluded entity in place, keeping the order of the rest.
    for (int32_t k = 0; k < near.count; ++k) {
        if (near.items[k] != skip) {
            near.items[kept++] = near.items[k];
        }
    }
    near.count = kept;
    // Contents of m and above stop the ray; the lowest m a script can give stops it at everything.
    const int32_t threshold = material == std::numeric_limits<int32_t>::min() ? material : material - 1;
    // The tree is chosen by the box size of the traced body.
    return cast_segment(hit, start, direction, length, threshold, volumes_->nearest_tree(size), near);
}

int32_t PhysicsServer::find_entity(const Vector& centre, float radius, uint32_t mask, uint32_t value)
{
    if (!running() || !finite(centre) || !std::isfinite(radius)) {
        return -1;
    }
    // A cursor comes from a fixed pool and stays taken until find_done frees it.
    const int32_t c = cursor_list_.alloc();
    if (c < 0) {
        print_format(P_WARNING, "Physics: All %d find cursors in use", PHYS_FIND_CURSORS);
        return -1;
    }
    FindCursor& cursor = cursors_[c];
    // A reused cursor may still hold an earlier list.
    cursor.list.clear();
    cursor.read = 0;
    EntityList near;
    locator_.within(centre, radius, near);
    for (int32_t k = 0; k < near.count; ++k) {
        PhysicalEntity* const o = near.items[k];
        // Only entities with an object are listed; with mask 0 and value 0 every such object
        // matches.
        if (o->object != 0 && script_ != nullptr && (script_->class_flags(o->object) & mask) == value) {
            cursor.list.add(o);
        }
    }
    return c;
}

uint32_t PhysicsServer::find_first(int32_t c)
{
    if (c < 0 || c >= PHYS_FIND_CURSORS || !cursor_list_.contains(c)) {
        return 0;
    }
    // Rewinds, so the same list can be walked again.
    cursors_[c].read = 0;
    return find_next(c);
}

uint32_t PhysicsServer::find_next(int32_t c)
{
    if (c < 0 || c >= PHYS_FIND_CURSORS || !cursor_list_.contains(c)) {
        return 0;
    }
    FindCursor& cursor = cursors_[c];
    // Entities destroyed since the find are passed over.
    while (cursor.read < cursor.list.count) {
        // The read position moves past dead entries too, so the next call continues after them.
        const PhysicalEntity* const o = cursor.list.items[cursor.read++];
        if (o->alive() && o->object != 0) {
            return o->object;
        }
    }
    return 0;
}

void PhysicsServer::find_done(int32_t c)
{
    if (c >= 0 && c < PHYS_FIND_CURSORS && cursor_list_.contains(c)) {
        cursors_[c].list.clear();
        // After this the number is no longer in the pool's list, so find_first and find_next on it
        // return 0.
        cursor_list_.free(c);
    }
}
