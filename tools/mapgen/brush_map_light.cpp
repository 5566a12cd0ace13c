/*
 * Makes an engine Light from a light entity's keys. "light", when present, takes the place of
 * "_light"; the other keys are then read into their defaults. An invalid lamp is noted and made
 * steady, a light of no positive value is dropped, and the rest is scaled into range, intensity
 * and byte colour. The loss flags are only ever set, never cleared, so one LightLosses can gather
 * a whole map's losses.
 */
#include "tools/mapgen/brush_map_light.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

bool is_light_class(const std::string& classname)
{
    // A prefix test: rfind from position 0 only matches at the start.
    return classname == "light" || classname.rfind("light_", 0) == 0;
}

void light_from_entity(const BrushMapEntity& entity, const int number, const Vec3& origin, Light& light, bool& kept,
                       LightLosses& losses, EntityValues& values)
{
    double value = EDITOR_LIGHT_DEFAULT;
    double wait = 1.0;
    double colour[3] = {1.0, 1.0, 1.0};
    double lamp = 0.0;
    double style = 0.0;
    double delay = 0.0;
    if (entity.find("light") != nullptr) {
        values.numbers(entity, number, "light", &value, 1);
    } else if (entity.find("_light") != nullptr) {
        double rgbv[4] = {};
        const int n = values.numbers(entity, number, "_light", rgbv, 1, 4);
        // One number is a brightness, three a colour, and four a colour with a brightness. Two
        // numbers fit no form and leave the defaults.
        if (n == 1) {
            value = rgbv[0];
        } else if (n == 2) {
            values.note(entity, number, "_light", "\"_light\" is a brightness, \"r g b\" or \"r g b brightness\": left at its default");
        } else if (n >= 3) {
            std::copy(rgbv, rgbv + 3, colour);
            value = n == 4 ? rgbv[3] : value;
        }
    }
    values.numbers(entity, number, "wait", &wait, 1);
    values.numbers(entity, number, "_color", colour, 3);
    values.numbers(entity, number, "lamp", &lamp, 1);
    values.numbers(entity, number, "style", &style, 1);
    values.numbers(entity, number, "delay", &delay, 1);
    // A lamp of 0 means none. A fractional lamp, or one outside 1 to LAMP_MOST, is noted and reset
    // to 0.
    if (lamp != 0.0 && (lamp != std::floor(lamp) || lamp < 1.0 || lamp > LAMP_MOST)) {
        values.note(entity, number, "lamp", "a lamp is 1 to " + std::to_string(LAMP_MOST) + ": the light is steady");
        lamp = 0.0;
    }
    // The negated test also drops a NaN value.
    if (!(value > 0.0)) {
        losses.dark = true;
        kept = false;
        return;
    }
    // A style only counts as lost when no lamp is set.
    losses.style = losses.style || (style != 0.0 && lamp == 0.0);
    losses.falloff = losses.falloff || delay != 0.0;
    // A wait of zero or below, or NaN, would give an infinite or negative range, so it falls back
    // to 1.
    if (!(wait > 0.0)) {
        wait = 1.0;
    }
    // Colours of 0-1 and of 0-255 are both written: a component above 1 says which.
    const bool bytes = std::any_of(std::begin(colour), std::end(colour), [](double c) { return c > 1.0; });
    light.position = origin;
    // With value 300 and wait 1, the range is 3 (300 units) and the intensity min(1, 300/256) = 1.
    // With value 128 and wait 2, the range is 0.64 and the intensity 0.5.
    light.range = std::clamp(value / wait / 100.0, LIGHT_RANGE_LEAST, LIGHT_RANGE_MOST);
    light.intensity = std::min(1.0, value / EDITOR_LIGHT_FULL);
    for (int k = 0; k < 3; ++k) {
        // A 0-1 colour is scaled by 255: a component of 0.5 gives 127.5, which lround takes to
        // 128.
        light.colour[static_cast<size_t>(k)] =
            static_cast<int>(std::lround(std::clamp(bytes ? colour[k] : colour[k] * 255.0, 0.0, 255.0)));
    }
    light.lamp = static_cast<int>(lamp);
    kept = true;
}

} // namespace mapgen
