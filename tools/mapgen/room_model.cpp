/*
 * Reads the line-based map description into a RoomModel, statement by statement, failing on the
 * first bad line with its number. parse_room_model splits each line into words and picks a branch
 * by the first word and the word count. Each branch checks its statement and appends to the model.
 * Some vectors are kept parallel: rooms with looks; movers with mover_names, mover_textures and
 * mover_lines; block_names with block_textures. Rooms must come before the doors, 'open', 'patch'
 * and 'texture' statements that name them. Names share one namespace, so a texture statement finds
 * exactly one target. Once all lines are read, it requires a room, checks the movers' lightmap
 * spans and adds warnings for lights and triggers outside every room.
 */
#include "tools/mapgen/room_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace mapgen {

namespace {

// Any coordinate, margin, tile, scale or light value whose magnitude exceeds this is rejected by
// parse_coord. LIGHT_RANGE_MIN below is float-rounded because "0.01" parses to 0.0099999998 as a
// float, which a double bound of 0.01 would reject.
constexpr double COORD_MAX = 1e6;
// Words are kept at float precision: the bound written "0.01" becomes 0.01f.
constexpr double LIGHT_RANGE_MIN = static_cast<double>(0.01f);
// Range is in hundreds of units, so this allows lights reaching 10000 units.
constexpr double LIGHT_RANGE_MAX = 100.0;

// Drops everything from the first '#' and splits the rest on whitespace. A blank or comment-only
// line gives an empty vector, which the caller skips.
std::vector<std::string> split_words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    std::string w;
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

// A finite float within the coordinate range, kept at float precision so
// that what the files hold is what the model computed with.
bool parse_coord(const std::string& word, double& value)
{
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // end == start rejects an empty or non-numeric word, and *end != '\0' rejects trailing text
    // such as "12x".
    if (end == word.c_str() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > COORD_MAX) {
        return false;
    }
    // Rounding through float means "0.1" is stored as 0.100000001490116, the same value later
    // float code will see.
    value = static_cast<double>(static_cast<float>(v));
    return true;
}

// Reads six words from `first`; each caller has already checked the word count. Corners may be
// given in any order: "10 0 5 0 8 9" gives lo (0,0,5) and hi (10,8,9). The box is written only
// after all six parse.
bool parse_box(const std::vector<std::string>& words, size_t first, Box& box)
{
    double c[6];
    for (int i = 0; i < 6; ++i) {
        if (!parse_coord(words[first + static_cast<size_t>(i)], c[i])) {
            return false;
        }
    }
    for (int k = 0; k < 3; ++k) {
        box.lo[k] = std::fmin(c[k], c[k + 3]);
        box.hi[k] = std::fmax(c[k], c[k + 3]);
    }
    return true;
}

// isalnum gets an unsigned char because passing a negative char is undefined. The empty name is
// refused after the loop.
bool valid_name(const std::string& name)
{
    for (const char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) {
            return false;
        }
    }
    return !name.empty();
}

// Linear search returning the first match or -1. Room names are unique, so the first match is the
// only one.
int find_room(const RoomModel& model, const std::string& name)
{
    for (size_t i = 0; i < model.rooms.size(); ++i) {
        if (model.rooms[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Rooms, movers and named blocks or stairs share one namespace, so surfaces_named can never be
// ambiguous. Unnamed movers store "", which valid_name never accepts, so they cannot collide.
bool name_taken(const RoomModel& model, const std::string& name)
{
    return find_room(model, name) >= 0 ||
           std::find(model.mover_names.begin(), model.mover_names.end(), name) != model.mover_names.end() ||
           std::find(model.block_names.begin(), model.block_names.end(), name) != model.block_names.end();
}

// Each of "resource/name" 1 to 8 characters, as the engine's texture names are.
bool valid_texture_name(const std::string& word)
{
    // The split is at the first slash, so "game/a/b" puts "a/b" in the name, which valid_name
    // refuses.
    const size_t slash = word.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string resource = word.substr(0, slash);
    const std::string name = word.substr(slash + 1);
    return valid_name(resource) && valid_name(name) && resource.size() <= 8 && name.size() <= 8;
}

// The surfaces of a room, a named mover or named blocks that a texture statement names.
SurfaceTextures* surfaces_named(RoomModel& model, const std::string& name)
{
    // Searches rooms, then movers, then named blocks. The pointer points into a vector, so it
    // stays valid only until that vector grows; parse_texture uses it at once.
    const int r = find_room(model, name);
    if (r >= 0) {
        return &model.looks[static_cast<size_t>(r)].textures;
    }
    const auto m = std::find(model.mover_names.begin(), model.mover_names.end(), name);
    if (m != model.mover_names.end()) {
        return &model.mover_textures[static_cast<size_t>(m - model.mover_names.begin())];
    }
    const auto b = std::find(model.block_names.begin(), model.block_names.end(), name);
    if (b != model.block_names.end()) {
        return &model.block_textures[static_cast<size_t>(b - model.block_names.begin())];
    }
    return nullptr;
}

// The door lies where its rooms touch and inside both rooms' faces.
bool door_fits(const RoomModel& model, Doorway& door, std::string& why)
{
    // Finds the one axis where lo == hi. Zero flat axes (a solid box) or two (a line) both fail.
    int flat = -1;
    for (int k = 0; k < 3; ++k) {
        if (door.box.lo[k] == door.box.hi[k]) {
            if (flat >= 0) {
                why = "a door must be flat on exactly one axis";
                return false;
            }
            flat = k;
        }
    }
    if (flat < 0) {
        why = "a door must be flat on exactly one axis";
        return false;
    }
    // Set before the remaining checks. On failure the caller discards the door.
    door.axis = flat;
    const Box& a = model.rooms[static_cast<size_t>(door.a)].box;
    const Box& b = model.rooms[static_cast<size_t>(door.b)].box;
    const double c = door.box.lo[flat];
    // Either room may be on the low side. Example: room a with hi x = 512 and room b with lo x =
    // 512 take a door whose x is 512..512.
    if (!((a.hi[flat] == c && b.lo[flat] == c) || (b.hi[flat] == c && a.lo[flat] == c))) {
        why = "the door is not on a wall that its two rooms share";
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        // On the other two axes the door must lie within the intersection of both rooms' extents,
        // not merely within one room.
        if (k != flat && (door.box.lo[k] < std::fmax(a.lo[k], b.lo[k]) || door.box.hi[k] > std::fmin(a.hi[k], b.hi[k]))) {
            why = "the door reaches beyond the wall that its rooms share";
            return false;
        }
    }
    return true;
}

// Strict on every axis, so a flat or inverted box fails.
bool positive_size(const Box& box)
{
    for (int k = 0; k < 3; ++k) {
        if (!(box.lo[k] < box.hi[k])) {
            return false;
        }
    }
    return true;
}

bool parse_int32(const std::string& word, int32_t& value)
{
    char* end = nullptr;
    // Base 0 accepts decimal, "0x" hex and leading-zero octal, so "010" reads as 8. The long long
    // result is range-checked before narrowing to int32.
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (end == word.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// n steps filling the box, each a block from the floor of the box up to its
// own height, rising toward the given direction.
bool add_stairs(RoomModel& model, const Box& box, const std::string& count, const std::string& direction, int dress)
{
    // Direction index d maps to axis d / 2 (0 is x, 1 is y); an even d rises toward +. Count and
    // direction are checked before any step is pushed.
    int32_t n = 0;
    static const char* const directions[4] = {"+x", "-x", "+y", "-y"};
    int d = 0;
    while (d < 4 && direction != directions[d]) {
        ++d;
    }
    if (!parse_int32(count, n) || n < 1 || n > 256 || d == 4) {
        return false;
    }
    const int axis = d / 2;
    const bool rising_up_axis = d % 2 == 0;
    // Example: box x 0..64, z 0..32, n = 4, "+x": depth 16 and rise 8. Step k = 0 spans x 0..16
    // with top 8; k = 3 spans x 48..64 with top 32.
    const double depth = (box.hi[axis] - box.lo[axis]) / n;
    const double rise = (box.hi[2] - box.lo[2]) / n;
    for (int32_t k = 0; k < n; ++k) {
        Block step;
        step.box = box;
        // For "-x" or "-y" the slots run backwards, so the lowest step (k = 0) takes the far slot,
        // x 48..64 in the example.
        const int32_t slot = rising_up_axis ? k : n - 1 - k;
        step.box.lo[axis] = static_cast<float>(box.lo[axis] + depth * slot);
        // The last slot and the last step take the box's own hi, so float rounding leaves no gap
        // or overshoot at the box's edge. Every step starts at the box's floor.
        step.box.hi[axis] = slot == n - 1 ? box.hi[axis] : static_cast<float>(box.lo[axis] + depth * (slot + 1));
        step.box.hi[2] = k == n - 1 ? box.hi[2] : static_cast<float>(box.lo[2] + rise * (k + 1));
        // All steps of one flight share the same dress, so one texture statement dresses the whole
        // flight.
        step.dress = dress;
        model.blocks.push_back(step);
    }
    return true;
}

// Word layout: 1-3 position, 4 range, 5 intensity, 6-8 colour, and with 11 words 'lamp' and its
// number at 9-10. The caller has checked the size is 9 or 11. The light is pushed only when every
// part passes.
bool parse_light(const std::vector<std::string>& w, RoomModel& model)
{
    Light light;
    for (size_t k = 0; k < 3; ++k) {
        if (!parse_coord(w[1 + k], light.position[k])) {
            return false;
        }
    }
    if (!parse_coord(w[4], light.range) || !(light.range >= LIGHT_RANGE_MIN && light.range <= LIGHT_RANGE_MAX) ||
        !parse_coord(w[5], light.intensity) || !(light.intensity >= 0.0 && light.intensity <= 1.0)) {
        return false;
    }
    for (size_t k = 0; k < 3; ++k) {
        int32_t c = 0;
        if (!parse_int32(w[6 + k], c) || c < 0 || c > 255) {
            return false;
        }
        light.colour[k] = c;
    }
    if (w.size() == 11) {
        int32_t lamp = 0;
        if (w[9] != "lamp" || !parse_int32(w[10], lamp) || lamp < 1 || lamp > 255) {
            return false;
        }
        light.lamp = lamp;
    }
    model.lights.push_back(light);
    return true;
}

// The surface a word names; SURFACE_KINDS for none.
int surface_index(const std::string& word)
{
    // The order matches the Surface enum, so the index is usable as a SurfaceTextures index.
    static const char* const surfaces[SURFACE_KINDS] = {"floor", "ceiling", "walls"};
    int s = 0;
    while (s < SURFACE_KINDS && word != surfaces[s]) {
        ++s;
    }
    return s;
}

// Where a block's or stairs' box begins: after a name, when the word after
// the statement is not a number.
size_t first_coordinate(const std::vector<std::string>& w)
{
    // A block written as "block 100 100 0 ..." starts at 1 and "block pillar 100 ..." at 2. A word
    // that parses as a number, such as "1e3", is always taken as a coordinate.
    double ignored = 0.0;
    return parse_coord(w[1], ignored) ? 1 : 2;
}

// The name before a block's or stairs' box, if any, as the textures it may
// wear: `dress` indexes them, -1 where there is no name.
bool block_name(const std::vector<std::string>& w, size_t first, RoomModel& model, int& dress)
{
    // first == 1 means no name. Stairs derive `first` from the word count, not from
    // first_coordinate, so a numeric w[1] with ten words reaches here and is refused. A name
    // appends an empty texture set, and dress becomes its index.
    dress = -1;
    if (first == 1) {
        return true;
    }
    double ignored = 0.0;
    if (!valid_name(w[1]) || name_taken(model, w[1]) || parse_coord(w[1], ignored)) {
        return false;
    }
    dress = static_cast<int>(model.block_names.size());
    model.block_names.push_back(w[1]);
    model.block_textures.emplace_back();
    return true;
}

// texture <room, mover, block or stairs> all|floor|ceiling|walls <resource/name> [<scale>]
bool parse_texture(const std::vector<std::string>& w, int line, RoomModel& model, std::string& why)
{
    // The target is resolved first, so a texture may only name something defined on an earlier
    // line.
    SurfaceTextures* const target = surfaces_named(model, w[1]);
    if (target == nullptr) {
        why = "'texture' names a room or a named mover, block or stairs before it; there is none named " + w[1];
        return false;
    }
    const int s = surface_index(w[2]);
    if (s == SURFACE_KINDS && w[2] != "all") {
        why = "'texture' names all, floor, ceiling or walls, not " + w[2];
        return false;
    }
    // The line is kept so movers_fit can blame this statement. A later texture statement for the
    // same surface replaces this one.
    SurfaceTexture texture{w[3], 1.0, line};
    if (!valid_texture_name(w[3])) {
        why = "a texture is named resource/name, each 1 to 8 letters, digits, '_' or '-'";
        return false;
    }
    // The scale goes through parse_coord and is float-rounded like any coordinate.
    if (w.size() == 5 && (!parse_coord(w[4], texture.scale) || !(texture.scale >= TEXTURE_SCALE_MIN) ||
                          !(texture.scale <= TEXTURE_SCALE_MAX))) {
        why = "the scale is texels a unit, from 0.0625 to 16";
        return false;
    }
    for (int k = 0; k < SURFACE_KINDS; ++k) {
        // With "all", s is SURFACE_KINDS and every surface is set.
        if (k == s || s == SURFACE_KINDS) {
            (*target)[static_cast<size_t>(k)] = texture;
        }
    }
    return true;
}

// A mover's faces are drawn whole, not split on the tile grid, so each must
// fit within a lightmap at its scale.
bool movers_fit(const RoomModel& model, const std::vector<int>& mover_lines, std::string& error)
{
    // Floor (top) and ceiling (underside) span the larger of dx and dy; walls span the largest of
    // all three. Example: a 64x64x300 mover whose walls have scale 2 spans 600 > 480 and fails.
    for (size_t m = 0; m < model.movers.size(); ++m) {
        const Box& b = model.movers[m];
        const double dx = b.hi[0] - b.lo[0];
        const double dy = b.hi[1] - b.lo[1];
        const double dz = b.hi[2] - b.lo[2];
        const double spans[SURFACE_KINDS] = {std::max(dx, dy), std::max(dx, dy), std::max({dx, dy, dz})};
        for (size_t s = 0; s < SURFACE_KINDS; ++s) {
            const SurfaceTexture& t = model.mover_textures[m][s];
            if (spans[s] * t.scale > POLYGON_SPAN_MAX) {
                // A line of 0 means no texture statement set this surface (default scale 1), so
                // the mover's own line is reported.
                error = "line " + std::to_string(t.line > 0 ? t.line : mover_lines[m]) +
                        ": a mover's side spans at most " + std::to_string(static_cast<int>(POLYGON_SPAN_MAX)) +
                        " texels (its size times the texture's scale), for its lightmap to load";
                return false;
            }
        }
    }
    return true;
}

// The whole form of a known statement, for a line that has its first word
// but not the right number of words after it; nullptr for an unknown word.
const char* statement_form(const std::string& word)
{
    // Reached only when a known word has the wrong word count, or for "sky" with a word other than
    // box or dome. The error then shows the statement's full form.
    static const char* const forms[][2] = {
        {"id", "'id <n>'"},
        {"margin", "'margin <n>'"},
        {"room", "'room <name> <6 numbers>'"},
        {"door", "'door <room> <room> <6 numbers>'"},
        {"hull", "'hull <x> <y> <z>'"},
        {"block", "'block [<name>] <6 numbers> [<contents>]'"},
        {"mover", "'mover [<name>] <6 numbers>'"},
        {"stairs", "'stairs [<name>] <6 numbers> <steps> +x|-x|+y|-y'"},
        {"trigger", "'trigger <number> <6 numbers>'"},
        {"tile", "'tile <step>'"},
        {"light", "'light <x> <y> <z> <range> <intensity> <r> <g> <b>', then maybe 'lamp <number>'"},
        {"sky", "'sky box' or 'sky dome'"},
        {"open", "'open <room>'"},
        {"patch", "'patch <room> floor|ceiling|walls warp|scroll'"},
        {"texture", "'texture <room, mover, block or stairs> all|floor|ceiling|walls <resource/name> [<scale>]'"},
    };
    for (const auto& f : forms) {
        if (word == f[0]) {
            return f[1];
        }
    }
    return nullptr;
}

std::string at_line(int line, const std::string& why) { return "line " + std::to_string(line) + ": " + why; }

// Returns false so branches can write `return fail(...)`.
bool fail(std::string& error, int line, const std::string& why)
{
    error = at_line(line, why);
    return false;
}

// Closed on both ends, so a light exactly on a room's face counts as inside.
bool inside(const Box& box, const std::array<double, 3>& p)
{
    for (size_t k = 0; k < 3; ++k) {
        if (p[k] < box.lo[k] || p[k] > box.hi[k]) {
            return false;
        }
    }
    return true;
}

// A light or a trigger in the solid is most likely a mistyped coordinate.
// Rooms may come after them in the text, so this runs once all are read.
void warn_outside_rooms(RoomModel& model, const std::vector<int>& light_lines, const std::vector<int>& trigger_lines)
{
    // Lights and triggers are gathered as (line, message) pairs and sorted by line, so warnings
    // follow the text's order however the two kinds interleave.
    std::vector<std::pair<int, std::string>> found;
    for (size_t i = 0; i < model.lights.size(); ++i) {
        const auto in_room = [&](const Room& r) { return inside(r.box, model.lights[i].position); };
        if (std::none_of(model.rooms.begin(), model.rooms.end(), in_room)) {
            found.emplace_back(light_lines[i], "the light lies outside every room");
        }
    }
    for (size_t i = 0; i < model.triggers.size(); ++i) {
        // Triggers and rooms both have positive size, so boxes_overlap is strict: a trigger that
        // only touches a room's face gets a warning.
        const auto in_room = [&](const Room& r) { return boxes_overlap(r.box, model.triggers[i].box); };
        if (std::none_of(model.rooms.begin(), model.rooms.end(), in_room)) {
            found.emplace_back(trigger_lines[i], "trigger " + std::to_string(model.triggers[i].number) +
                                                     " lies outside every room");
        }
    }
    std::sort(found.begin(), found.end());
    for (const auto& [line, why] : found) {
        model.warnings.push_back(at_line(line, "warning: " + why));
    }
}

} // namespace

// Returns a copy; the three defaults apply only when no hull statement was given.
std::vector<std::array<double, 3>> hull_vectors(const RoomModel& model)
{
    if (!model.hulls.empty()) {
        return model.hulls;
    }
    return {{0.0, 0.0, 0.0}, {8.0, 8.0, 8.0}, {16.0, 16.0, 28.0}};
}

double wall_tile_step(const RoomModel& model)
{
    // Starting at 1 means scales below 1 never enlarge the step. Only room and block textures
    // count; movers are checked by movers_fit.
    double scale = 1.0;
    const auto finest = [&scale](const SurfaceTextures& textures) {
        for (const SurfaceTexture& t : textures) {
            scale = std::max(scale, t.scale);
        }
    };
    for (const RoomLook& look : model.looks) {
        finest(look.textures);
    }
    for (const SurfaceTextures& textures : model.block_textures) {
        finest(textures);
    }
    double step = model.tile;
    // Example: tile 128 with a finest scale of 8 gives 1024, then 512, then 256 at step 32. Scale
    // is at most 16 and the tile at least 16, so the loop ends.
    while (step * scale > POLYGON_SPAN_MAX) {
        step /= 2.0;
    }
    return step;
}

bool boxes_overlap(const Box& a, const Box& b)
{
    for (int k = 0; k < 3; ++k) {
        // On an axis where either box is flat the test is closed, so touching counts: a flat door
        // on another door's plane overlaps. On solid axes it is strict, so rooms at x 0..512 and
        // 512..768 do not overlap.
        const bool flat = a.lo[k] == a.hi[k] || b.lo[k] == b.hi[k];
        if (flat ? (a.hi[k] < b.lo[k] || b.hi[k] < a.lo[k]) : (a.hi[k] <= b.lo[k] || b.hi[k] <= a.lo[k])) {
            return false;
        }
    }
    return true;
}

bool parse_room_model(const std::string& text, RoomModel& model, std::string& error)
{
    // Reset first, so a failed parse leaves a partly filled model rather than the caller's old
    // one.
    model = RoomModel{};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // These hold the source line of each light, trigger and mover, index-parallel to the model's
    // vectors, for the checks run after the loop.
    std::vector<int> light_lines;
    std::vector<int> trigger_lines;
    std::vector<int> mover_lines;
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> w = split_words(line);
        if (w.empty()) {
            continue;
        }
        if (w[0] == "id" && w.size() == 2) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(w[1].c_str(), &end, 0);
            // strtoull accepts a leading '-' and wraps the value, so the sign is refused
            // explicitly.
            if (end == w[1].c_str() || *end != '\0' || v > 0xFFFFFFFFull || w[1][0] == '-') {
                return fail(error, number, "the map identifier must be a 32-bit number");
            }
            model.map_id = static_cast<uint32_t>(v);
        } else if (w[0] == "margin" && w.size() == 2) {
            if (!parse_coord(w[1], model.margin) || !(model.margin >= 1.0)) {
                return fail(error, number, "the margin must be a number of at least 1");
            }
        } else if (w[0] == "room" && w.size() == 8) {
            Room room;
            room.name = w[1];
            if (!valid_name(room.name) || name_taken(model, room.name)) {
                return fail(error, number, "room names must be new words of letters, digits, '_' and '-'");
            }
            if (!parse_box(w, 2, room.box)) {
                return fail(error, number, "coordinates must be finite numbers within 1e6");
            }
            for (int k = 0; k < 3; ++k) {
                if (!(room.box.lo[k] < room.box.hi[k])) {
                    return fail(error, number, "a room needs a positive size on every axis");
                }
            }
            // Each room is checked against all earlier ones, so any pair that overlaps is caught
            // when the second appears.
            for (const Room& other : model.rooms) {
                if (boxes_overlap(room.box, other.box)) {
                    return fail(error, number, "room " + room.name + " overlaps room " + other.name);
                }
            }
            model.rooms.push_back(room);
            // Keeps looks index-parallel to rooms, which 'open', 'patch' and surfaces_named rely
            // on.
            model.looks.emplace_back();
        } else if (w[0] == "door" && w.size() == 9) {
            Doorway door;
            door.a = find_room(model, w[1]);
            door.b = find_room(model, w[2]);
            if (door.a < 0 || door.b < 0) {
                return fail(error, number, "a door joins rooms named before it; there is no room " +
                                               w[door.a < 0 ? 1 : 2]);
            }
            if (door.a == door.b) {
                return fail(error, number, "a door joins two different rooms, not room " + w[1] + " with itself");
            }
            if (!parse_box(w, 3, door.box)) {
                return fail(error, number, "coordinates must be finite numbers within 1e6");
            }
            std::string why;
            if (!door_fits(model, door, why)) {
                return fail(error, number, why);
            }
            // Doors clash only when they lie on the same axis and the same plane; doors on
            // different walls may share coordinates.
            for (const Doorway& other : model.doors) {
                if (boxes_overlap(door.box, other.box) && other.axis == door.axis &&
                    other.box.lo[door.axis] == door.box.lo[door.axis]) {
                    return fail(error, number, "doors may not overlap");
                }
            }
            model.doors.push_back(door);
        } else if (w[0] == "hull" && w.size() == 4) {
            std::array<double, 3> h{};
            // Checked before parsing, so a ninth hull statement fails even when its numbers are
            // valid.
            if (model.hulls.size() >= 8) {
                return fail(error, number, "at most 8 hull vectors");
            }
            for (size_t k = 0; k < 3; ++k) {
                if (!parse_coord(w[k + 1], h[k]) || h[k] < 0.0 || h[k] > 4096.0) {
                    return fail(error, number, "a hull vector holds three numbers from 0 to 4096");
                }
            }
            model.hulls.push_back(h);
        } else if (w[0] == "block" && w.size() >= 7 && w.size() <= 9) {
            Block block;
            const size_t first = first_coordinate(w);
            if (!block_name(w, first, model, block.dress)) {
                return fail(error, number, "block and stairs names must be new words of letters, digits, '_' and '-', not numbers");
            }
            if (w.size() - first < 6 || w.size() - first > 7 || !parse_box(w, first, block.box) || !positive_size(block.box)) {
                return fail(error, number, "a block needs six finite coordinates and a positive size");
            }
            // Contents such as 0x100 are refused because their low byte is 0.
            if (w.size() - first == 7 && (!parse_int32(w[first + 6], block.contents) || (block.contents & 0xFF) == 0)) {
                return fail(error, number, "a block's contents must be a number whose low byte is not 0");
            }
            model.blocks.push_back(block);
        } else if (w[0] == "mover" && (w.size() == 7 || w.size() == 8)) {
            // A name is present only with eight words, and the box always takes the last six.
            const std::string name = w.size() == 8 ? w[1] : std::string();
            if (w.size() == 8 && (!valid_name(name) || name_taken(model, name))) {
                return fail(error, number, "mover names must be new words of letters, digits, '_' and '-'");
            }
            Box box;
            if (!parse_box(w, w.size() - 6, box) || !positive_size(box)) {
                return fail(error, number, "a mover needs six finite coordinates and a positive size");
            }
            model.movers.push_back(box);
            model.mover_names.push_back(name);
            model.mover_textures.emplace_back();
            mover_lines.push_back(number);
        } else if (w[0] == "stairs" && (w.size() == 9 || w.size() == 10)) {
            // Nine words give first = 1 (no name) and ten give first = 2; the step count and
            // direction follow the box.
            const size_t first = w.size() - 8;
            int dress = -1;
            if (!block_name(w, first, model, dress)) {
                return fail(error, number, "block and stairs names must be new words of letters, digits, '_' and '-', not numbers");
            }
            Box box;
            if (!parse_box(w, first, box) || !positive_size(box) || !add_stairs(model, box, w[first + 6], w[first + 7], dress)) {
                return fail(error, number, "stairs need a box of positive size, 1 to 256 steps and +x, -x, +y or -y");
            }
        } else if (w[0] == "trigger" && w.size() == 8) {
            TriggerZone zone;
            // Numbers outside 0 to 65535 are refused.
            if (!parse_int32(w[1], zone.number) || zone.number < 0 || zone.number >= 0x10000) {
                return fail(error, number, "a trigger number lies from 0 to 65535");
            }
            if (!parse_box(w, 2, zone.box) || !positive_size(zone.box)) {
                return fail(error, number, "a trigger needs six finite coordinates and a positive size");
            }
            model.triggers.push_back(zone);
            trigger_lines.push_back(number);
        } else if (w[0] == "tile" && w.size() == 2) {
            if (!parse_coord(w[1], model.tile) || !(model.tile >= 16.0 && model.tile <= 256.0)) {
                return fail(error, number, "the tile step lies from 16 to 256");
            }
        } else if (w[0] == "light" && (w.size() == 9 || w.size() == 11)) {
            if (!parse_light(w, model)) {
                return fail(error, number, "a light needs a position, a range from 0.01 to 100, an intensity from 0 "
                                           "to 1, a colour of three numbers 0-255 and maybe 'lamp' 1-255");
            }
            light_lines.push_back(number);
        } else if (w[0] == "sky" && w.size() == 2 && (w[1] == "box" || w[1] == "dome")) {
            // A later sky statement overrides an earlier one.
            model.sky_box = w[1] == "box";
        } else if (w[0] == "open" && w.size() == 2) {
            const int r = find_room(model, w[1]);
            if (r < 0) {
                return fail(error, number, "'open' names a room named before it");
            }
            // Sets the ceiling's patch to sky; a later 'patch' of the same ceiling overrides it,
            // and vice versa.
            model.looks[static_cast<size_t>(r)].patch[SURFACE_CEILING] = PATCH_SKY;
        } else if (w[0] == "patch" && w.size() == 4) {
            const int r = find_room(model, w[1]);
            const int s = surface_index(w[2]);
            if (r < 0 || s == SURFACE_KINDS || (w[3] != "warp" && w[3] != "scroll")) {
                return fail(error, number, "'patch' names a room, floor, ceiling or walls, and warp or scroll");
            }
            model.looks[static_cast<size_t>(r)].patch[static_cast<size_t>(s)] = w[3] == "warp" ? PATCH_WARP : PATCH_SCROLL;
        } else if (w[0] == "texture" && (w.size() == 4 || w.size() == 5)) {
            std::string why;
            if (!parse_texture(w, number, model, why)) {
                return fail(error, number, why);
            }
        } else if (const char* const form = statement_form(w[0])) {
            return fail(error, number, "'" + w[0] + "' takes " + form);
        } else {
            return fail(error, number, "expected 'id <n>', 'margin <n>', 'room <name> <6 numbers>', "
                                       "'door <room> <room> <6 numbers>', 'hull', 'block', 'stairs', 'trigger', 'tile', "
                                       "'light', 'sky', 'open', 'patch', 'texture' or 'mover'");
        }
    }
    // Checked only after every line, so rooms can come anywhere in the text.
    if (model.rooms.empty()) {
        error = "the description has no room";
        return false;
    }
    if (!movers_fit(model, mover_lines, error)) {
        return false;
    }
    warn_outside_rooms(model, light_lines, trigger_lines);
    return true;
}

} // namespace mapgen
