// The map's entities for its scripts: found by class and by a key's value,
// read by key, position and heading. A number that names no entity of the
// map breaks the builtin's rule, as a physical entity's id does.
#include "server/builtin_map_entity.h"

#include "server/builtin_call.h"
#include "server/server.h"

#include <cmath>
#include <cstdlib>

namespace {

const MapEntity& entity_of(const Server& s, kcontext_t* c, int32_t number)
{
    const MapEntity* const e = s.map_entities.entity(number);
    BUILTIN_CHECK(c, e != nullptr);
    return *e;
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

// (number, key): the value's first number, 0 when there is none.
DEFINE_BUILTIN(get_map_entity_float, 2)
{
    const std::string* const value = MapEntities::key(entity_of(s, a.context(), a.i32(0)), a.str(1));
    float v = 0.0f;
    if (value != nullptr) {
        char* end = nullptr;
        v = std::strtof(value->c_str(), &end);
        if (end == value->c_str() || !std::isfinite(v)) {
            v = 0.0f;
        }
    }
    builtin_result_float(a.context(), v);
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
