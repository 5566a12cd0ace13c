/*
 * Routes object calls, by the class bits of an id, to the manager registered for that class,
 * stamping setter changes with change_stamp(), and drives each object's per-frame life.
 * update_carrier_position clears each record's marks, pulls carrier poses, relinks moved records
 * and ages transient ones. purge_destroyed_objects then releases records flagged for destruction
 * that are not marked SOBJF_HELD. Destroying an object therefore only flags it; the record and its
 * id live on until a purge finds it unheld.
 */
#include "server/sobj_net_mirror.h"

#include "core/kassert.h"
#include "core/print.h"
#include "server/physics_server.h"

SObjNetMirror::~SObjNetMirror() = default;

void SObjNetMirror::reset()
{
    // Only the pointers are dropped; the managers themselves are not freed here.
    for (SObjManager*& m : manager) {
        m = nullptr;
    }
    physics = nullptr;
    current_stamp = -1;
    written_stamp = -1;
}

void SObjNetMirror::set_manager(int object_class, SObjManager* m)
{
    K_ASSERT(object_class >= 0 && object_class < OBJID_CLASSMAX);
    manager[object_class] = m;
}

void SObjNetMirror::set_current_stamp(int32_t tick)
{
    // Stamps only move forward, so a later change always compares greater against a client's last
    // update tick.
    K_ASSERT(tick >= current_stamp);
    current_stamp = tick;
}

int SObjNetMirror::get_classid(int32_t id) const
{
    // A negative id is reported and yields -1, which manager_of then rejects by assertion.
    if (id < 0) {
        print_format(P_ERROR, "get_classid: id = %d", id);
        return -1;
    }
    return object_class_of(static_cast<uint32_t>(id));
}

SObjManager* SObjNetMirror::manager_of(int32_t id) const
{
    const int c = get_classid(id);
    K_ASSERT(c >= 0);
    SObjManager* const m = manager[c];
    K_ASSERT(m);
    return m;
}

SObjCommon* SObjNetMirror::get_common(int32_t id) const
{
    SObjManager* const m = manager_of(id);
    const int32_t i = m->lookup(static_cast<uint32_t>(id));
    // A stale or free id gives null rather than a record.
    return i >= 0 ? &m->common[i] : nullptr;
}

int32_t SObjNetMirror::create(int object_class, int32_t audience, bool transient)
{
    K_ASSERT(object_class >= 0 && object_class < OBJID_CLASSMAX);
    SObjManager* const m = manager[object_class];
    K_ASSERT(m);
    // The manager returns the index plus the reuse count; object_id adds the class so that the
    // result routes back here through get_classid.
    const int32_t stored = m->create(change_stamp(), audience, transient);
    if (stored < 0) {
        return -1;
    }
    return static_cast<int32_t>(object_id(object_class, static_cast<uint32_t>(stored)));
}

int32_t SObjNetMirror::id_at(int object_class, int32_t index) const
{
    K_ASSERT(object_class >= 0 && object_class < OBJID_CLASSMAX);
    const SObjManager* const m = manager[object_class];
    K_ASSERT(m);
    K_ASSERT(index >= 0 && index < m->max_objects);
    if (m->is_used(index) == 0) {
        return -1;
    }
    // The id is rebuilt from the record's current reuse count, so it matches what create returned
    // for this object.
    return static_cast<int32_t>(object_id(object_class, m->common[index].id));
}

void SObjNetMirror::destroy(int32_t id)
{
    K_ASSERT(id >= 0);
    SObjCommon* const o = get_common(id);
    if (o == nullptr) {
        print_format(P_WARNING, "Server: Object id %x is not valid in destroy() !", static_cast<uint32_t>(id));
        return;
    }
    // The record is only flagged: it stays linked, stops being admitted, and is released by a
    // purge once no client holds it.
    o->flags |= SOBJF_DESTROY;
}

int SObjNetMirror::set_audience(int32_t id, int32_t audience)
{
    return manager_of(id)->set_audience(static_cast<uint32_t>(id), audience);
}

int SObjNetMirror::set_position(int32_t id, const Vector& v)
{
    // A caller's position is stored as the offset on the carrier, so the world point also depends
    // on the carrier's pose.
    return manager_of(id)->set_offset(change_stamp(), static_cast<uint32_t>(id), v);
}

int SObjNetMirror::set_angles(int32_t id, float a, float b, float c)
{
    return manager_of(id)->set_own_angles(change_stamp(), static_cast<uint32_t>(id), a, b, c);
}

int SObjNetMirror::bind(int32_t id, int32_t entity) { return manager_of(id)->bind(static_cast<uint32_t>(id), entity); }

int SObjNetMirror::unbind(int32_t id) { return manager_of(id)->unbind(static_cast<uint32_t>(id)); }

int SObjNetMirror::reset_interpolation(int32_t id)
{
    return manager_of(id)->reset_interpolation(change_stamp(), static_cast<uint32_t>(id));
}

int SObjNetMirror::get_position(int32_t id, Vector& out) const
{
    return manager_of(id)->get_world_point(static_cast<uint32_t>(id), out);
}

int SObjNetMirror::set_special(int32_t id, int property, SObjArgs args)
{
    return manager_of(id)->set_property(change_stamp(), static_cast<uint32_t>(id), property, args);
}

void SObjNetMirror::remove_client(int client)
{
    for (SObjManager* m : manager) {
        if (m != nullptr) {
            m->reset_client(client);
        }
    }
}

void SObjNetMirror::acknowledge(int client, int32_t tick)
{
    for (SObjManager* m : manager) {
        if (m != nullptr) {
            m->acknowledge(client, tick);
        }
    }
}

void SObjNetMirror::update_carrier_position()
{
    K_ASSERT(physics);
    for (int c = 0; c < OBJID_CLASSMAX; ++c) {
        SObjManager* const m = manager[c];
        if (m == nullptr) {
            continue;
        }
        for (int32_t i = m->head; i >= 0; i = m->common[i].next) {
            SObjCommon& o = m->common[i];
            // A setter's change since the last pass counts as well as the carrier's.
            const bool set_since = (o.flags & SOBJF_CHANGED) != 0;
            // CHANGED is cleared here so that afterwards it reflects only the carrier's change
            // below, with the setters' earlier changes kept in set_since; the admission and hold
            // marks restart for the frame.
            o.flags &= ~(SOBJF_CHANGED | SOBJF_ADMITTED | SOBJF_CACTIVE | SOBJF_HELD);
            // An object on its way out stays until its clients are told, but follows no carrier:
            // the body it rode may be gone already.
            if ((o.flags & SOBJF_DESTROY) == 0 &&
                m->carrier_update(i, current_stamp, physics, c == OBJCLASS_CAMERA) == 0) {
                print_format(P_ERROR, "Server: Can't update carrier position (class %d, index %d)", c, i);
            }
            // Only records that moved, by a setter or by their carrier, are relinked.
            if (set_since || (o.flags & SOBJF_CHANGED) != 0) {
                Matrix transform;
                m->object_transform(i, transform);
                m->relink(i, transform);
            }
            // The age is taken in 64 bits so the subtraction cannot overflow. A record created at
            // tick 100 is flagged at tick 117.
            if ((o.flags & SOBJF_TRANSIENT) != 0 && static_cast<int64_t>(current_stamp) - o.tick_create >=
                                                         SOBJ_TRANSIENT_TICKS) {
                o.flags |= SOBJF_DESTROY;
            }
        }
    }
}

void SObjNetMirror::purge_destroyed_objects()
{
    for (SObjManager* m : manager) {
        if (m == nullptr) {
            continue;
        }
        // first and next are used because release unlinks the current record, and first() has
        // already moved the iterator past it.
        for (int32_t i = m->first(); i >= 0; i = m->next()) {
            const SObjCommon& o = m->common[i];
            K_ASSERT(!(o.flags & SOBJF_DESTROYED));
            // A record that a client still holds this frame waits for a later purge.
            if ((o.flags & SOBJF_DESTROY) != 0 && (o.flags & SOBJF_HELD) == 0) {
                m->release(o.id);
            }
        }
    }
}
