/*
 * Gives each pooled object of an SObjManager an audience filter linked into the map's leaves.
 * start_filters must succeed before any other call, since the filters and map_ exist only after
 * it. reset_filter prepares a record's filter, and relink or link_filter places it at a centre.
 * on_release and stop_filters unlink it again.
 */
#include "server/filtered_manager.h"

#include "core/kassert.h"
#include "world/entity_link.h"
#include "world/shared_map.h"

#include <new>

FilteredObjectManager::~FilteredObjectManager() { stop_filters(); }

int FilteredObjectManager::start_filters(SharedMap* map, int32_t n)
{
    K_ASSERT(map);
    // Stopping first frees the filters of an earlier start.
    stop_filters();
    if (init(n) == 0) {
        return 0;
    }
    filters_ = new (std::nothrow) AudienceFilter[static_cast<size_t>(n)];
    if (filters_ == nullptr) {
        // When the filters cannot be allocated, done() also gives back the records, so neither
        // half is left.
        done();
        return 0;
    }
    map_ = map;
    return 1;
}

void FilteredObjectManager::stop_filters()
{
    if (filters_ != nullptr) {
        // Only objects on the used list from head are linked, so only they are unlinked.
        for (int32_t i = head; i >= 0; i = common[i].next) {
            unlink_entity(*map_, filters_[i]);
        }
    }
    delete[] filters_;
    filters_ = nullptr;
    map_ = nullptr;
    done();
}

void FilteredObjectManager::reset_filter(int32_t index, float radius)
{
    AudienceFilter& f = filters_[index];
    f.init();
    f.linked_centre = Vector{0.0f, 0.0f, 0.0f};
    f.linked_radius = 0.0f;
    f.radius = radius;
    f.object = &common[index];
}

void FilteredObjectManager::on_release(int32_t index)
{
    unlink_entity(*map_, filters_[index]);
    filters_[index].object = nullptr;
}

void FilteredObjectManager::relink(int32_t index, const Matrix& transform)
{
    Vector centre;
    mat_get_translation(centre, transform);
    link_filter(index, centre);
}

void FilteredObjectManager::link_filter(int32_t index, const Vector& centre)
{
    AudienceFilter& f = filters_[index];
    f.position = centre;
    link_entity(*map_, f);
}
