// The bake's last pass, and the bake as a whole.
#include "tools/mapgen/light/level_light_bake.h"
#include "tools/mapgen/light/light_palette.h"

namespace mapgen::light_bake {

// Turns each polygon's summed sample tables into a palette-based lightmap with lamp layers, then
// packs the lit polygons' palettes into one colour table in polygon order.
Lightmaps LevelBaker::finish()
{
    std::vector<std::vector<LightColour>> texels(polygons_.size());
    std::vector<PolygonLightmap> maps(polygons_.size());
    std::vector<std::vector<LightColour>> palettes(polygons_.size());
    each_polygon("colours", [&](size_t i) {
        const PolygonSamples& p = polygons_[i];
        PolygonLightmap& lm = maps[i];
        lm = p.frame;
        const EntityLighting& e = *p.entity;
        // An entity's minlight below zero means it has none of its own, so the world's is used,
        // and the colour is taken from the same source as the level.
        const double minlight = e.minlight >= 0.0 ? e.minlight : world_.minlight;
        const LightVec& min_colour = e.minlight >= 0.0 ? e.minlight_colour : world_.minlight_colour;
        std::vector<LightColour> samples;
        // Polygon i's samples fill the range from p.first to p.first + width * height in the
        // shared tables.
        for (size_t s = p.first; s < p.first + static_cast<size_t>(p.frame.width * p.frame.height); ++s) {
            LightColour out{};
            for (size_t c = 0; c < 3; ++c) {
                // The editors' light ends at their brightest, 255: half of it here.
                const double top = lighting_.described ? EDITOR_VALUE_MOST / VALUE_PER_LEVEL : LEVEL_MOST;
                // Direct and sky light are scaled by dirt; clean and bounced light are added
                // unscaled. The sum is capped at top before gamma.
                double level = std::min(top, static_cast<double>((direct_[s][c] + sky_at(s)[c]) * dirt_at(s) + clean_[s][c] + bounce_at(s)[c]));
                if (lighting_.gamma != 1.0 && level > 0.0) {
                    // Gamma keeps the result within 0..top: with gamma 2, top 100 and level 25,
                    // the result is 100 * sqrt(0.25) = 50. Levels of zero or less skip this step.
                    level = top * std::pow(level / top, 1.0 / lighting_.gamma);
                }
                // A level's minimum light is a floor; without one the
                // engine's dim ambient is added everywhere.
                level = minlight >= 0.0 ? std::max(level, std::min(top, minlight / VALUE_PER_LEVEL * min_colour[c]))
                                        : level + LIGHT_AMBIENT;
                // The per-sample floor is applied after minlight and ambient, and it too is capped
                // at top.
                level = std::max(level, std::min(top, static_cast<double>(floor_at(s)[c])));
                // The level is clamped, rounded and doubled, so every stored byte is even: 40.3
                // becomes 40, then 80.
                out[c] = static_cast<uint8_t>(2 * static_cast<int>(std::lround(std::clamp(level, 0.0, LEVEL_MOST))));
            }
            samples.push_back(out);
        }
        // light_palette turns the samples into this polygon's palette and fills lm.samples.
        light_palette(samples, palettes[i], lm.samples);
        for (auto& [lamp, levels] : layers_[i]) {
            // 0.25 doubles to 0.5, which lround makes 1, so only layers whose every byte would be
            // zero are dropped.
            if (std::any_of(levels.begin(), levels.end(), [](float v) { return v >= 0.25f; })) {
                LampLayer layer{lamp, {}};
                for (const float v : levels) {
                    // Doubled and clamped into a byte: 60.4 gives 121.
                    layer.samples.push_back(static_cast<uint8_t>(std::clamp(std::lround(2.0 * v), 0L, 255L)));
                }
                lm.layers.push_back(std::move(layer));
            }
        }
    });
    Lightmaps out;
    for (const PlacedLight& l : lights_) {
        // lamp_count is the highest lamp number among the placed lights and the level's lights,
        // not the number of distinct lamps.
        out.lamp_count = std::max(out.lamp_count, l.light.lamp);
    }
    for (const Light& l : level_.lights) {
        out.lamp_count = std::max(out.lamp_count, l.lamp);
    }
    // The polygons' tables one after another, in polygon order, each
    // copied on a worker once its place is known.
    std::vector<size_t> first(polygons_.size() + 1, 0);
    for (size_t i = 0; i < polygons_.size(); ++i) {
        // first[i] is a running total of palette sizes, with unlit polygons adding nothing: sizes
        // 3, unlit and 5 give 0, 3, 3, 8.
        first[i + 1] = first[i] + (maps[i].lit ? palettes[i].size() : 0);
    }
    // Sized before the parallel copy, so each worker writes its own disjoint range and nothing
    // grows the vector.
    out.colours.resize(first.back());
    out.polygons.resize(polygons_.size());
    pool_.run(polygons_.size(), [&](size_t i) {
        if (maps[i].lit) {
            maps[i].first_colour = static_cast<int>(first[i]);
            std::copy(palettes[i].begin(), palettes[i].end(), out.colours.begin() + static_cast<std::ptrdiff_t>(first[i]));
        }
        // The move comes after the lit check and the palette copy have read maps[i].
        out.polygons[i] = std::move(maps[i]);
    });
    return out;
}

} // namespace mapgen::light_bake

namespace mapgen {

Lightmaps bake_lightmaps(const LevelModel& level, const SurfaceMap& surfaces, const LightOptions& options)
{
    light_bake::LevelBaker baker(level, surfaces, options);
    return baker.run(options.times);
}

} // namespace mapgen
