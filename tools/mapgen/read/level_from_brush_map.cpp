/*
 * Builds the level model from a parsed brush map: the world's keys, each entity's brushes with
 * their roles, contents and texture axes, the point entities, and the route of path_corner nodes.
 * LevelBuilder::run drives the steps in order: world checks and keys, layer omission, each entity
 * in map order, the route, the light keys, and then the summary notes. Entities, brushes, textures
 * and warnings are appended to the one LevelModel as they are met, so indices taken during the
 * pass stay valid. A hard fault sets the error and ends the run; softer faults become warnings,
 * and the entity or face is left out.
 */
#include "tools/mapgen/read/level_from_brush_map.h"

#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/geometry/plane_table.h"

#include "tools/mapgen/read/brush_map_light.h"
#include "tools/mapgen/read/entity_values.h"
#include "tools/mapgen/read/face_alignment.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace mapgen {

namespace {

// Steers both the role an entity's brushes get and whether the entity gets a record of its own.
enum class EntityKind { WORLD, GROUP, DETAIL, ILLUSIONARY, MOVER, TRIGGER, OTHER };

struct NamedClass {
    const char* name;
    EntityKind kind;
};

// The classes given a meaning by name; "trigger_*" and lights by prefix.
// Point classes here are the ones the scripts know (OTHER, no warning).
constexpr NamedClass NAMED_CLASSES[] = {
    {"worldspawn", EntityKind::WORLD},
    {"func_group", EntityKind::GROUP},
    {"func_illusionary", EntityKind::ILLUSIONARY},
    {"func_detail_illusionary", EntityKind::ILLUSIONARY},
    {"func_detail", EntityKind::DETAIL},
    {"func_detail_wall", EntityKind::DETAIL},
    {"func_detail_fence", EntityKind::DETAIL},
    {"func_wall", EntityKind::DETAIL},
    {"func_door", EntityKind::MOVER},
    {"func_door_secret", EntityKind::MOVER},
    {"func_plat", EntityKind::MOVER},
    {"func_button", EntityKind::MOVER},
    {"func_train", EntityKind::MOVER},
    {"info_player_start", EntityKind::OTHER},
    {"info_player_deathmatch", EntityKind::OTHER},
    {"info_player_coop", EntityKind::OTHER},
    {"info_teleport_destination", EntityKind::OTHER},
    {"info_null", EntityKind::OTHER},
    {"info_notnull", EntityKind::OTHER},
    {"path_corner", EntityKind::OTHER},
};

// A linear, case-sensitive search of NAMED_CLASSES; returns null for any class not listed.
const NamedClass* named_class(const std::string& c)
{
    for (const NamedClass& n : NAMED_CLASSES) {
        if (c == n.name) {
            return &n;
        }
    }
    return nullptr;
}

// Listed classes take their table kind. Others are TRIGGER when they begin with trigger_ and OTHER
// otherwise, so an unknown class is OTHER.
EntityKind kind_of_class(const std::string& c)
{
    if (const NamedClass* n = named_class(c)) {
        return n->kind;
    }
    return c.starts_with("trigger_") ? EntityKind::TRIGGER : EntityKind::OTHER;
}

// Classes a game's scripts or this compiler know by name; any other is named
// once in the summary (and kept all the same).
bool known_class(const std::string& c)
{
    // The first test covers the listed OTHER classes, and the second covers any trigger_ class.
    return named_class(c) != nullptr || kind_of_class(c) != EntityKind::OTHER || is_light_class(c);
}

// What a texture name says about its face: the last part of the name, in any case.
enum class TextureKind { PLAIN, CLIP, HINT, SKIP, SKY, LIQUID, LIQUID_SKIP, TOOL_HIDDEN };

std::string last_part_lower(const std::string& texture)
{
    const size_t slash = texture.find_last_of("/\\");
    std::string s = slash == std::string::npos ? texture : texture.substr(slash + 1);
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

TextureKind texture_kind(const std::string& texture)
{
    // The exact names are tested before the prefixes, so *waterskip is LIQUID_SKIP rather than
    // LIQUID; sky1 or skybox is SKY.
    const std::string s = last_part_lower(texture);
    if (s == "clip") {
        return TextureKind::CLIP;
    }
    if (s == "hint" || s == "hintskip") {
        return TextureKind::HINT;
    }
    if (s == "skip") {
        return TextureKind::SKIP;
    }
    if (s == "trigger" || s == "origin" || s == "__tb_empty") {
        return TextureKind::TOOL_HIDDEN;
    }
    // The inside walls of a liquid: of its medium, never drawn.
    if (s == "*waterskip" || s == "*slimeskip" || s == "*lavaskip") {
        return TextureKind::LIQUID_SKIP;
    }
    if (s.starts_with("sky")) {
        return TextureKind::SKY;
    }
    if (s.starts_with("*")) {
        return TextureKind::LIQUID;
    }
    return TextureKind::PLAIN;
}

// Decimal digits, or "0x" and hex digits, of at most 32 bits: a leading 0
// is no octal, as it is to strtoul.
bool map_identifier(const std::string& text, uint32_t& out)
{
    // A bare "0x" is too short to count as hex and then fails as a decimal at the x. For example,
    // "010" reads 10 and "0x1F" reads 31.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    uint64_t v = 0;
    for (const char c : digits) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isdigit(u) == 0 && (!hex || std::isxdigit(u) == 0)) {
            return false;
        }
        const uint64_t d = std::isdigit(u) != 0 ? uint64_t{u} - '0' : uint64_t(std::tolower(u)) - 'a' + 10;
        v = v * (hex ? 16 : 10) + d;
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiply, and the
        // 64-bit value cannot wrap.
        if (v > 0xFFFFFFFFull) {
            return false;
        }
    }
    out = static_cast<uint32_t>(v);
    // Only an empty text reaches here without digits, and it is refused.
    return !digits.empty();
}

int32_t liquid_contents(const std::string& texture)
{
    const std::string s = last_part_lower(texture);
    // Any other starred name counts as water, skip walls included.
    if (s.starts_with("*lava")) {
        return CONTENTS_LAVA;
    }
    if (s.starts_with("*slime")) {
        return CONTENTS_SLIME;
    }
    return CONTENTS_WATER;
}

// What a face says the brush is filled with: a liquid's contents, SOLID, or
// NO_SAY for the tool faces (skip and the like) that leave it to the others.
constexpr int32_t FACE_SOLID = 0;
constexpr int32_t FACE_NO_SAY = -1;

// For example, a *slime face says slime and a plain or sky face says solid. Clip, hint, skip and
// tool faces fall to the default and say nothing.
int32_t face_contents(const TextureKind tk, const std::string& texture)
{
    switch (tk) {
    case TextureKind::LIQUID:
    case TextureKind::LIQUID_SKIP:
        return liquid_contents(texture);
    case TextureKind::PLAIN:
    case TextureKind::SKY:
        return FACE_SOLID;
    default:
        return FACE_NO_SAY;
    }
}

// Ranks what a face says about its brush: solid 4, lava 3, slime 2, and water or anything else 1,
// FACE_NO_SAY included.
int strength(const int32_t contents)
{
    switch (contents) {
    case FACE_SOLID:
        return 4;
    case CONTENTS_LAVA:
        return 3;
    case CONTENTS_SLIME:
        return 2;
    default:
        return 1;
    }
}

// Names contents for the mixed-contents warning; anything that is not a liquid reads as solid.
const char* contents_name(const int32_t contents)
{
    switch (contents) {
    case CONTENTS_WATER:
        return "water";
    case CONTENTS_SLIME:
        return "slime";
    case CONTENTS_LAVA:
        return "lava";
    default:
        return "solid";
    }
}

// Texels a unit along each axis: some, and no more than a lightmap of a
// sample every 16 texels can hold on a face of the level's size.
bool drawable(const TextureAxes& a)
{
    // texels is the axis length, the texels that one map unit covers. For example, a scale of 0.5
    // on a unit base axis gives 2. The negated test also refuses NaN.
    for (const Vec3* axis : {&a.s_axis, &a.t_axis}) {
        const double texels = std::sqrt((*axis)[0] * (*axis)[0] + (*axis)[1] * (*axis)[1] + (*axis)[2] * (*axis)[2]);
        if (!(texels > TEXELS_PER_UNIT_LEAST) || texels > TEXELS_PER_UNIT_MOST) {
            return false;
        }
    }
    return true;
}

std::string plural(const size_t n, const char* one, const char* many)
{
    // For example, plural(1, "entity", "entities") gives "1 entity", and 3 gives "3 entities".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Holds the state of one conversion; level_from_brush_map builds and runs it once. It writes
// straight into the caller's level and error, so it must not outlive them.
class LevelBuilder {
public:
    LevelBuilder(const BrushMap& map, LevelModel& level, std::string& error)
        : map_(map), level_(level), error_(error), light_keys_(level, values_)
    {
    }

    bool run()
    {
        if (map_.entities.empty()) {
            return fail(1, "the map holds no entity; its first must be worldspawn");
        }
        if (map_.entities[0].classname() != "worldspawn") {
            return fail(map_.entities[0].line, "entity 0 is not worldspawn: a map begins with the world");
        }
        // The world's keys are read before any entity, so world_liquid_alpha_ is set before a
        // brush entity takes it as its default.
        world_keys(map_.entities[0]);
        // The world's keys, for the scripts (the map's name, a sky's name, ...).
        LevelEntity world;
        world.classname = "worldspawn";
        world.line = map_.entities[0].line;
        world.keys = map_.entities[0].keys;
        // The world's record goes first in level_.entities. entity() makes no record for a WORLD
        // kind, so the world is not added twice.
        level_.entities.push_back(std::move(world));
        // Omitted entities are only counted for the summary. Entity 0 also passes through
        // entity(), which adds the world's brushes.
        const std::vector<bool> omitted = omitted_from_export();
        for (size_t i = 0; i < map_.entities.size(); ++i) {
            if (omitted[i]) {
                ++omitted_;
                continue;
            }
            if (!entity(map_.entities[i], static_cast<int>(i))) {
                return false;
            }
        }
        // The route is built after every entity, since a target may name a path_corner that
        // appears later in the map.
        if (!route()) {
            return false;
        }
        light_keys_.finish();
        // point() fills level_.inside for each record whose entity writes an origin key.
        if (level_.inside.empty()) {
            return fail(map_.entities[0].line, "no entity stands inside the world: give it an info_player_start "
                                               "or a light, so that the compiler knows which side is open");
        }
        notes();
        return true;
    }

private:
    // Returns false, so callers can end with return fail(...).
    bool fail(const int line, const std::string& what)
    {
        error_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    bool within_limits(const Vec3& p) const
    {
        // A NaN coordinate also fails, as its comparison is false.
        return std::all_of(p.begin(), p.end(), [](double c) { return std::fabs(c) <= BRUSH_MAP_COORD_MAX; });
    }

    static std::string limit_text() { return "a coordinate lies past +-" + std::to_string(static_cast<int>(BRUSH_MAP_COORD_MAX)); }

    // The editor's layers marked "_tb_layer_omit_from_export", with the
    // groups and entities in them (groups nest), as its export leaves them out.
    std::vector<bool> omitted_from_export() const
    {
        // A missing key reads as empty, so an absent value and an empty one compare alike.
        const auto value = [](const BrushMapEntity& e, const char* key) {
            const std::string* v = e.find(key);
            return v != nullptr ? *v : std::string();
        };
        std::vector<std::string> ids;
        std::vector<bool> out(map_.entities.size(), false);
        for (size_t i = 0; i < map_.entities.size(); ++i) {
            const BrushMapEntity& e = map_.entities[i];
            // Only layers flagged exactly "1" are omitted; their _tb_id values seed ids.
            if (value(e, "_tb_type") == "_tb_layer" && value(e, "_tb_layer_omit_from_export") == "1") {
                out[i] = true;
                ids.push_back(value(e, "_tb_id"));
            }
        }
        // Each pass takes in at least one more entity, or ends.
        for (bool grew = !ids.empty(); grew;) {
            grew = false;
            for (size_t i = 0; i < map_.entities.size(); ++i) {
                const BrushMapEntity& e = map_.entities[i];
                const std::string layer = value(e, "_tb_layer");
                const std::string group = value(e, "_tb_group");
                // An entity is inside when its layer or group key names a collected id. Empty keys
                // never match.
                const bool inside = (!layer.empty() && std::find(ids.begin(), ids.end(), layer) != ids.end()) ||
                                    (!group.empty() && std::find(ids.begin(), ids.end(), group) != ids.end());
                if (!out[i] && inside) {
                    out[i] = true;
                    grew = true;
                    // A group taken in adds its own id, so its members are taken later in the same
                    // pass or in the next one. That is how groups nested to any depth are reached.
                    if (value(e, "_tb_type") == "_tb_group") {
                        ids.push_back(value(e, "_tb_id"));
                    }
                }
            }
        }
        return out;
    }

    // What the world says is read as far as it goes (noted), never refused.
    void world_keys(const BrushMapEntity& world)
    {
        // A bad id is noted, and level_.map_id is left untouched.
        if (const std::string* id = world.find("id")) {
            uint32_t v = 0;
            if (!map_identifier(*id, v)) {
                values_.note(world, 0, "id", "\"id\" is no map identifier (0 to 0xffffffff, decimal or 0x hex): left at 0");
            } else {
                level_.map_id = v;
            }
        }
        // Any other value is a sky's six pictures, which the textures' step
        // looks for (and names when they are missing); the key stays for the scripts.
        if (const std::string* sky = world.find("sky")) {
            // Only the exact value "box" sets sky_box.
            level_.sky_box = *sky == "box";
        }
        // Suppose a map has hull1 and hull3 but no hull2. A missing key is passed over, but at
        // hull3 one hull has been taken rather than two, so hull3 is noted and the loop ends.
        for (int h = 1; h <= HULLS_MOST; ++h) {
            const std::string key = "hull" + std::to_string(h);
            if (world.find(key) == nullptr) {
                continue;
            }
            const auto left_out = [&](const std::string& why) {
                values_.note(world, 0, key, why + ": the hulls from " + key + " on are left out");
            };
            if (static_cast<int>(level_.hulls.size()) != h - 1) {
                left_out("\"" + key + "\" without \"hull" + std::to_string(h - 1) +
                         "\" (the hulls are numbered from hull1 on without a gap)");
                break;
            }
            // A hull is taken whole or not at all: half a size would be a body of another shape.
            Vec3 half{};
            std::string why;
            if (!key_numbers(world, 0, key, half.data(), 3, why)) {
                // Reuses key_numbers' message, taking the text after its first ": ".
                left_out(why.substr(why.find(": ") + 2));
                break;
            }
            // Each half size must lie in 0..BRUSH_MAP_COORD_MAX. A refused hull ends the list,
            // since the hulls after it would leave a gap.
            if (std::any_of(half.begin(), half.end(), [](double c) { return c < 0.0 || c > BRUSH_MAP_COORD_MAX; })) {
                left_out("a hull's half sizes are 0 to " + std::to_string(static_cast<int>(BRUSH_MAP_COORD_MAX)));
                break;
            }
            level_.hulls.push_back(half);
        }
        double alpha = LIQUID_ALPHA_DEFAULT;
        // An absent _wateralpha keeps the default. The value read becomes each brush entity's
        // default in entity().
        values_.numbers(world, 0, "_wateralpha", &alpha, 1);
        world_liquid_alpha_ = alpha;
        light_keys_.world(world);
    }

    bool entity(const BrushMapEntity& e, const int number)
    {
        const std::string c = e.classname();
        const EntityKind kind = kind_of_class(c);
        // A later worldspawn is noted but not refused. Its kind stays WORLD, so its brushes are
        // structural and it gets no record.
        if (number > 0 && kind == EntityKind::WORLD) {
            values_.note(e, number, "classname", "a map has one worldspawn, its first: this one's brushes are the "
                                                 "world's, its keys left out");
        }
        // A missing or multi-word classname drops the whole entity, brushes included, and returns
        // true so the level goes on.
        if (c.empty() || c.find_first_of(" \t") != std::string::npos) {
            values_.note(e, number, "classname",
                         c.empty() ? "an entity needs a \"classname\": left out with its brushes"
                                   : "a classname is one word: the entity is left out with its brushes");
            return true;
        }
        // unknown_ keeps each unknown class once, in the order first met, for notes().
        if (!known_class(c) && std::find(unknown_.begin(), unknown_.end(), c) == unknown_.end()) {
            unknown_.push_back(c);
        }
        // The editor's layers and groups hold the world's brushes: nothing of theirs is an entity.
        if (e.brushes.empty()) {
            // A brushless world or func_group adds nothing; any other brushless entity is a point
            // entity.
            return kind == EntityKind::WORLD || kind == EntityKind::GROUP || point(e, number);
        }
        double liquid_alpha = world_liquid_alpha_;
        values_.numbers(e, number, "_wateralpha", &liquid_alpha, 1);
        int mover = -1;
        int32_t trigger = number;
        if (kind == EntityKind::MOVER) {
            // The index is taken before the push; the targetname, or an empty string, is stored at
            // that index.
            mover = static_cast<int>(level_.movers.size());
            const std::string* name = e.find("targetname");
            level_.movers.push_back(name != nullptr ? *name : std::string());
        } else if (kind == EntityKind::TRIGGER && e.find("trigger") != nullptr) {
            double t = 0.0;
            // A trigger value read as one number outside whole 1..TRIGGER_NUMBER_MOST is noted,
            // and the entity's number is kept. For example, "3" gives 3, while "2.5" or "0" keeps
            // the number. An unreadable value leaves t at 0, so the number is kept then too.
            if (values_.numbers(e, number, "trigger", &t, 1) == 1 &&
                (t != std::floor(t) || t < 1.0 || t > TRIGGER_NUMBER_MOST)) {
                values_.note(e, number, "trigger", "a trigger number is 1 to " + std::to_string(TRIGGER_NUMBER_MOST) +
                                                       ": the entity's number is taken");
            } else if (t != 0.0) {
                trigger = static_cast<int32_t>(t);
            }
        }
        if (kind != EntityKind::WORLD) {
            light_keys_.brush_entity(e, number);
        }
        // The first brush fault ends the whole conversion; level_from_brush_map then clears what
        // was appended.
        for (size_t b = 0; b < e.brushes.size(); ++b) {
            if (!brush(e, number, static_cast<int>(b), kind, mover, trigger, liquid_alpha)) {
                return false;
            }
        }
        // No record is made for the world, func_group, or any class beginning with func_detail,
        // func_detail_illusionary included. func_wall and func_illusionary do get one.
        if (kind != EntityKind::WORLD && kind != EntityKind::GROUP && !c.starts_with("func_detail")) {
            LevelEntity out;
            if (!entity_record(e, number, out)) {
                // An origin past the limits drops only the record; the brushes are already in
                // level_.
                return true;
            }
            // The scripts find a mover's BSP model and a zone's trigger number by these keys.
            if (mover >= 0) {
                // Movers count from 0 and the model keys from 1, so the first mover's record gets
                // "*1".
                set_key(out, "model", "*" + std::to_string(mover + 1));
            }
            if (kind == EntityKind::TRIGGER) {
                // Replaces any written trigger key with the number chosen above.
                set_key(out, "trigger", std::to_string(trigger));
            }
            level_.entities.push_back(std::move(out));
        }
        return true;
    }

    static void set_key(LevelEntity& e, const std::string& key, const std::string& value)
    {
        // Overwrites the first key of that name, or appends one if there is none.
        for (std::pair<std::string, std::string>& kv : e.keys) {
            if (kv.first == key) {
                kv.second = value;
                return;
            }
        }
        e.keys.emplace_back(key, value);
    }

    // Class, number, origin (0 0 0 when it has none), heading and keys;
    // false (noted) when the origin lies past the limits: the entity is left out.
    bool entity_record(const BrushMapEntity& e, const int number, LevelEntity& out)
    {
        out.classname = e.classname();
        out.number = number;
        out.line = e.line;
        out.keys = e.keys;
        values_.numbers(e, number, "origin", out.origin.data(), 3);
        if (!within_limits(out.origin)) {
            values_.note(e, number, "origin", limit_text() + ": the entity is left out");
            return false;
        }
        double angle = 0.0;
        // "angle" wins over "angles"; of "angles", only the second value is taken.
        if (e.find("angle") != nullptr) {
            values_.numbers(e, number, "angle", &angle, 1);
        } else if (e.find("angles") != nullptr) {
            double angles[3] = {};
            values_.numbers(e, number, "angles", angles, 3);
            angle = angles[1];
        }
        // -1 and -2 are "up" and "down" to a mover; they give no heading.
        const bool vertical = angle == -1.0 || angle == -2.0;
        // Shifts by -90 and wraps into [0, 360). For example, angle 0 gives 270, 90 gives 0, -90
        // gives 180 and 450 gives 0.
        out.heading = vertical ? 0.0 : std::fmod(std::fmod(angle - 90.0, 360.0) + 360.0, 360.0);
        return true;
    }

    bool point(const BrushMapEntity& e, const int number)
    {
        LevelEntity out;
        // A record refused for its origin is left out quietly here, since entity_record already
        // noted it.
        if (!entity_record(e, number, out)) {
            return true;
        }
        const std::string c = e.classname();
        // Only an origin written in the map marks a place inside; the 0 0 0 default of
        // entity_record does not.
        if (e.find("origin") != nullptr) {
            level_.inside.emplace_back(out.origin, entity_name(e, number) + " at line " + std::to_string(e.line));
        }
        if (is_light_class(c)) {
            // The light gets the index its record is about to take in level_.entities, as the
            // path_corner does below. Both must be taken before the push.
            light_keys_.light(e, number, out.origin, level_.entities.size());
        }
        if (c == "path_corner") {
            route_entities_.push_back(level_.entities.size());
        }
        level_.entities.push_back(std::move(out));
        return true;
    }

    int texture_index(const std::string& name)
    {
        // Textures are shared by exact name, case included. The first use appends a LevelTexture,
        // and later uses reuse its index.
        const auto found = textures_.find(name);
        if (found != textures_.end()) {
            return found->second;
        }
        LevelTexture t;
        t.source = name;
        level_.textures.push_back(t);
        const int index = static_cast<int>(level_.textures.size()) - 1;
        textures_.emplace(name, index);
        return index;
    }

    bool brush(const BrushMapEntity& e, const int number, const int b, const EntityKind kind, const int mover,
               const int32_t trigger, const double liquid_alpha)
    {
        const BrushMapBrush& in = e.brushes[static_cast<size_t>(b)];
        const std::string where = entity_name(e, number) + ", brush " + std::to_string(b) + ": ";
        // Too few faces is a hard fault: the whole level fails, not only the brush.
        if (static_cast<int>(in.faces.size()) < BRUSH_FACES_LEAST) {
            return fail(in.line, where + "a brush needs at least " + std::to_string(BRUSH_FACES_LEAST) +
                                     " faces; this one has " + std::to_string(in.faces.size()));
        }
        LevelBrush out;
        out.entity = number;
        out.line = in.line;
        // The brush's name is where without its trailing ": ".
        out.name = where.substr(0, where.size() - 2);
        out.mover = mover;
        // OTHER covers the brushes of unlisted and point classes, which go in as detail. WORLD and
        // GROUP are structural. A trigger brush's contents is its trigger number.
        switch (kind) {
        case EntityKind::DETAIL:
        case EntityKind::OTHER:
            out.role = BrushRole::DETAIL;
            break;
        case EntityKind::ILLUSIONARY:
            out.role = BrushRole::ILLUSIONARY;
            break;
        case EntityKind::MOVER:
            out.role = BrushRole::MOVER;
            break;
        case EntityKind::TRIGGER:
            out.role = BrushRole::TRIGGER;
            out.contents = trigger;
            break;
        default:
            out.role = BrushRole::STRUCTURAL;
            break;
        }
        bool clip = false;
        // The strongest contents any face names fill the whole brush: solid,
        // then lava, slime and water. Editors write faces in no order a maker
        // chooses, and the makers' rock banks with one liquid face meant rock;
        // a liquid with a stray stone face shows at once, as a wall.
        const BrushMapFace* strongest = nullptr;
        const BrushMapFace* other = nullptr;
        int32_t contents = FACE_NO_SAY;
        int32_t other_contents = FACE_NO_SAY;
        for (const BrushMapFace& f : in.faces) {
            const TextureKind tk = texture_kind(f.texture);
            // A single hint face drops the whole brush, counted for the summary, before any of its
            // planes are built.
            if (tk == TextureKind::HINT) {
                ++hint_brushes_;
                return true;
            }
            clip = clip || tk == TextureKind::CLIP;
            const int32_t says = face_contents(tk, f.texture);
            if (says == FACE_NO_SAY || says == contents) {
                continue;
            }
            // Take faces water, water, solid and slime. The first water takes strongest, and the
            // second is skipped as equal. Solid replaces water, which becomes other. Slime (2)
            // then beats water (1) for other. The brush is solid, and the warning names solid and
            // slime.
            if (strongest == nullptr || strength(says) > strength(contents)) {
                other = strongest;
                other_contents = contents;
                strongest = &f;
                contents = says;
            } else if (other == nullptr || strength(says) > strength(other_contents)) {
                other = &f;
                other_contents = says;
            }
        }
        // Only brushes that are not clip, trigger or mover can take a liquid role or warn of mixed
        // contents. A mover with a clip face still becomes CLIP; a trigger never does.
        const bool filled = !clip && out.role != BrushRole::TRIGGER && out.role != BrushRole::MOVER;
        if (clip && out.role != BrushRole::TRIGGER) {
            out.role = BrushRole::CLIP;
        } else if (filled && contents > FACE_SOLID) {
            out.role = BrushRole::LIQUID;
            out.contents = contents;
            // Lava, an alpha of 1 or more, or one that is not a number are drawn at 255. Otherwise
            // 0.5, for example, gives lround(127.5) = 128, and a negative alpha gives 0.
            out.alpha = out.contents == CONTENTS_LAVA || !(liquid_alpha < 1.0)
                            ? 255
                            : static_cast<int>(std::lround(std::max(0.0, liquid_alpha) * 255.0));
        }
        if (filled && other != nullptr) {
            level_.warnings.push_back("line " + std::to_string(in.line) + ": warning: " + where +
                                      "brush has multiple face contents: " + contents_name(contents) + " (line " +
                                      std::to_string(strongest->line) + ") and " + contents_name(other_contents) +
                                      " (line " + std::to_string(other->line) + "); the brush is " +
                                      contents_name(contents) + ", the stronger");
        }
        // Every face of a clip or trigger brush is hidden, whatever its texture.
        const bool hidden = out.role == BrushRole::CLIP || out.role == BrushRole::TRIGGER;
        std::vector<Plane> kept_planes; // snapped, one for each face in out.faces
        for (const BrushMapFace& f : in.faces) {
            // A point past the limits is a hard fault, checked before the plane is built.
            if (!std::all_of(f.points.begin(), f.points.end(), [this](const Vec3& p) { return within_limits(p); })) {
                return fail(f.line, where + limit_text());
            }
            LevelFace face;
            face.line = f.line;
            if (!plane_from_points(f.points, face.plane)) {
                return fail(f.line, where + "the face's three points lie on one line: they give no plane");
            }
            // A second face on a face's plane (written twice, or so nearly
            // that they snap alike, as vertex editing leaves them) adds
            // nothing to the brush: the first is kept, as the editors'
            // compilers keep it, and the level goes on.
            const Plane snapped = snap_plane(face.plane);
            const auto twin = std::find_if(kept_planes.begin(), kept_planes.end(),
                                           [&](const Plane& o) { return same_plane(o, snapped); });
            // The twin's position in kept_planes equals its position in out.faces, since both grow
            // together below and a skipped twin adds to neither.
            if (twin != kept_planes.end()) {
                level_.warnings.push_back("line " + std::to_string(f.line) + ": warning: " + where +
                                          "the face lies on the plane of the face at line " +
                                          std::to_string(out.faces[static_cast<size_t>(twin - kept_planes.begin())].line) +
                                          "; it is left out");
                continue;
            }
            kept_planes.push_back(snapped);
            // The axes come from the face's own normal, so each face chooses its own base plane.
            face.axes = face_texture_axes(f, face.plane.normal);
            const TextureKind tk = texture_kind(f.texture);
            // Hidden and sky faces skip the drawable check and get no texture index; only drawn
            // faces add textures.
            if (hidden || tk == TextureKind::SKIP || tk == TextureKind::TOOL_HIDDEN || tk == TextureKind::CLIP ||
                tk == TextureKind::LIQUID_SKIP) {
                face.look = FaceLook::HIDDEN;
            } else if (tk == TextureKind::SKY) {
                face.look = FaceLook::SKY;
                face.patch = PATCH_SKY;
            } else {
                // An undrawable face that would be drawn is a hard fault for the whole level.
                if (!drawable(face.axes)) {
                    return fail(f.line, where + "the texture's axes are of no length or finer than " +
                                            std::to_string(static_cast<int>(TEXELS_PER_UNIT_MOST)) +
                                            " texels a unit (a scale below 1/" +
                                            std::to_string(static_cast<int>(TEXELS_PER_UNIT_MOST)) + ")");
                }
                face.texture = texture_index(f.texture);
                // Plain faces keep the look and patch a LevelFace starts with.
                if (tk == TextureKind::LIQUID) {
                    face.look = FaceLook::LIQUID;
                    face.patch = PATCH_WARP;
                }
            }
            out.faces.push_back(face);
        }
        // A face whose plane cuts nothing from the brush the others close (past
        // it, or touching only an edge or a corner, as vertex editing leaves
        // them) adds nothing: it is left out, as the editors' compilers leave it.
        const std::vector<size_t> idle = faces_cutting_nothing(out);
        for (const size_t i : idle) {
            level_.warnings.push_back("line " + std::to_string(out.faces[i].line) + ": warning: " + where +
                                      "the face cuts nothing from the brush; it is left out");
        }
        // Erased from the last listed position to the first. With the list in rising order, each
        // erase leaves the positions still to come in place.
        for (auto i = idle.rbegin(); i != idle.rend(); ++i) {
            out.faces.erase(out.faces.begin() + static_cast<long>(*i));
        }
        level_.brushes.push_back(std::move(out));
        return true;
    }

    // Each "target" (and "target2" .. "target4") of a path_corner an edge
    // to the node of that "targetname".
    bool route()
    {
        // named maps a targetname to its node's index in level_.route. Node n is made from
        // route_entities_[n], so the second loop can index both alike.
        std::map<std::string, int> named;
        for (const size_t i : route_entities_) {
            const LevelEntity& e = level_.entities[i];
            LevelRouteNode node;
            node.position = e.origin;
            node.line = e.line;
            for (const auto& kv : e.keys) {
                // Only the first targetname key of an entity is taken.
                if (kv.first == "targetname" && node.name.empty()) {
                    node.name = kv.second;
                }
            }
            // emplace keeps the first node under a name. A later node of that name is still added,
            // but no target can reach it.
            if (!node.name.empty() && !named.emplace(node.name, static_cast<int>(level_.route.size())).second) {
                level_.warnings.push_back("line " + std::to_string(e.line) + ": warning: entity " +
                                          std::to_string(e.number) + " (path_corner): another route node is named \"" +
                                          node.name + "\"; targets lead to the first");
            }
            level_.route.push_back(std::move(node));
        }
        for (size_t n = 0; n < route_entities_.size(); ++n) {
            const LevelEntity& e = level_.entities[route_entities_[n]];
            for (const auto& kv : e.keys) {
                const bool target = kv.first == "target" || kv.first == "target2" || kv.first == "target3" ||
                                    kv.first == "target4";
                // Empty targets are skipped quietly; a target naming no node is warned of and
                // dropped.
                if (!target || kv.second.empty()) {
                    continue;
                }
                const auto to = named.find(kv.second);
                if (to == named.end()) {
                    level_.warnings.push_back("line " + std::to_string(e.line) + ": warning: entity " +
                                              std::to_string(e.number) + " (path_corner): \"" + kv.first + "\" \"" +
                                              kv.second + "\" names no route node");
                    continue;
                }
                level_.route[n].targets.push_back(to->second);
            }
        }
        // Route faults are only warnings, so this always succeeds.
        return true;
    }

    void notes()
    {
        // values_' notes are appended after the warnings pushed during the pass, followed by the
        // summary lines below.
        for (const std::string& w : values_.warnings()) {
            level_.warnings.push_back(w);
        }
        if (!unknown_.empty()) {
            std::string list;
            for (const std::string& c : unknown_) {
                list += (list.empty() ? "" : ", ") + c;
            }
            level_.warnings.push_back("warning: classes this compiler does not know, kept for the scripts in "
                                      "entities.txt: " + list);
        }
        if (omitted_ > 0) {
            level_.warnings.push_back("warning: " + plural(static_cast<size_t>(omitted_), "entity", "entities") +
                                      " of layers omitted from export left out");
        }
        if (hint_brushes_ > 0) {
            level_.warnings.push_back("warning: " + plural(static_cast<size_t>(hint_brushes_), "hint brush", "hint brushes") +
                                      " left out: the compiler chooses its own splits");
        }
    }

    const BrushMap& map_;
    LevelModel& level_;
    std::string& error_;
    // The default for each brush entity's _wateralpha; world_keys sets it from the world.
    double world_liquid_alpha_ = LIQUID_ALPHA_DEFAULT;
    // Gathers the key notes made during the pass; notes() copies them into level_.warnings.
    EntityValues values_;
    // Maps a texture name to its index in level_.textures, for texture_index.
    std::map<std::string, int> textures_;
    std::vector<std::string> unknown_;
    // Indices in level_.entities of the path_corner records, in map order.
    std::vector<size_t> route_entities_;
    int hint_brushes_ = 0;
    int omitted_ = 0;
    // Declared after values_, so values_ is constructed before the constructor hands it over.
    // run() finishes it after the route.
    LightKeyReader light_keys_;
};

} // namespace

// The class names of NAMED_CLASSES, in table order.
std::vector<std::string> named_classes()
{
    std::vector<std::string> out;
    for (const NamedClass& n : NAMED_CLASSES) {
        out.emplace_back(n.name);
    }
    return out;
}

bool level_from_brush_map(const BrushMap& map, LevelModel& level, std::string& error)
{
    // level is cleared first and again on failure, so a false result leaves it empty. Every false
    // path goes through the builder's fail, which sets error.
    level = LevelModel{};
    LevelBuilder builder(map, level, error);
    if (!builder.run()) {
        level = LevelModel{};
        return false;
    }
    return true;
}

} // namespace mapgen
