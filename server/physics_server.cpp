// The physics server's life, its entities, their setters and the volumes.
#include "server/physics_server.h"

#include "core/config_variable.h"
#include "core/kassert.h"
#include "core/print.h"
#include "core/share_manager.h"
#include "server/ph_frame.h"
#include "server/ph_material.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// True only when all three values are finite; a NaN or an infinity in any of them fails, which is
// how the angle setters and place() reject bad triples.
bool finite3(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Euclidean length through the dot product with itself; for a size of (3, 4, 0) it gives 5, and
// create_entity builds its radius from it.
float length_of(const Vector& v) { return std::sqrt(vec_dot(v, v)); }

// Stores v when the sum of the absolute differences is above 0; true then.
bool store_if_changed(Vector& field, const Vector& v)
{
    // The true result is what wakes the entity in the force, thrust and turn setters, so storing
    // the same vector again leaves PHYS_AWAKE as it was.
    if (vec_abs_difference(field, v) > 0.0f) {
        field = v;
        return true;
    }
    return false;
}

// Always returns true, so callers write `finite(x) || !refused(...)`: the warning is printed only
// on the non-finite path, and the whole test then comes out false.
bool refused(int32_t entity, const char* what)
{
    print_format(P_WARNING, "Physics: Non-finite %s refused for entity %d", what, entity);
    return true;
}

} // namespace

// Each slot's number is set to its index, so lookups by number match the slot before init; done()
// keeps the same rule when it resets the slots.
PhysicsServer::PhysicsServer()
{
    for (int32_t i = 0; i < PHYS_ENTITIES; ++i) {
        entities_[i].number = i;
    }
}

// done() releases every share the server holds and resets all slots, so an uninitialised or
// already-finished server is destroyed the same way.
PhysicsServer::~PhysicsServer() { done(); }

// Wraps the raw context in the member script adapter and forwards it; the map id goes by address,
// so a local copy supplies that address.
int PhysicsServer::init(ShareManager* share, const char* volume_path, kcontext_t* context, uint32_t map_id)
{
    context_script_.set_context(context);
    uint32_t identifier = map_id;
    return init(share, volume_path, &context_script_, &identifier);
}

int PhysicsServer::init(ShareManager* share, const char* volume_path, PhysicsScript* script, uint32_t* map_id)
{
    // A second init first releases the previous map, triggers and lists, so the server never holds
    // two loads at once.
    done();
    K_ASSERT(share && script);
    share_ = share;
    script_ = script;
    material_defaults();
    // On a failed acquire, init reports the path and returns 0 without building the locator or any
    // list.
    volumes_ = static_cast<VolumeSet*>(share->acquire(VOLUME_SHARE_ID, volume_path, 1, map_id));
    if (volumes_ == nullptr) {
        print_format(P_ERROR, "Physics: Can't load file '%s'", volume_path);
        return 0;
    }
    // Tree 0 of model 0 is taken as the world; its box bounds the space the locator divides.
    const VolumeTree& world = volumes_->tree(0, 0);
    locator_.build(world.box_min, world.box_max);
    trigger_count_ = volumes_->trigger_count();
    if (trigger_count_ > 0) {
        // A failed allocation zeroes the count before done() so nothing reads the missing array;
        // init then returns 0.
        triggers_ = new (std::nothrow) PhysicsTrigger[static_cast<size_t>(trigger_count_)];
        if (triggers_ == nullptr) {
            print_string(P_ERROR, "Physics: Can't alloc triggers");
            trigger_count_ = 0;
            done();
            return 0;
        }
        for (int32_t i = 0; i < trigger_count_; ++i) {
            // A map trigger's rank is its index, and the per-entity trigger lists are kept sorted
            // by rank.
            triggers_[i].rank = i;
        }
    }
    // The lists hand out slot numbers into the fixed arrays of PHYS_ENTITIES records; if any one
    // fails, everything built so far is undone.
    if (motion_list_.create(PHYS_ENTITIES) == 0 || volume_list_.create(PHYS_ENTITIES) == 0 ||
        physical_entity_list_.create(PHYS_ENTITIES) == 0 || cursor_list_.create(PHYS_FIND_CURSORS) == 0) {
        done();
        return 0;
    }
    gravity_ = Vector{0, 0, 0};
    stats_ = PhysicsStats{};
    // Without a global variable list the stats switch stays unlinked and ph_stats_ stays null.
    if (cvar_list != nullptr) {
        ph_stats_ = cvar_list->link(CVTYPE_BOOL, 0, "Ph_Stats", "False", 0);
    }
    // Returns 1 only here; every failure path returns 0.
    return 1;
}

void PhysicsServer::done()
{
    // Shares are released only when a share manager was set, so calling done() twice or before
    // init does nothing to them.
    if (share_ != nullptr) {
        for (int32_t i = 0; i < dynamic_volumes_; ++i) {
            share_->release(dynamic_[i]);
            dynamic_[i] = nullptr;
        }
        if (volumes_ != nullptr) {
            share_->release(volumes_);
        }
    }
    dynamic_volumes_ = 0;
    volumes_ = nullptr;
    delete[] triggers_;
    triggers_ = nullptr;
    trigger_count_ = 0;
    motion_list_.destroy();
    volume_list_.destroy();
    physical_entity_list_.destroy();
    cursor_list_.destroy();
    locator_.clear();
    // Slots go back to their defaults, but each entity keeps its number equal to its index.
    for (int32_t i = 0; i < PHYS_ENTITIES; ++i) {
        entities_[i] = PhysicalEntity{};
        entities_[i].number = i;
        motions_[i] = MotionRecord{};
        volume_instances_[i] = VolumeInstance{};
    }
    if (ph_stats_ != nullptr && cvar_list != nullptr) {
        cvar_list->release(ph_stats_);
    }
    ph_stats_ = nullptr;
    share_ = nullptr;
}

PhysicalEntity* PhysicsServer::entity(int32_t number)
{
    // Out-of-range numbers and dead slots both give null, so every setter below silently ignores a
    // number that does not name a living entity.
    if (number < 0 || number >= PHYS_ENTITIES || !entities_[number].alive()) {
        return nullptr;
    }
    return &entities_[number];
}

const PhysicalEntity* PhysicsServer::entity(int32_t number) const
{
    // The const overload reuses the other one, which changes nothing.
    return const_cast<PhysicsServer*>(this)->entity(number);
}

const VolumeSet* PhysicsServer::volume_of(int32_t volume_number) const
{
    // The top four bits give the kind and the low 28 bits the index: 0x10000003 is map model 3,
    // valid only when there are more than 3 models, and 0x20000001 is dynamic slot 1. The mask
    // keeps the index non-negative.
    const uint32_t v = static_cast<uint32_t>(volume_number);
    const int32_t index = static_cast<int32_t>(v & 0x0FFFFFFFu);
    if ((v & 0xF0000000u) == VOLUME_MAP_MODEL) {
        return volumes_ != nullptr && index < volumes_->models ? volumes_ : nullptr;
    }
    if ((v & 0xF0000000u) == VOLUME_DYNAMIC) {
        return index < dynamic_volumes_ ? dynamic_[index] : nullptr;
    }
    // Any other kind, including a top nibble of 0, names no volume.
    return nullptr;
}

int32_t PhysicsServer::create_entity(uint32_t object, const Vector& size, int32_t volume_number, uint32_t flags)
{
    if (!running() || !finite(size)) {
        return -1;
    }
    // alloc returns a negative id once all PHYS_ENTITIES slots are in use.
    const int32_t id = physical_entity_list_.alloc(IL_USED_TAIL);
    if (id < 0) {
        print_string(P_WARNING, "Physics: No free entity");
        return -1;
    }
    PhysicalEntity& e = entities_[id];
    e = PhysicalEntity{};
    e.number = id;
    // Only entities asking for PHYS_MOVING get a motion record, and with it a collision tree and a
    // radius.
    if ((flags & PHYS_MOVING) != 0) {
        const int32_t m = motion_list_.alloc();
        MotionRecord& motion = motions_[m];
        motion = MotionRecord{};
        motion.entity = &e;
        // The tree is the one nearest_tree picks for this size; the radius is twice the size's
        // length, so a size of (1, 1, 1) gives about 3.46.
        motion.tree = volumes_->nearest_tree(size);
        e.motion = &motion;
        e.radius = 2.0f * length_of(size);
    }
    // A negative volume number quietly means no volume; a non-negative one that names nothing gets
    // a warning, and the entity is created without a volume.
    const VolumeSet* const set = (flags & PHYS_VOLUME) != 0 && volume_number >= 0 ? volume_of(volume_number) : nullptr;
    if ((flags & PHYS_VOLUME) != 0 && volume_number >= 0 && set == nullptr) {
        print_format(P_WARNING, "Physics: Entity %d names no volume 0x%x", id, static_cast<uint32_t>(volume_number));
    }
    if (set != nullptr) {
        const int32_t model = static_cast<int32_t>(static_cast<uint32_t>(volume_number) & 0x0FFFFFFFu);
        const int32_t v = volume_list_.alloc();
        VolumeInstance& vi = volume_instances_[v];
        vi = VolumeInstance{};
        vi.entity = &e;
        // A map volume takes its model's trees, while a dynamic box set always uses model 0; the
        // instance box is the box of its first tree.
        vi.trees = set == volumes_ ? set->model_trees(model) : set->model_trees(0);
        vi.tree_count = set->trees;
        vi.box_min = vi.trees[0].box_min;
        vi.box_max = vi.trees[0].box_max;
        // Box triggers rank after VOLUME_TRIGGER_LIMIT, offset by the instance slot, so each has
        // its own rank.
        vi.trigger.rank = VOLUME_TRIGGER_LIMIT + v;
        e.volume = &vi;
        // The radius grows to reach the volume box corner farthest from the entity origin when
        // that exceeds the motion radius.
        e.radius = std::fmax(e.radius, std::fmax(length_of(vi.box_min), length_of(vi.box_max)));
    }
    e.object = object;
    // PHYS_CREATED sets PHYS_UNPLACED, which makes the first place() build the full rotation
    // rather than only the translation.
    e.flags = flags | PHYS_CREATED;
    mat_identity(e.transform);
    mat_identity(e.next_transform);
    e.upright = true;
    e.clear_tree = nullptr;
    return id;
}

// Runs the leave functions of the triggers that hold the entity, detaches its box trigger from all
// other lists, unlinks it, and clears references to it before freeing the slot.
void PhysicsServer::destroy_entity(int32_t number)
{
    // A second destroy, also from a leave function the first one runs, finds
    // the entity dead and does nothing.
    PhysicalEntity* const e = entity(number);
    if (e == nullptr) {
        return;
    }
    // The flag is cleared before any trigger function runs, so lookups by this number already fail
    // inside those functions.
    e->flags &= ~PHYS_ALIVE;
    if (e->motion != nullptr) {
        MotionRecord& m = *e->motion;
        PhysicsTrigger* left[PHYS_ENTITY_TRIGGERS];
        const int32_t n = m.trigger_count;
        // The leave functions run over a copy taken after the count is zeroed, so each held
        // trigger gets one leave even if a function changes the lists meanwhile.
        std::memcpy(left, m.triggers, sizeof(PhysicsTrigger*) * static_cast<size_t>(n));
        m.trigger_count = 0;
        for (int32_t i = 0; i < n; ++i) {
            run_trigger_function(*left[i], left[i]->leave, e->object);
        }
        // The pointer difference gives the motion slot's index for the list.
        motion_list_.free(static_cast<int32_t>(e->motion - motions_));
        *e->motion = MotionRecord{};
    }
    if (e->volume != nullptr) {
        // Its box trigger vanishes from every list that holds it, without a leave.
        const PhysicsTrigger* const box = &e->volume->trigger;
        // Compacts each list in place and keeps the order, so lists stay sorted by rank; the loop
        // visits every motion record, used or not.
        for (MotionRecord& m : motions_) {
            int32_t kept = 0;
            for (int32_t i = 0; i < m.trigger_count; ++i) {
                if (m.triggers[i] != box) {
                    m.triggers[kept++] = m.triggers[i];
                }
            }
            m.trigger_count = kept;
        }
        // Same pointer-difference rule for the volume slot.
        volume_list_.free(static_cast<int32_t>(e->volume - volume_instances_));
        *e->volume = VolumeInstance{};
    }
    // Unlinked before the slot is reset, so the locator keeps no link into a record being cleared.
    locator_.unlink(e);
    // Entities that stood on it or were stopped by it forget it.
    // (Not through the list: its cursor may belong to a tick in progress.)
    for (PhysicalEntity& o : entities_) {
        // All slots are checked, dead ones included, since they hold only defaults.
        if (o.last_block == e) {
            o.last_block = nullptr;
        }
        if (o.motion != nullptr && o.motion->carrier == e) {
            o.motion->carrier = nullptr;
        }
    }
    *e = PhysicalEntity{};
    // The reset clears the number, so it is put back before the slot returns to the free list.
    e->number = number;
    physical_entity_list_.free(number);
}

// An unknown number zeroes both outputs and returns 0. With with_step, a moving entity at z 10 and
// step offset -0.5 reports z 9.5.
int PhysicsServer::entity_pose(int32_t number, bool with_step, Vector& position, float angles[3]) const
{
    const PhysicalEntity* const e = entity(number);
    if (e == nullptr) {
        position = Vector{0, 0, 0};
        angles[0] = angles[1] = angles[2] = 0.0f;
        return 0;
    }
    position = e->position;
    if (with_step && e->motion != nullptr) {
        position.z += e->motion->step_offset;
    }
    angles[0] = e->heading;
    angles[1] = e->pitch;
    angles[2] = e->bank;
    return 1;
}

void PhysicsServer::place_from_setter(PhysicalEntity& e, const Vector& position, float heading, float pitch,
                                      float bank)
{
    // The entities found at the point, minus those drop_related removes for e, are what the fit
    // test, the trigger update and the medium lookup see.
    EntityList near;
    locator_.at_point(position, near);
    near.drop_related(&e);
    // A point on a plane lies behind it, so a body placed exactly on a floor
    // would stand inside it and never move again: lift it the few thousandths
    // that the fit searches step by.
    e.at_edge = false;
    // The first test is at the given point, and each failing test raises the point one
    // FIT_STEP_HEIGHT further. With three tries the points z, z+s and z+2s are tested in the loop,
    // and z+3s is tested below. If that one is also solid, the original position is kept.
    Vector at = position;
    if (e.motion != nullptr && finite(position)) {
        // Contents above the entity's penetrable material count as solid.
        for (int i = 0; i < FIT_TRIES && point_contents(e.motion->tree, at, near) > e.motion->penetrable; ++i) {
            at.z = position.z + FIT_STEP_HEIGHT * static_cast<float>(i + 1);
        }
        if (point_contents(e.motion->tree, at, near) > e.motion->penetrable) {
            at = position;
        }
    }
    place(e, at, heading, pitch, bank, near);
}

void PhysicsServer::place(PhysicalEntity& e, const Vector& position, float heading, float pitch, float bank,
                          const EntityList& near)
{
    // A refused pose warns and leaves the entity exactly as it was, linked or not.
    if (!finite(position) || !finite3(heading, pitch, bank)) {
        refused(e.number, "pose");
        return;
    }
    // A nonzero step offset forces the store below even when pose and angles did not change.
    const bool step = e.motion != nullptr && e.motion->step_offset != 0.0f;
    // The rotation is built again only when the angles change.
    const bool turned_now = (e.flags & PHYS_UNPLACED) != 0 || e.heading != heading || e.pitch != pitch ||
                            e.bank != bank;
    if (turned_now || vec_differs(e.position, position) != 0 || step) {
        e.position = position;
        e.heading = heading;
        e.pitch = pitch;
        e.bank = bank;
        e.flags &= ~PHYS_UNPLACED;
    }
    // The next transform looks one 1/70-second tick ahead; a velocity of (70, 0, 0) puts `ahead`
    // one unit along x.
    constexpr float TICK = 1.0f / 70.0f;
    Vector ahead = e.position;
    vec_add_scaled(ahead, e.velocity, TICK);
    // A full rotation is built only when the angles changed or the entity was never placed;
    // otherwise the translation alone is updated, and `upright` keeps its value.
    if (turned_now) {
        mat_from_angles(e.transform, e.position, e.heading, e.pitch, e.bank);
        e.upright = turns_not(e.transform);
    } else {
        mat_set_translation(e.transform, e.position);
    }
    // The transform changed, so the cached clear box for the volume no longer holds.
    e.clear_tree = nullptr;
    // With a spin, the angles advance one tick too: a heading spin of 7 rad/s adds 0.1 radians.
    if (e.spin.x != 0.0f || e.spin.y != 0.0f || e.spin.z != 0.0f) {
        mat_from_angles(e.next_transform, ahead, e.heading + e.spin.x * TICK, e.pitch + e.spin.y * TICK,
                        e.bank + e.spin.z * TICK);
    } else {
        e.next_transform = e.transform;
        mat_set_translation(e.next_transform, ahead);
    }
    // Triggers are updated before the medium lookup and the relink.
    if (e.motion != nullptr) {
        update_triggers(e, near);
        // A trigger function may have destroyed or moved it meanwhile.
        if (!e.alive()) {
            return;
        }
        // The medium comes from tree 0 at the entity's position among the nearby entities.
        e.motion->medium_material = point_contents(0, e.position, near);
    }
    // Linked last, after the alive check, so a destroyed entity is never relinked.
    locator_.link(&e);
}

void PhysicsServer::set_physical_position(int32_t number, const Vector& position)
{
    PhysicalEntity* const e = entity(number);
    // A finite position is placed; a non-finite one is warned about and dropped.
    if (e != nullptr && (finite(position) || !refused(number, "position"))) {
        // The current angles are kept, and the position goes through the fit lift.
        place_from_setter(*e, position, e->heading, e->pitch, e->bank);
    }
}

void PhysicsServer::set_physical_angles(int32_t number, float heading, float pitch, float bank)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && (finite3(heading, pitch, bank) || !refused(number, "angles"))) {
        // The current position is kept and goes through the same fit lift as a move.
        place_from_setter(*e, e->position, heading, pitch, bank);
    }
}

void PhysicsServer::set_physical_velocity(int32_t number, const Vector& velocity)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && (finite(velocity) || !refused(number, "velocity"))) {
        // The velocity setters wake the entity even when the value is unchanged, unlike force and
        // thrust.
        e->velocity = velocity;
        e->flags |= PHYS_AWAKE;
    }
}

void PhysicsServer::set_physical_local_velocity(int32_t number, const Vector& velocity)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && (finite(velocity) || !refused(number, "velocity"))) {
        // The local vector is rotated into the world frame with the current transform.
        e->velocity = turned(e->transform, velocity);
        e->flags |= PHYS_AWAKE;
    }
}

void PhysicsServer::set_physical_rotation(int32_t number, float heading, float pitch, float bank)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && (finite3(heading, pitch, bank) || !refused(number, "rotation"))) {
        // Stored as heading, pitch and bank rates, the order place() uses for the next transform.
        e->spin = Vector{heading, pitch, bank};
        e->flags |= PHYS_AWAKE;
    }
}

void PhysicsServer::set_physical_force(int32_t number, const Vector& force)
{
    PhysicalEntity* const e = entity(number);
    // Only an entity with a motion record takes a force.
    if (e != nullptr && e->motion != nullptr && (finite(force) || !refused(number, "force")) &&
        store_if_changed(e->motion->force, force)) {
        e->flags |= PHYS_AWAKE;
    }
}

void PhysicsServer::set_physical_thrust(int32_t number, const Vector& thrust)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && e->motion != nullptr && (finite(thrust) || !refused(number, "thrust")) &&
        store_if_changed(e->motion->thrust, thrust)) {
        e->flags |= PHYS_AWAKE;
    }
}

// Without a motion record the caller's vector is zeroed. Otherwise the world-frame thrust is
// stored, and the caller's vector keeps its local value.
void PhysicsServer::set_physical_local_thrust(int32_t number, Vector& thrust)
{
    PhysicalEntity* const e = entity(number);
    if (e == nullptr || e->motion == nullptr) {
        thrust = Vector{0, 0, 0};
        return;
    }
    if ((finite(thrust) || !refused(number, "thrust")) && store_if_changed(e->motion->thrust, turned(e->transform, thrust))) {
        e->flags |= PHYS_AWAKE;
    }
}

void PhysicsServer::set_physical_turn(int32_t number, float heading, float pitch, float bank)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && e->motion != nullptr && (finite3(heading, pitch, bank) || !refused(number, "turn")) &&
        store_if_changed(e->motion->turn, Vector{heading, pitch, bank})) {
        e->flags |= PHYS_AWAKE;
    }
}

void PhysicsServer::set_physical_mass(int32_t number, float mass)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && e->motion != nullptr && !std::isnan(mass)) {
        // A mass of 4 gives 0.25; zero, negative masses and minus infinity give 1e30, and plus
        // infinity gives 0. NaN is ignored.
        e->motion->inverse_mass = mass <= 0.0f ? 1e30f : 1.0f / mass;
    }
}

void PhysicsServer::set_physical_volume(int32_t number, float volume)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && e->motion != nullptr && std::isfinite(volume)) {
        e->motion->volume = volume;
    }
}

void PhysicsServer::set_physical_bounce(int32_t number, float bounce)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && e->motion != nullptr && std::isfinite(bounce)) {
        e->motion->bounce = bounce;
    }
}

void PhysicsServer::set_physical_penetrable_material(int32_t number, int32_t material)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr && e->motion != nullptr) {
        // Contents above this material count as solid for this entity, as in the fit test in
        // place_from_setter.
        e->motion->penetrable = material;
    }
}

void PhysicsServer::set_physical_step(int32_t number, float height, float speed)
{
    PhysicalEntity* const e = entity(number);
    // A speed above 0 turns on smooth stepping; any other speed, such as -1, turns it off and
    // stores 0.
    if (e == nullptr || e->motion == nullptr || !std::isfinite(height) || !std::isfinite(speed)) {
        return;
    }
    e->motion->step_height = height;
    if (speed > 0.0f) {
        e->flags |= PHYS_STEP_SMOOTH;
        e->motion->step_speed = speed;
    } else {
        e->flags &= ~PHYS_STEP_SMOOTH;
        e->motion->step_speed = 0.0f;
    }
}

void PhysicsServer::set_physical_owner(int32_t number, int32_t owner)
{
    PhysicalEntity* const e = entity(number);
    if (e != nullptr) {
        // The owner number is stored without any check.
        e->owner = owner;
    }
}

void PhysicsServer::set_physical_gravity(const Vector& gravity)
{
    // A refused gravity is reported with entity -1.
    if (finite(gravity) || !refused(-1, "gravity")) {
        gravity_ = gravity;
    }
}

int32_t PhysicsServer::physical_ground_material(int32_t number) const
{
    const PhysicalEntity* const e = entity(number);
    // Entities without a motion record report material 0.
    return e != nullptr && e->motion != nullptr ? e->motion->ground_material : 0;
}

int32_t PhysicsServer::physical_entity_material(int32_t number) const
{
    const PhysicalEntity* const e = entity(number);
    return e != nullptr && e->motion != nullptr ? e->motion->medium_material : 0;
}

Vector PhysicsServer::get_tree_delta(int32_t number) const
{
    if (volumes_ == nullptr) {
        return Vector{0, 0, 0};
    }
    const PhysicalEntity* const e = entity(number);
    // The hull entry comes from the entity's motion tree; without such an entity, entry 0.
    return volumes_->hulls[e != nullptr && e->motion != nullptr ? e->motion->tree : 0];
}

int32_t PhysicsServer::get_box_volume(int32_t contents, const Vector& centre, const Vector& half)
{
    if (volumes_ == nullptr || !finite(centre) || !finite(half)) {
        return -1;
    }
    // Centre (0, 0, 10) with half (1, 1, 2) gives lo (-1, -1, 8) and hi (1, 1, 12).
    const Vector lo = {centre.x - half.x, centre.y - half.y, centre.z - half.z};
    const Vector hi = {centre.x + half.x, centre.y + half.y, centre.z + half.z};
    for (int32_t i = 0; i < dynamic_volumes_; ++i) {
        const VolumeSet& s = *dynamic_[i];
        // A set with the same contents and exactly the same box is reused, so equal requests share
        // one slot.
        if (s.box_contents == contents && vec_equal(s.box_min, lo) != 0 && vec_equal(s.box_max, hi) != 0) {
            return static_cast<int32_t>(VOLUME_DYNAMIC) | i;
        }
    }
    // Dynamic slots only grow until done(), so at most MAX_DYNAMIC_VOLUMES distinct boxes exist
    // per load.
    if (dynamic_volumes_ >= MAX_DYNAMIC_VOLUMES) {
        print_string(P_WARNING, "Physics: No free dynamic volume");
        return -1;
    }
    auto* const set = static_cast<VolumeSet*>(
        share_->acquire(VOLUME_SHARE_ID, static_cast<const char*>(nullptr), &lo, &hi,
                        static_cast<const Vector*>(volumes_->hulls), static_cast<int>(volumes_->trees), contents));
    if (set == nullptr) {
        return -1;
    }
    // Slot 2 is returned as 0x20000002, which volume_of decodes back.
    const int32_t i = dynamic_volumes_++;
    dynamic_[i] = set;
    return static_cast<int32_t>(VOLUME_DYNAMIC) | i;
}

int32_t PhysicsServer::map_model_volume(int32_t model) const
{
    // Model 5 gives 0x10000005; models out of range, or a server without a map, give -1.
    return volumes_ != nullptr && model >= 0 && model < volumes_->models ? static_cast<int32_t>(VOLUME_MAP_MODEL) | model
                                                                         : -1;
}

// Without a loaded map the count is 0.
int32_t PhysicsServer::model_count() const { return volumes_ != nullptr ? volumes_->models : 0; }
