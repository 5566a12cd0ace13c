/*
 * Reads the lighting keys of map entities into the level: the world's defaults, per-brush-entity
 * overrides, and each point light, spot and sun, with warnings for what cannot be baked.
 * LightKeyReader keeps state across calls; world() sets the angle, distance and range scales that
 * light() reads, so it goes first. Every key consulted passes through read(), and unread_keys()
 * then counts the keys of an entity that nothing read. Spots and suns aimed at a target, and
 * lights switched by name, are queued during light(), and finish(), called after all entities,
 * resolves targets by targetname, assigns lamps and writes the warnings.
 */
#include "tools/mapgen/read/brush_map_light.h"

#include "tools/mapgen/common/file_text.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double SPOT_ANGLE_DEFAULT = 40.0;
// Upper bound for "_samples".
constexpr int DEVIANCE_SAMPLES_MOST = 64;
// Upper bound for "_bounce".
constexpr int BOUNCES_MOST = 4;
// Styles from this number on are the editors' switchable ones; below it
// they name built-in flicker and pulse patterns.
constexpr int STYLE_SWITCHABLE = 32;

// The direction of "yaw pitch" in degrees: yaw 0 along +x, pitch -90 straight down.
LightVec direction_of(double yaw, double pitch)
{
    // Pitch tilts up from the horizontal: yaw 90, pitch 0 gives (0, 1, 0).
    const double y = yaw * PI / 180.0;
    const double p = pitch * PI / 180.0;
    return {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p)};
}

LightVec normalised(const LightVec& v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector, such as a target at the light's own origin, becomes straight down.
    return l > 0.0 ? LightVec{v[0] / l, v[1] / l, v[2] / l} : LightVec{0, 0, -1};
}

// Keys every part of the compiler, or the scripts, read of any entity.
bool general_key(const std::string& key)
{
    // These never count as unread, whoever reads them.
    return key == "classname" || key == "origin" || key == "targetname" || key == "target" || key == "spawnflags" ||
           key == "lamp" || key.starts_with("_tb_");
}

// Keys that speak of light on the world or a brush entity.
bool light_like(const std::string& key)
{
    static const char* const PREFIXES[] = {"_sun", "_dirt", "_bounce", "_minlight", "_mincolor", "_light", "_phong",
                                           "_surf", "_angle", "_gamma", "_dist", "_range", "_shadow", "_deviance",
                                           "_samples", "_softangle", "_falloff", "_color", "_bleed", "_lm",
                                           "_world_units_per_luxel", "_extra", "_spotlight", "_lightmap"};
    // Matched by prefix, so "_sunlight2_color" matches "_sun".
    return std::any_of(std::begin(PREFIXES), std::end(PREFIXES), [&](const char* p) { return key.starts_with(p); });
}

} // namespace

bool is_light_class(const std::string& classname)
{
    // "light" itself or any class starting "light_"; rfind from 0 checks only the prefix.
    return classname == "light" || classname.rfind("light_", 0) == 0;
}

int LightKeyReader::numbers(const BrushMapEntity& e, const std::string& key, double* out, const int count, const int least)
{
    // read() comes first so unread_keys does not report the key even when it is absent or
    // unparsed; the count of numbers returned is what light() branches on.
    read(e, key);
    return values_.numbers(e, entity_, key, out, least, count);
}

double LightKeyReader::number(const BrushMapEntity& e, const std::string& key, const double fallback)
{
    // v keeps the fallback unless numbers writes it.
    double v = fallback;
    numbers(e, key, &v, 1);
    return v;
}

// Colours of 0-1 and of 0-255 are both written: a component above 1 says which.
LightVec LightKeyReader::colour(const BrushMapEntity& e, const std::string& key)
{
    LightVec c{1, 1, 1};
    if (numbers(e, key, c.data(), 3) == 0) {
        return {1, 1, 1};
    }
    // Example: "255 128 0" has a component above 1, so all are divided by 255, giving (1, 0.502,
    // 0); "0.5 1 1" stays as written. Components a short value does not reach stay 1.
    const bool bytes = std::any_of(c.begin(), c.end(), [](double v) { return v > 1.0; });
    for (double& v : c) {
        v = std::clamp(bytes ? v / 255.0 : v, 0.0, 1.0);
    }
    return c;
}

void LightKeyReader::unread_keys(const BrushMapEntity& e, const bool all)
{
    // read_ holds the keys read for each entity address; the entry is erased at the end so a later
    // entity at that address starts empty.
    const std::vector<std::string>& seen = read_[&e];
    for (const auto& kv : e.keys) {
        if (general_key(kv.first) || std::find(seen.begin(), seen.end(), kv.first) != seen.end()) {
            continue;
        }
        // all counts every other key; otherwise only light-like keys are reported, so a brush
        // entity's other keys pass silently.
        if (all || light_like(kv.first)) {
            ++unread_[kv.first];
        }
    }
    read_.erase(&e);
}

void LightKeyReader::world(const BrushMapEntity& w)
{
    entity_ = 0;
    LevelLighting& l = level_.lighting;
    l.described = true;
    EntityLighting& world = l.entities[0];
    // "_minlight" wins over the world's "light"; minlight is -1 when neither is given.
    const char* const min_key = w.find("_minlight") != nullptr ? "_minlight" : "light";
    world.minlight = number(w, min_key, -1.0);
    // "light" is marked read either way, so it is never reported as unread.
    read(w, "light");
    world.minlight_colour = colour(w, w.find("_minlight_color") != nullptr ? "_minlight_color" : "_mincolor");
    world_angle_scale_ = std::clamp(number(w, w.find("_anglescale") != nullptr ? "_anglescale" : "_anglesense", 0.5), 0.0, 1.0);
    dist_scale_ = number(w, "_dist", 1.0);
    // !(x > 0) also catches NaN: zero, negative and NaN scales fall back to 1.
    if (!(dist_scale_ > 0.0)) {
        dist_scale_ = 1.0;
    }
    range_scale_ = number(w, "_range", 1.0);
    if (!(range_scale_ > 0.0)) {
        range_scale_ = 1.0;
    }
    const double sun = number(w, "_sunlight", 0.0);
    if (sun > 0.0) {
        SunLight s;
        double mangle[3] = {0.0, -90.0, 0.0};
        // The mangle is yaw, pitch, roll; the default aims straight down.
        numbers(w, w.find("_sun_mangle") != nullptr ? "_sun_mangle" : "_sunlight_mangle", mangle, 3);
        // Both spellings are marked read so the unused one is not reported.
        read(w, "_sun_mangle");
        read(w, "_sunlight_mangle");
        s.direction = direction_of(mangle[0], mangle[1]);
        s.value = sun;
        s.colour = colour(w, "_sunlight_color");
        s.penumbra = std::clamp(number(w, "_sunlight_penumbra", 0.0), 0.0, 90.0);
        s.angle_scale = world_angle_scale_;
        l.suns.push_back(s);
    } else {
        // With no sun the sun keys are still marked read, so they raise no unread warning.
        for (const char* k : {"_sun_mangle", "_sunlight_mangle", "_sunlight_color", "_sunlight_penumbra"}) {
            read(w, k);
        }
    }
    l.dome_upper = std::max(0.0, number(w, "_sunlight2", 0.0));
    l.dome_upper_colour = colour(w, "_sunlight2_color");
    l.dome_lower = std::max(0.0, number(w, "_sunlight3", 0.0));
    l.dome_lower_colour = colour(w, "_sunlight3_color");
    l.dirt = number(w, "_dirt", 0.0) >= 1.0;
    l.dirt_depth = std::max(1.0, number(w, "_dirtdepth", 128.0));
    l.dirt_scale = std::max(0.0, number(w, "_dirtscale", 1.0));
    l.dirt_gain = std::max(0.01, number(w, "_dirtgain", 1.0));
    l.dirt_angle = std::clamp(number(w, "_dirtangle", 88.0), 1.0, 90.0);
    // Truncated, then clamped to 0..BOUNCES_MOST: "2.7" gives 2.
    l.bounces = std::clamp(static_cast<int>(number(w, "_bounce", 0.0)), 0, BOUNCES_MOST);
    l.bounce_scale = std::max(0.0, number(w, "_bouncescale", 1.0));
    l.bounce_colour_scale = std::clamp(number(w, "_bouncecolorscale", 0.0), 0.0, 1.0);
    l.gamma = number(w, "_gamma", 1.0);
    if (!(l.gamma > 0.0)) {
        l.gamma = 1.0;
    }
    world.phong = number(w, "_phong", 0.0) >= 1.0;
    world.phong_angle = number(w, "_phong_angle", 89.0);
    // Only light-like keys are reported for the world.
    unread_keys(w, false);
}

void LightKeyReader::brush_entity(const BrushMapEntity& e, const int number_)
{
    entity_ = number_;
    EntityLighting el;
    el.minlight = number(e, "_minlight", -1.0);
    el.minlight_colour = colour(e, e.find("_minlight_color") != nullptr ? "_minlight_color" : "_mincolor");
    const double shadow = number(e, "_shadow", 0.0);
    // Three states: 0 when the key is absent, 1 when it is 1 or more, -1 when it is given below 1.
    el.shadow = e.find("_shadow") == nullptr ? 0 : (shadow >= 1.0 ? 1 : -1);
    el.phong = number(e, "_phong", 0.0) >= 1.0;
    el.phong_angle = number(e, "_phong_angle", 89.0);
    el.ignore_lights = number(e, "_lightignore", 0.0) >= 1.0;
    const double dirt = number(e, "_dirt", 0.0);
    // 1 for 1 or more, -1 for a negative value, 0 otherwise.
    el.dirt = dirt >= 1.0 ? 1 : (dirt < 0.0 ? -1 : 0);
    // An entity whose keys all leave the defaults is not written to entities.
    const bool any = el.minlight >= 0.0 || el.shadow != 0 || el.phong || el.ignore_lights || el.dirt != 0;
    if (any) {
        level_.lighting.entities[number_] = el;
    }
    unread_keys(e, false);
}

void LightKeyReader::light(const BrushMapEntity& e, const int number_, const Vec3& origin, const size_t record)
{
    entity_ = number_;
    const std::string c = e.classname();
    BakeLight b;
    b.position = origin;
    b.angle_scale = world_angle_scale_;
    // The value: "light", or Half-Life's "_light" of "r g b brightness".
    double value = EDITOR_LIGHT_DEFAULT;
    LightVec colour_of{1, 1, 1};
    bool coloured = false;
    // "light" wins when present, and with neither key the default value holds; either way "_light"
    // is marked read.
    if (e.find("light") != nullptr || e.find("_light") == nullptr) {
        value = number(e, "light", EDITOR_LIGHT_DEFAULT);
        read(e, "_light");
    }
    // Only "_light" given: 1 number is the brightness, 2 are read as a brightness with a note, 3
    // are a colour with the default brightness, 4 are colour and brightness. Example: "255 200 100
    // 300" gives colour (1, 0.784, 0.392) and value 300.
    if (e.find("light") == nullptr && e.find("_light") != nullptr) {
        double v[4] = {255, 255, 255, EDITOR_LIGHT_DEFAULT};
        const int got = numbers(e, "_light", v, 4, 1);
        if (got == 2) {
            values_.note(e, number_, "_light", "\"_light\" is a brightness, \"r g b\" or \"r g b brightness\": read as the "
                                               "brightness " + mapgen::number(v[0]));
        }
        if (got == 1 || got == 2) {
            value = v[0];
        } else if (got >= 3) {
            coloured = true;
            const bool bytes = v[0] > 1.0 || v[1] > 1.0 || v[2] > 1.0;
            for (size_t k = 0; k < 3; ++k) {
                colour_of[k] = std::clamp(bytes ? v[k] / 255.0 : v[k], 0.0, 1.0);
            }
            value = got == 4 ? v[3] : EDITOR_LIGHT_DEFAULT;
        }
    }
    // "_color" overrides a colour from "_light"; with neither the light is white.
    if (e.find("_color") != nullptr || !coloured) {
        colour_of = colour(e, "_color");
    }
    b.colour = colour_of;
    double wait = number(e, "wait", 1.0);
    if (!(wait > 0.0)) {
        wait = 1.0;
    }
    // wait scales the bake distance along with the world's "_dist", and divides the engine range
    // below.
    b.scale = wait * dist_scale_;
    const int delay = static_cast<int>(number(e, "delay", 0.0));
    // delay 1 to 5 picks a falloff by its value; anything else, 0 included, is linear.
    b.falloff = delay >= 1 && delay <= 5 ? static_cast<LightFalloff>(delay) : LightFalloff::LINEAR;
    b.linear_end = std::max(0.0, number(e, "_falloff", 0.0));
    // The light's own angle scale, defaulting to the world's.
    b.angle_scale = std::clamp(number(e, e.find("_anglescale") != nullptr ? "_anglescale" : "_anglesense", world_angle_scale_), 0.0, 1.0);
    b.deviance = std::max(0.0, number(e, "_deviance", 0.0));
    b.samples = std::clamp(static_cast<int>(number(e, "_samples", 16.0)), 1, DEVIANCE_SAMPLES_MOST);
    const double dirt = number(e, "_dirt", 0.0);
    b.dirt = dirt >= 1.0 ? 1 : (dirt < 0.0 ? -1 : 0);
    // Dirt scale and gain are set only when given, leaving the BakeLight defaults otherwise.
    if (e.find("_dirtscale") != nullptr) {
        b.dirt_scale = std::max(0.0, number(e, "_dirtscale", 1.0));
    }
    if (e.find("_dirtgain") != nullptr) {
        b.dirt_gain = std::max(0.01, number(e, "_dirtgain", 1.0));
    }
    const std::string* surface = e.find("_surface");
    read(e, "_surface");
    if (surface != nullptr) {
        b.surface = *surface;
    }
    double lamp = 0.0;
    numbers(e, "lamp", &lamp, 1);
    // A lamp must be a whole number from 1 to LAMP_MOST: "2.5" or "0.5" gets a note and the light
    // stays steady; 0 means no lamp.
    if (lamp != 0.0 && (lamp != std::floor(lamp) || lamp < 1.0 || lamp > LAMP_MOST)) {
        values_.note(e, number_, "lamp", "a lamp is 1 to " + std::to_string(LAMP_MOST) + ": the light is steady");
        lamp = 0.0;
    }
    b.lamp = static_cast<int>(lamp);
    // Highest lamp any light names; finish() numbers switchable names after it.
    lamps_used_ = std::max(lamps_used_, b.lamp);
    const double style = number(e, "style", 0.0);
    // The direction of a spot or a sun: "mangle", or toward "target".
    double mangle[3] = {0.0, -90.0, 0.0};
    const bool has_mangle = numbers(e, "mangle", mangle, 3) > 0;
    const std::string* target = e.find("target");
    const bool environment = c == "light_environment";
    // light_environment is always a sun; any other class becomes one with "_sun" of 1 or more.
    const bool sun = environment || number(e, "_sun", 0.0) >= 1.0;
    if (environment) {
        // Half-Life's sun: "angles" pitch yaw roll, or "angle" and "pitch".
        double angles[3] = {0.0, 0.0, 0.0};
        // angles is pitch, yaw, roll, so yaw is angles[1]; "angle" replaces the yaw and "pitch"
        // the pitch when given.
        numbers(e, "angles", angles, 3);
        double yaw = angles[1];
        if (e.find("angle") != nullptr) {
            yaw = number(e, "angle", yaw);
        }
        const double pitch = number(e, "pitch", angles[0]);
        mangle[0] = yaw;
        mangle[1] = pitch;
    }
    b.direction = direction_of(mangle[0], mangle[1]);
    // Zero, negative and NaN values are counted and left out, with every unread key reported.
    if (!(value > 0.0)) {
        ++dark_;
        unread_keys(e, true);
        return;
    }
    if (sun) {
        SunLight s;
        s.direction = b.direction;
        if (s.direction[2] > 0.0) {
            s.direction[2] = -s.direction[2]; // a sun shines down
        }
        s.value = value;
        s.colour = b.colour;
        s.penumbra = std::clamp(number(e, "_sunlight_penumbra", 0.0), 0.0, 90.0);
        s.angle_scale = b.angle_scale;
        // Only a sun that is not light_environment and has no mangle follows its target; its index
        // in suns is queued for finish().
        if (!environment && !has_mangle && target != nullptr) {
            targets_.push_back({level_.lighting.suns.size(), true, *target, origin});
        }
        level_.lighting.suns.push_back(s);
        read(e, "angle");
        unread_keys(e, true);
        return;
    }
    // Only point and spot lights are scaled by the world's "_range"; suns keep the raw value.
    b.value = value * range_scale_;
    if (has_mangle || target != nullptr) {
        b.spot = true;
        // Full cone angle clamped to 1..179 degrees and soft angle to 0..angle, both stored as
        // cosines of the half angle. Example: 40 gives cos 20° ≈ 0.940. With no soft angle the
        // inner cone equals the outer one, a hard edge.
        const double angle = std::clamp(number(e, "angle", SPOT_ANGLE_DEFAULT), 1.0, 179.0);
        const double soft = std::clamp(number(e, "_softangle", 0.0), 0.0, angle);
        b.cone_outer = std::cos(angle / 2.0 * PI / 180.0);
        b.cone_inner = soft > 0.0 ? std::cos(soft / 2.0 * PI / 180.0) : b.cone_outer;
        // A spot with a target but no mangle keeps the default downward direction until finish()
        // aims it.
        if (!has_mangle) {
            targets_.push_back({level_.lighting.lights.size(), false, *target, origin});
        }
    } else {
        read(e, "_softangle");
        read(e, "angle"); // a heading to the scripts
    }
    const std::string* name = e.find("targetname");
    // Nonzero styles below 32 on lights with no lamp are listed once each for the warning in
    // finish(); the style is truncated, so 5.5 is listed as 5.
    if (style != 0.0 && style < STYLE_SWITCHABLE && b.lamp == 0 && std::find(styles_.begin(), styles_.end(), static_cast<int>(style)) == styles_.end()) {
        styles_.push_back(static_cast<int>(style));
    }
    // Surface lights get no engine light record.
    if (b.surface.empty()) {
        // The engine's record: it reaches as far as the editors' linear light.
        Light light;
        light.position = origin;
        // Example: value 300 and wait 1 give 3 before the clamp; a larger wait shortens the reach.
        light.range = std::clamp(value / wait / 100.0, LIGHT_RANGE_LEAST, LIGHT_RANGE_MOST);
        // Intensity reaches 1 once the value reaches EDITOR_LIGHT_FULL.
        light.intensity = std::min(1.0, value / EDITOR_LIGHT_FULL);
        for (size_t k = 0; k < 3; ++k) {
            light.colour[k] = static_cast<int>(std::lround(b.colour[k] * 255.0));
        }
        light.lamp = b.lamp;
        level_.lights.push_back(light);
    }
    // Named lights without a lamp are queued: the engine index is the light just pushed, or -1 for
    // a surface light, and the bake index is the slot the push below fills.
    if (name != nullptr && !name->empty() && b.lamp == 0) {
        switchable_.push_back({*name, record, b.surface.empty() ? static_cast<int>(level_.lights.size()) - 1 : -1,
                               static_cast<int>(level_.lighting.lights.size())});
    }
    level_.lighting.lights.push_back(b);
    unread_keys(e, true);
}

void LightKeyReader::finish()
{
    LevelLighting& l = level_.lighting;
    // emplace keeps the first origin for a repeated targetname.
    std::map<std::string, Vec3> named;
    for (const LevelEntity& e : level_.entities) {
        for (const auto& kv : e.keys) {
            if (kv.first == "targetname" && !kv.second.empty()) {
                named.emplace(kv.second, e.origin);
            }
        }
    }
    int missing = 0;
    // A target with no match is counted, and the light keeps the direction light() gave it.
    for (const PendingTarget& t : targets_) {
        const auto found = named.find(t.target);
        if (found == named.end()) {
            ++missing;
            continue;
        }
        const LightVec to{found->second[0] - t.origin[0], found->second[1] - t.origin[1], found->second[2] - t.origin[2]};
        (t.sun ? l.suns[t.light].direction : l.lights[t.light].direction) = normalised(to);
    }
    // Lights switched by name become lamps the scripts drive: one a name,
    // numbered after the lamps the level gives itself.
    std::map<std::string, int> lamp_of;
    int unmapped = 0;
    // Each distinct name gets the next lamp after lamps_used_, and lights sharing a name share it;
    // once lamp LAMP_MOST is taken, each light whose name has no lamp yet is skipped and counted.
    for (const Switchable& s : switchable_) {
        auto found = lamp_of.find(s.name);
        if (found == lamp_of.end()) {
            if (lamps_used_ >= LAMP_MOST) {
                ++unmapped;
                continue;
            }
            found = lamp_of.emplace(s.name, ++lamps_used_).first;
        }
        const int lamp = found->second;
        l.lights[static_cast<size_t>(s.bake_light)].lamp = lamp;
        if (s.engine_light >= 0) {
            level_.lights[static_cast<size_t>(s.engine_light)].lamp = lamp;
        }
        // The lamp key goes on the entity record only when the record index is in range.
        if (s.record < level_.entities.size()) {
            level_.entities[s.record].keys.emplace_back("lamp", std::to_string(lamp));
        }
    }
    std::vector<std::string>& w = level_.warnings;
    if (!lamp_of.empty()) {
        // New lamps were handed out consecutively at the top, so they span the last
        // lamp_of.size(): with lamps_used_ at 3 before and two names, lamps 4 to 5.
        const int first = lamps_used_ - static_cast<int>(lamp_of.size()) + 1;
        const std::string lamps = first == lamps_used_ ? "lamp " + std::to_string(first)
                                                       : "lamps " + std::to_string(first) + " to " + std::to_string(lamps_used_);
        w.push_back("warning: lights switched by \"targetname\" (" + std::to_string(lamp_of.size()) +
                    (lamp_of.size() == 1 ? " name" : " names") + ") baked as " + lamps +
                    ", the \"lamp\" key in entities.txt: the scripts switch them; they start lit");
    }
    if (unmapped > 0) {
        w.push_back("warning: " + std::to_string(unmapped) + " switchable light(s) baked steady: every lamp 1-255 is taken");
    }
    if (missing > 0) {
        w.push_back("warning: " + std::to_string(missing) + " spot or sun light(s) \"target\" no entity's "
                    "\"targetname\": they point straight down");
    }
    if (!styles_.empty()) {
        // Sorted so the warning lists styles in ascending order.
        std::sort(styles_.begin(), styles_.end());
        std::string list;
        for (const int s : styles_) {
            list += (list.empty() ? "" : ", ") + std::to_string(s);
        }
        w.push_back(std::string("warning: light style") + (styles_.size() == 1 ? " " : "s ") + list +
                    (styles_.size() == 1 ? " is an animated pattern" : " are animated patterns") +
                    " the engine does not play: baked steady (a \"lamp\" key makes a light switchable by the scripts)");
    }
    if (dark_ > 0) {
        w.push_back("warning: " + std::to_string(dark_) + " light(s) of 0 or below left out: the engine bakes no darkness");
    }
    // Each unread key is listed with the number of entities it appeared on.
    if (!unread_.empty()) {
        std::string list;
        for (const auto& [key, count] : unread_) {
            list += (list.empty() ? "" : ", ") + key + " (" + std::to_string(count) + ")";
        }
        w.push_back("warning: light keys this compiler does not read, kept for the scripts in entities.txt: " + list);
    }
}

} // namespace mapgen
