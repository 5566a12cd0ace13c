/*
 * Implements two managers built on the filtered base: sprites, whose only class data is a name
 * carried once in the create record through a per-client name cache, and BSP objects, which are
 * made one per map model at start and carry nothing but the common record. Both set up their
 * audience filters first in start and tear them down in stop. Each start calls stop first, so
 * starting again releases what the last start made. The sprite manager passes client resets and
 * acknowledgements on to its name cache, which decides what a client still has to be sent.
 */
#include "server/sprite_manager.h"

#include "core/kassert.h"
#include "core/print.h"
#include "server/class_parts.h"
#include "world/shared_map.h"

#include <cstring>
#include <new>

SSpriteManager::~SSpriteManager() { stop(); }

// Every failure after the filters exist goes through stop, which drops the filters, the array and
// the cache together, so a 0 return leaves the manager as stop leaves it.
int SSpriteManager::start(SharedMap* map, int32_t n, int32_t clients)
{
    stop();
    if (start_filters(map, n) == 0) {
        return 0;
    }
    sprites_ = new (std::nothrow) SSprite[static_cast<size_t>(n)];
    if (sprites_ == nullptr || names_.create(SPRITE_NAME_BLOCKS, clients, SPRITE_NAME_SIZE, 0) != 0) {
        stop();
        return 0;
    }
    return 1;
}

void SSpriteManager::stop()
{
    stop_filters();
    delete[] sprites_;
    sprites_ = nullptr;
    names_.clear();
}

int SSpriteManager::on_create(int32_t, int32_t index)
{
    // A new sprite has an empty name until set_property gives it one, and its filter takes the
    // fixed audience radius rather than a size of its own.
    std::memset(sprites_[index].name, 0, SPRITE_NAME_SIZE);
    reset_filter(index, AUDIENCE_FILTER_RADIUS);
    return 1;
}

void SSpriteManager::reset_client(int client) { names_.reset_client(client); }

int SSpriteManager::set_property(int32_t, uint32_t id, int property, SObjArgs args)
{
    const int32_t i = lookup(id);
    // Only the name property is taken, and only for an id that looks up to a live index with a
    // non-null first argument; anything else returns 0 and leaves the sprite as it was.
    if (i < 0 || property != PROPERTY_SPRITE_NAME || args.empty() || args[0].s == nullptr) {
        return 0;
    }
    // Sent with the create record only.
    char* const name = sprites_[i].name;
    // strncpy writes no terminator when the source fills the count, so the last byte is set by
    // hand; with SPRITE_NAME_SIZE 10, a 12-character name keeps its first 9 characters.
    std::strncpy(name, args[0].s, SPRITE_NAME_SIZE - 1);
    name[SPRITE_NAME_SIZE - 1] = '\0';
    return 1;
}

// Returns 0 and leaves the mask alone: no sprite part beyond the common ones ever becomes due.
int SSpriteManager::class_part_bits(int32_t, int32_t, uint32_t*) { return 0; }

int SSpriteManager::write_class_parts(int client, int32_t tick, int32_t acked, int32_t index, uint32_t mask,
                                      NetStreamOut* msg)
{
    // Only a record that carries the create part writes the name; any other record adds nothing
    // here and counts as written.
    if ((mask & SOBJ_PART_CREATE) == 0) {
        return 1;
    }
    // The name goes through the client's cache together with the current and acknowledged ticks,
    // and cache_write_result turns the cache's outcome into this method's 1 or 0.
    return cache_write_result(names_.write(client, tick, acked, sprites_[index].name, msg, SPRITE_NAME_INDEX_BITS, 0),
                              msg);
}

SBspObjectManager::~SBspObjectManager() { stop(); }

int SBspObjectManager::start(SharedMap* map, int32_t n)
{
    K_ASSERT(map);
    stop();
    if (start_filters(map, n) == 0) {
        return 0;
    }
    // Starts at 1 because model 0 is the world and gets no object. If any model fails, for example
    // one past the map's model count, which on_create refuses, the whole start is undone.
    for (int32_t i = 1; i < n; ++i) {
        if (create_at(i, AUDIENCE_EVERYONE) == 0) {
            stop();
            return 0;
        }
    }
    return 1;
}

int SBspObjectManager::on_create(int32_t, int32_t index)
{
    K_ASSERT(map_);
    // The volume set and the BSP files of a map can disagree on the models.
    if (index >= map_->models.count()) {
        print_format(P_ERROR, "Server: BSP model %d is not in the map", index);
        return 0;
    }
    // Sizes the filter by the model's own radius instead of the fixed radius that sprites use.
    reset_filter(index, map_->models.entity(index).radius);
    return 1;
}

void SBspObjectManager::relink(int32_t index, const Matrix& transform)
{
    Vector centre;
    // Links the filter at the model's centre carried through the transform, so the audience sphere
    // moves with the model.
    mat_rotate_vector(centre, transform, map_->models.entity(index).centre);
    link_filter(index, centre);
}

// BSP objects have no properties and no class parts: set_property refuses everything,
// write_class_parts reports success without writing, and reset_client has no cache to clear.
int SBspObjectManager::set_property(int32_t, uint32_t, int, SObjArgs) { return 0; }

int SBspObjectManager::class_part_bits(int32_t, int32_t, uint32_t*) { return 0; }

int SBspObjectManager::write_class_parts(int, int32_t, int32_t, int32_t, uint32_t, NetStreamOut*) { return 1; }

void SBspObjectManager::reset_client(int) {}
