// The map's entities for its scripts: found by class and by a key's value,
// read by key, position and heading. A number that names no entity of the
// map breaks the builtin's rule, as a physical entity's id does.
#include "server/builtin_map_entity.h"

#include "server/builtin_call.h"
#include "server/server.h"
#include "world/volume_set.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

const MapEntity& entity_of(const Server& s, kcontext_t* c, int32_t number)
{
    const MapEntity* const e = s.map_entities.entity(number);
    BUILTIN_CHECK(c, e != nullptr);
    return *e;
}

// Starts only at a digit, or a sign or point before one, so that words
// such as "info" or "nan" inside a text never read as numbers.
float first_number(const std::string& value)
{
    const auto digit = [&](size_t i) {
        return i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]));
    };
    const auto unsigned_start = [&](size_t i) {
        return digit(i) || (i < value.size() && value[i] == '.' && digit(i + 1));
    };
    for (size_t i = 0; i < value.size(); ++i) {
        if (unsigned_start(i) || ((value[i] == '-' || value[i] == '+') && unsigned_start(i + 1))) {
            const float v = std::strtof(value.c_str() + i, nullptr);
            return std::isfinite(v) ? v : 0.0f;
        }
    }
    return 0.0f;
}

} // namespace

// (after, class, key, value): the next entity's number, or -1.
DEFINE_BUILTIN(find_map_entity, 4)
{
    builtin_result_int(a.context(), s.map_entities.find(a.i32(0), a.str(1), a.str(2), a.str(3)));
}

// (number, key): the value as a temporary text, or 0 when the entity has no such key.
DEFINE_BUILTIN(get_map_entity_key, 2)
{
    const std::string* const value = MapEntities::key(entity_of(s, a.context(), a.i32(0)), a.str(1));
    builtin_result(a.context(), value != nullptr ? builtin_temp_text(s, a.context(), value->c_str()) : 0);
}

// (number, key): the value's first number, 0 when there is none. The number
// may follow other characters, so that a mover's "model" "*1" gives 1.
DEFINE_BUILTIN(get_map_entity_float, 2)
{
    const std::string* const value = MapEntities::key(entity_of(s, a.context(), a.i32(0)), a.str(1));
    builtin_result_float(a.context(), value != nullptr ? first_number(*value) : 0.0f);
}

DEFINE_BUILTIN(get_map_entity_position, 1)
{
    builtin_result_vector(a.context(), entity_of(s, a.context(), a.i32(0)).position);
}

// In radians, as the other builtins take angles; the file holds degrees.
DEFINE_BUILTIN(get_map_entity_heading, 1)
{
    constexpr double RADIANS_A_DEGREE = 3.14159265358979323846 / 180.0;
    builtin_result_float(a.context(),
                         static_cast<float>(entity_of(s, a.context(), a.i32(0)).heading * RADIANS_A_DEGREE));
}

namespace {

// The box of model m (0 the world, 1, 2, ... the movers) as the map drew it:
// the file's box, which the records widen by twice the hull of their tree.
Vector model_corner(const Server& s, kcontext_t* c, int32_t model, float side)
{
    const VolumeSet* const set = s.physics.volume_set();
    BUILTIN_CHECK(c, set != nullptr && set->trees > 0);
    BUILTIN_CHECK(c, model >= 0 && model < set->models);
    const VolumeTree& t = set->tree(model, 0);
    const Vector& h = set->hulls[0];
    const Vector& corner = side < 0.0f ? t.box_min : t.box_max;
    return Vector{corner.x - side * 2.0f * h.x, corner.y - side * 2.0f * h.y, corner.z - side * 2.0f * h.z};
}

} // namespace

// (model): its lowest corner; a door's extent gives how far it moves, and
// the world's lowest point where a fall has left the level.
DEFINE_BUILTIN(get_model_min, 1)
{
    builtin_result_vector(a.context(), model_corner(s, a.context(), a.i32(0), -1.0f));
}

DEFINE_BUILTIN(get_model_max, 1)
{
    builtin_result_vector(a.context(), model_corner(s, a.context(), a.i32(0), 1.0f));
}
