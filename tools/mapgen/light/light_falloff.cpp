/*
 * Turns a light's value and falloff into three things: the value it gives at a distance, how far
 * that value stays at least LIGHT_VALUE_LEAST, and the share that the cosine of incidence lets
 * through.
 */
#include "tools/mapgen/light/light_falloff.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

double incidence(double c, double angle_scale) { return c > 0.0 ? (1.0 - angle_scale) + angle_scale * c : 0.0; }

double falloff_value(const BakeLight& l, double d)
{
    // Taking at least 1 keeps the 1/x falloffs from exceeding the light's value near it and from
    // dividing by zero.
    const double sd = std::max(d * l.scale, 1.0);
    switch (l.falloff) {
    case LightFalloff::LINEAR:
        return l.linear_end > 0.0 ? l.value * (1.0 - d / l.linear_end) : l.value - sd;
    case LightFalloff::INVERSE:
        return l.value * FALLOFF_UNIT / sd;
    case LightFalloff::INVERSE_SQUARE:
        return l.value * (FALLOFF_UNIT / sd) * (FALLOFF_UNIT / sd);
    case LightFalloff::INVERSE_SQUARE_SOFT: {
        const double f = FALLOFF_UNIT / (sd + FALLOFF_UNIT);
        return l.value * f * f;
    }
    case LightFalloff::NONE:
    case LightFalloff::LOCAL_MINIMUM:
        return l.value;
    }
    return 0.0;
}

// Each reach solves falloff_value = LIGHT_VALUE_LEAST. For example, value 256 with INVERSE and
// scale 1 reaches 256 * 128 = 32768.
double light_reach(const BakeLight& l)
{
    const double v = std::max(l.value, LIGHT_VALUE_LEAST);
    switch (l.falloff) {
    case LightFalloff::LINEAR:
        return l.linear_end > 0.0 ? l.linear_end : l.value / l.scale;
    case LightFalloff::INVERSE:
        return v * FALLOFF_UNIT / LIGHT_VALUE_LEAST / l.scale;
    case LightFalloff::INVERSE_SQUARE:
        return FALLOFF_UNIT * std::sqrt(v / LIGHT_VALUE_LEAST) / l.scale;
    case LightFalloff::INVERSE_SQUARE_SOFT:
        return FALLOFF_UNIT * (std::sqrt(v / LIGHT_VALUE_LEAST) - 1.0) / l.scale + 1.0;
    case LightFalloff::NONE:
    case LightFalloff::LOCAL_MINIMUM:
        return LIGHT_REACH_MOST;
    }
    return 0.0;
}

} // namespace mapgen
