#pragma once
// A level editor's light keys made the level's light. Those editors'
// compilers light a point linearly by default: a light of value L ("light",
// 300 when absent) and falloff scale w ("wait", 1) gives L - w * d at
// distance d, on a scale where 128 draws a face as painted and 255 twice as
// bright; the engine's level is half of that (64 as painted). The engine's
// own record of each light (lights.txt) keeps a range of L / w units
// (written in hundreds) and an intensity of L / 128, at most 1; the baker reads the
// keys' full meaning from LevelLighting: falloffs, cones, copies over faces,
// suns, the sky's dome, minimum light, dirt, bounce and smooth shading.
//
// No value stops a level: one that is not all numbers is read as far as it
// goes, noted in the EntityValues the rest of the map's keys go through (one
// warning a key and class); a key no part of the compiler reads is named once.
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/read/entity_values.h"
#include "tools/mapgen/level_model.h"

#include <map>
#include <string>
#include <vector>

namespace mapgen {

constexpr double EDITOR_LIGHT_DEFAULT = 300.0;
constexpr double EDITOR_LIGHT_FULL = 128.0; // the editors' value the engine's intensity 1 stands for
constexpr double LIGHT_RANGE_LEAST = 0.01;  // hundreds of units, as room descriptions take
constexpr double LIGHT_RANGE_MOST = 100.0;
constexpr int LAMP_MOST = 255;

// Whether the entity's class is a light ("light", "light_torch", ...).
bool is_light_class(const std::string& classname);

class LightKeyReader {
public:
    LightKeyReader(LevelModel& level, EntityValues& values) : level_(level), values_(values) {}

    // The world's keys: minimum light, suns, dome, dirt, bounce, gamma, ...
    void world(const BrushMapEntity& world);
    // A light entity whose record takes place `record` in level.entities.
    // A "lamp" outside 1-255 is noted and the light made steady.
    void light(const BrushMapEntity& e, int number, const Vec3& origin, size_t record);
    // A brush entity's keys (minimum light, shadow, phong, dirt, ...).
    void brush_entity(const BrushMapEntity& e, int number);
    // Resolves targets and switchable lights once every entity is read, and
    // adds the warnings to the level.
    void finish();

private:
    // The numbers of the key's value of the entity being read (`entity_`),
    // as many as there are up to `count`; 0 when the key is absent. A value
    // that is not `least` to `count` numbers is noted in `values_`.
    int numbers(const BrushMapEntity& e, const std::string& key, double* out, int count, int least);
    int numbers(const BrushMapEntity& e, const std::string& key, double* out, int count)
    {
        return numbers(e, key, out, count, count);
    }
    double number(const BrushMapEntity& e, const std::string& key, double fallback);
    LightVec colour(const BrushMapEntity& e, const std::string& key);
    void read(const BrushMapEntity& e, const std::string& key) { read_[&e].push_back(key); }
    void unread_keys(const BrushMapEntity& e, bool all);

    struct PendingTarget {
        size_t light = 0; // in lighting.lights, or in suns with `sun`
        bool sun = false;
        std::string target;
        Vec3 origin{};
    };
    struct Switchable {
        std::string name;
        size_t record = 0;           // in level.entities
        int engine_light = -1;       // in level.lights
        int bake_light = -1;         // in lighting.lights
    };

    LevelModel& level_;
    EntityValues& values_;
    int entity_ = 0; // the number of the entity being read, for the notes
    std::map<const BrushMapEntity*, std::vector<std::string>> read_;
    std::map<std::string, int> unread_;                          // key: times
    std::vector<int> styles_;
    std::vector<PendingTarget> targets_;
    std::vector<Switchable> switchable_;
    int dark_ = 0;
    int lamps_used_ = 0;
    double world_angle_scale_ = 0.5;
    double dist_scale_ = 1.0;
    double range_scale_ = 1.0;
};

} // namespace mapgen
