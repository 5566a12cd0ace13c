/*
 * Keeps each entity's bounding sphere linked into the BSP cells it touches, one pooled link per
 * cell, and stores in the entity the sphere it was linked with. Insertion and removal walk from
 * the root, recursing into front children and looping down back children. Removal and relinking
 * walk with the stored sphere, so they reach the leaves insertion reached while the tree is
 * unchanged. Relinking walks the old and new spheres together and changes only the subtrees where
 * they differ. A CellFilter built from a cell's PVS can narrow insertion and removal to visible
 * cells.
 */
#include "world/entity_link.h"

#include "core/kassert.h"
#include "core/print.h"
#include "world/pvs_decode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The cells links may go into: every cell, or those that the PVS of one cell
// marks visible, that cell itself, and the cells the PVS does not cover. A
// cell that sees no other (inside a solid, where lights of levels often
// stand half sunk into a wall) is as one without PVS.
class CellFilter {
public:
    CellFilter() = default;
    // Without a PVS for the centre's cell, seen_ stays empty and admits every cell. Otherwise a
    // run of count cells from first takes bits 0 to count-1 of the decoded byte, one byte per
    // cell.
    CellFilter(const SharedMap& map, const Vector& centre)
    {
        const Cell* const from = find_leaf(map, centre);
        if (from->pvs == nullptr) {
            return;
        }
        seen_.assign(static_cast<size_t>(map.pvs_cells), 0);
        uint8_t* const seen = seen_.data();
        const bool whole = pvs_decode(
            from->pvs, map.pvs_data + map.pvs_size, map.pvs_cells, [](int32_t, int32_t) {},
            [seen](int32_t first, uint32_t byte, int32_t count) {
                for (int32_t k = 0; k < count; ++k) {
                    seen[first + k] = static_cast<uint8_t>((byte >> k) & 1u);
                }
            });
        own_ = static_cast<int32_t>(from - map.cells);
        // The centre's own cell is admitted through own_, so its bit is cleared before the search
        // below. A cell that sees only itself then counts as seeing nothing.
        if (own_ < map.pvs_cells) {
            seen_[static_cast<size_t>(own_)] = 0;
        }
        // A row that did not decode whole, or one marking no other cell, falls back to every cell.
        if (!whole || std::find(seen_.begin(), seen_.end(), uint8_t{1}) == seen_.end()) {
            seen_.clear();
        }
    }

    // Cells at or past pvs_cells have no bits and always pass. With pvs_cells 100, cell 150 is
    // admitted whatever the PVS holds.
    bool admits(const SharedMap& map, const Cell& cell) const
    {
        const int32_t c = static_cast<int32_t>(&cell - map.cells);
        return seen_.empty() || c == own_ || c >= static_cast<int32_t>(seen_.size()) ||
               seen_[static_cast<size_t>(c)] != 0;
    }

private:
    std::vector<uint8_t> seen_; // a byte a covered cell; empty: every cell
    int32_t own_ = -1;
};

const CellFilter EVERY_CELL;

struct Touch {
    bool front;
    bool back;
};

// With a radius of 0 or more, d + r >= d - r, so a sphere missing the front touches the back. d =
// -3, r = 1 gives front false (-2) and back true (-4); d = 0.5, r = 1 touches both (1.5 and -0.5).
Touch touches(const Plane& plane, const Vector& centre, float radius)
{
    const float d = plane_distance(plane, centre);
    return {!std::signbit(d + radius), std::signbit(d - radius)};
}

int entity_type_of(const Placement& entity)
{
    const int ent_type = entity.entity_type();
    K_ASSERT(ent_type >= 0 && ent_type < L_ENTITY_TYPES);
    return ent_type;
}

void add_entity_link(SharedMap& map, Cell& cell, Placement& entity)
{
    const int type = entity_type_of(entity);
    const int32_t id = map.link_list.alloc();
    // A refused link leaves the entity absent from the cell. The message prints once until
    // free_world resets the flag, and links_refused lets later removals tolerate the gap.
    if (id < 0) {
        if (!map.link_pool_reported) {
            print_format(P_ERROR, "KLoad: All %d entity links are in use; entities are missing from cells", MAP_LINKS);
            map.link_pool_reported = true;
        }
        ++map.links_refused;
        return;
    }
    EntityLink& link = map.links[id];
    link.entity = &entity;
    // Pushed on the head of the cell's list for the type. linked_leaves is what the public calls
    // test to tell whether the entity is linked.
    link.next = cell.lists[type];
    cell.lists[type] = &link;
    ++entity.linked_leaves;
}

void remove_entity_link(SharedMap& map, Cell& cell, Placement& entity)
{
    const int type = entity_type_of(entity);
    // Walking a pointer to the link pointer makes unlinking the head the same store as unlinking
    // any later link.
    EntityLink** at = &cell.lists[type];
    while (*at != nullptr && (*at)->entity != &entity) {
        at = &(*at)->next;
    }
    if (*at == nullptr) {
        // Only a link that the empty pool refused may be missing.
        const int32_t links_refused = map.links_refused;
        K_ASSERT(links_refused);
        return;
    }
    EntityLink* const link = *at;
    *at = link->next;
    map.link_list.free(static_cast<int32_t>(link - map.links));
    --entity.linked_leaves;
}

// Removal must use a filter admitting the same cells that insertion admitted, or links would be
// left behind.
void add_link_if(SharedMap& map, const CellFilter& filter, Cell& cell, Placement& entity)
{
    if (filter.admits(map, cell)) {
        add_entity_link(map, cell, entity);
    }
}

void remove_link_if(SharedMap& map, const CellFilter& filter, Cell& cell, Placement& entity)
{
    if (filter.admits(map, cell)) {
        remove_entity_link(map, cell, entity);
    }
}

// Only front branches recurse; back branches continue the loop, so recursion depth grows with
// front branches alone.
void insert_entity_links(SharedMap& map, const BspNode* node, Placement& entity, const CellFilter& filter)
{
    const float radius = link_radius(entity.radius);
    for (;;) {
        const Touch t = touches(*node->plane, entity.position, radius);
        if (t.front) {
            if ((node->flags & BSP_FRONT_NODE) != 0) {
                insert_entity_links(map, node->front.node, entity, filter);
            } else {
                add_link_if(map, filter, *node->front.cell, entity);
            }
        }
        if (!t.back) {
            return;
        }
        if ((node->flags & BSP_BACK_NODE) == 0) {
            add_link_if(map, filter, *node->back.cell, entity);
            return;
        }
        node = node->back.node;
    }
}

// Walks with linked_centre and linked_radius, the sphere the links were made with, so it reaches
// those leaves even after the entity moved.
void remove_entity_links(SharedMap& map, const BspNode* node, Placement& entity, const CellFilter& filter)
{
    const float radius = link_radius(entity.linked_radius);
    for (;;) {
        const Touch t = touches(*node->plane, entity.linked_centre, radius);
        if (t.front) {
            if ((node->flags & BSP_FRONT_NODE) != 0) {
                remove_entity_links(map, node->front.node, entity, filter);
            } else {
                remove_link_if(map, filter, *node->front.cell, entity);
            }
        }
        if (!t.back) {
            return;
        }
        if ((node->flags & BSP_BACK_NODE) == 0) {
            remove_link_if(map, filter, *node->back.cell, entity);
            return;
        }
        node = node->back.node;
    }
}

// One child under the new (now) and the old (was) sphere.
void relink_child(SharedMap& map, bool now, bool was, bool is_node, BspChild child, Placement& entity);

// For each child, a subtree under both spheres is walked again, one under the new sphere only is
// linked, and one under the old only is unlinked. A back node under both continues the loop.
void relink_entity(SharedMap& map, const BspNode* node, Placement& entity)
{
    const float radius = link_radius(entity.radius);
    const float old_radius = link_radius(entity.linked_radius);
    for (;;) {
        const Touch now = touches(*node->plane, entity.position, radius);
        const Touch was = touches(*node->plane, entity.linked_centre, old_radius);
        relink_child(map, now.front, was.front, (node->flags & BSP_FRONT_NODE) != 0, node->front, entity);
        const bool back_is_node = (node->flags & BSP_BACK_NODE) != 0;
        if (now.back && was.back && back_is_node) {
            node = node->back.node;
            continue;
        }
        relink_child(map, now.back, was.back, back_is_node, node->back, entity);
        return;
    }
}

void relink_child(SharedMap& map, bool now, bool was, bool is_node, BspChild child, Placement& entity)
{
    // A leaf under both spheres keeps its link as it is, so a small move inside one cell changes
    // no links.
    if (now && was) {
        if (is_node) {
            relink_entity(map, child.node, entity);
        }
    } else if (now) {
        if (is_node) {
            insert_entity_links(map, child.node, entity, EVERY_CELL);
        } else {
            add_entity_link(map, *child.cell, entity);
        }
    } else if (was) {
        if (is_node) {
            remove_entity_links(map, child.node, entity, EVERY_CELL);
        } else {
            remove_entity_link(map, *child.cell, entity);
        }
    }
}

// Must follow every change of links, since removal and relinking find the links again through this
// sphere.
void remember_sphere(Placement& entity)
{
    entity.linked_centre = entity.position;
    entity.linked_radius = entity.radius;
}

// Links from nothing; the pool may have refused every link.
void insert_from_root(SharedMap& map, Placement& entity, const CellFilter& filter = EVERY_CELL)
{
    insert_entity_links(map, map.nodes, entity, filter);
    remember_sphere(entity);
    // No links at all is only allowed after the pool refused some.
    const bool linked = entity.linked_leaves != 0 || map.links_refused != 0;
    K_ASSERT(linked);
}

void remove_from_root(SharedMap& map, Placement& entity, const CellFilter& filter = EVERY_CELL)
{
    if (entity.linked_leaves != 0) {
        remove_entity_links(map, map.nodes, entity, filter);
        const bool unlinked = entity.linked_leaves == 0;
        K_ASSERT(unlinked);
    }
    entity.centre_lists = nullptr;
}

void set_centre_lists(const SharedMap& map, Placement& entity)
{
    entity.centre_lists = find_leaf(map, entity.position)->lists;
}

} // namespace

// The same sign-bit rule as touches with radius 0: +0.0 goes front and -0.0 goes back.
Cell* find_leaf(const SharedMap& map, const Vector& point)
{
    const BspNode* node = map.nodes;
    for (;;) {
        if (!std::signbit(plane_distance(*node->plane, point))) {
            if ((node->flags & BSP_FRONT_NODE) == 0) {
                return node->front.cell;
            }
            node = node->front.node;
        } else {
            if ((node->flags & BSP_BACK_NODE) == 0) {
                return node->back.cell;
            }
            node = node->back.node;
        }
    }
}

void link_entity(SharedMap& map, Placement& entity)
{
    if (entity.linked_leaves != 0) {
        // A zero measure keeps the links; otherwise only the difference between the spheres is
        // relinked.
        const float moved = vec_abs_difference(entity.position, entity.linked_centre) +
                            std::fabs(entity.radius - entity.linked_radius);
        if (moved > 0.0f) {
            relink_entity(map, map.nodes, entity);
            remember_sphere(entity);
            const bool linked = entity.linked_leaves != 0 || map.links_refused != 0;
            K_ASSERT(linked);
        }
    } else {
        insert_from_root(map, entity);
    }
    set_centre_lists(map, entity);
}

void link_new_entity(SharedMap& map, Placement& entity)
{
    if (entity.linked_leaves == 0) {
        insert_from_root(map, entity);
    }
    set_centre_lists(map, entity);
}

void unlink_entity(SharedMap& map, Placement& entity) { remove_from_root(map, entity); }

void link_new_entity_in_sight(SharedMap& map, Placement& entity)
{
    if (entity.linked_leaves == 0) {
        insert_from_root(map, entity, CellFilter(map, entity.position));
    }
    set_centre_lists(map, entity);
}

void unlink_entity_in_sight(SharedMap& map, Placement& entity)
{
    if (entity.linked_leaves != 0) {
        // Rebuilt from linked_centre, so it admits the cells used at linking while the PVS is
        // unchanged.
        remove_from_root(map, entity, CellFilter(map, entity.linked_centre));
    }
    entity.centre_lists = nullptr;
}
