#pragma once
// A level editor's light entity made the engine's Light. Those editors'
// compilers light linearly: a light of value L ("light", 300 when absent)
// and falloff scale w ("wait", 1) gives L - w * d at distance d, on a scale
// where 128 is plain lit and 255 the brightest. The engine's light gives
// 64 * intensity * (1 - d / range) on a scale where 32 is plain lit. So the
// range is L / w units (written in hundreds) and the intensity L / 256, at
// most 1: a light of 300 reaches 300 units, as there, and is as bright as
// the engine's brightest near its centre.
#include "tools/mapgen/brush_map_reader.h"
#include "tools/mapgen/entity_values.h"
#include "tools/mapgen/level_model.h"

#include <string>

namespace mapgen {

constexpr double EDITOR_LIGHT_DEFAULT = 300.0;
constexpr double EDITOR_LIGHT_FULL = 256.0; // the editors' value the engine's intensity 1 stands for
constexpr double LIGHT_RANGE_LEAST = 0.01;  // hundreds of units, as room descriptions take
constexpr double LIGHT_RANGE_MOST = 100.0;
constexpr int LAMP_MOST = 255;

// What the engine cannot bake of a light, for one note each in the summary.
struct LightLosses {
    bool style = false;   // a "style" other than 0: baked steady
    bool falloff = false; // a "delay" other than 0: baked with linear falloff
    bool dark = false;    // a value of 0 or below: left out
};

// Whether the entity's class is a light ("light", "light_torch", ...).
bool is_light_class(const std::string& classname);

// The light of the entity, its keys read through `values` (a key that holds
// no number keeps its default, a lamp outside 1-255 is steady, each noted).
// "_light" "r g b brightness" (a form of another editor family) gives the
// colour and the value; "_light" "brightness" the value. `kept` is false
// when the light gives no light.
void light_from_entity(const BrushMapEntity& entity, int number, const Vec3& origin, Light& light, bool& kept,
                       LightLosses& losses, EntityValues& values);

} // namespace mapgen
