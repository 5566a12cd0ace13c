#pragma once
// How much of a light reaches a point: its value at a distance as its
// falloff says, and the share that the angle of incidence lets fall on a
// face. Values are the editors' (128 plain lit).
#include "tools/mapgen/light_settings.h"

namespace mapgen {

// Distances past which nothing is lit, even by a light that never fades.
constexpr double LIGHT_REACH_MOST = 262144.0;
// The editors' unit of distance of the 1/x falloffs.
constexpr double FALLOFF_UNIT = 128.0;
// A value below which a light is taken to reach no further (half a level).
constexpr double LIGHT_VALUE_LEAST = 1.0;

// The light's value at distance d, before the angle. Distances are
// multiplied by the light's scale ("wait") and taken as at least 1.
double falloff_value(const BakeLight& light, double d);

// How far the light gives at least LIGHT_VALUE_LEAST (LIGHT_REACH_MOST when it never fades).
double light_reach(const BakeLight& light);

// The share of a light that falls on a face at cosine c of incidence: none
// from behind, else (1 - angle_scale) + angle_scale * c.
double incidence(double c, double angle_scale);

} // namespace mapgen
