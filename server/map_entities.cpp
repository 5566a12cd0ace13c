// Reading "entities.txt": every count is held to what the file's size can
// hold before anything is made, and each key line must be two quoted texts.
#include "server/map_entities.h"

#include "core/print.h"
#include "fsys/fsys.h"
#include "world/map_text_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// The header that header_after_comments must find, together with the map's identifier, before the
// count is read; any other header fails with the format message passed beside it.
constexpr const char* ENTITIES_MAGIC = "textualEntities,version001";
constexpr const char* ENTITIES_NAME = "entities.txt";

// Only spaces and tabs may stand between the quoted texts; line ends are allowed only after the
// second text.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `"key" "value"` and the line's end; false when the line holds anything else.
bool key_line(const char* p, std::string& key, std::string& value)
{
    // The key and the value are read by the same steps, key first, each overwriting its string.
    std::string* const out[2] = {&key, &value};
    for (std::string* text : out) {
        while (is_blank(*p)) {
            ++p;
        }
        if (*p != '"') {
            return false;
        }
        // The first quote after the opening one closes the text, so a key or value can never hold
        // a quote character itself.
        const char* const close = std::strchr(p + 1, '"');
        if (close == nullptr) {
            return false;
        }
        text->assign(p + 1, close);
        p = close + 1;
    }
    // Trailing blanks and line ends are allowed; for example `"a" "b" x` fails because `x`
    // remains.
    while (is_blank(*p) || *p == '\r' || *p == '\n') {
        ++p;
    }
    return *p == '\0';
}

// False when a line cannot be read; for a line that reads but breaks a rule, the result of
// bad_line is returned.
bool read_entities(MapTextReader& r, FileStream* f, uint32_t map_id, std::vector<MapEntity>& out)
{
    int32_t count = 0;
    if (!r.header_after_comments(ENTITIES_MAGIC, &map_id, "KLoad: Unknown entities.txt file format") ||
        !r.next_line() || !r.read_int(count)) {
        return false;
    }
    // Checked before reserve, so a damaged count cannot ask for memory the file could never fill.
    if (!count_fits(count, f)) {
        return r.bad_line();
    }
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        MapEntity e;
        char classname[TEXT_LINE_SIZE];
        float values[4] = {};
        int32_t keys = 0;
        if (!r.next_line() || !r.read_int(e.number) || !r.read_word(classname, sizeof classname) ||
            !r.read_floats(values, 4) || !r.read_int(keys)) {
            return false;
        }
        // Numbers must rise strictly, since find and entity search by binary search; a repeated
        // number such as 3 after 3 is refused.
        if (!count_fits(keys, f) || (!out.empty() && e.number <= out.back().number)) {
            return r.bad_line();
        }
        e.classname = classname;
        // The four floats are X, Y, Z and then the heading.
        e.position = {values[0], values[1], values[2]};
        e.heading = values[3];
        for (int32_t k = 0; k < keys; ++k) {
            std::string key;
            std::string value;
            if (!r.next_line()) {
                return false;
            }
            if (!key_line(r.rest(), key, value)) {
                return r.bad_line();
            }
            e.keys.emplace_back(std::move(key), std::move(value));
        }
        out.push_back(std::move(e));
    }
    return true;
}

} // namespace

int MapEntities::load(const char* directory, uint32_t map_id)
{
    // Emptied first, so entities of an earlier map never stay behind a failed or missing file.
    free();
    const std::string path = std::string(directory) + "/" + ENTITIES_NAME;
    // Maps made from room descriptions have no entities.
    FileStream* const f = fsys != nullptr ? fsys->open(path.c_str(), FSYS_TEXT) : nullptr;
    // No file means no entities, which still counts as success.
    if (f == nullptr) {
        return 1;
    }
    MapTextReader reader(f, ENTITIES_NAME);
    const bool ok = read_entities(reader, f, map_id, entities_);
    f->close();
    if (!ok) {
        // A damaged file leaves no partial list behind.
        free();
        return 0;
    }
    return 1;
}

// Linear search: when a key appears twice, the first one in the file wins. The pointer stays valid
// only until the entities are freed or loaded again.
const std::string* MapEntities::key(const MapEntity& e, const char* key)
{
    for (const auto& kv : e.keys) {
        if (kv.first == key) {
            return &kv.second;
        }
    }
    return nullptr;
}

int32_t MapEntities::find(int32_t after, const char* classname, const char* key, const char* value) const
{
    // Binary search for the first entity numbered above `after`; with numbers 2, 5 and 9 and
    // `after` 5, the walk starts at 9.
    const auto first = std::upper_bound(entities_.begin(), entities_.end(), after,
                                        [](int32_t n, const MapEntity& e) { return n < e.number; });
    for (auto e = first; e != entities_.end(); ++e) {
        // An empty classname matches any class.
        if (classname[0] != '\0' && e->classname != classname) {
            continue;
        }
        if (key[0] != '\0') {
            const std::string* v = MapEntities::key(*e, key);
            // A missing key or a different value passes over the entity.
            if (v == nullptr || *v != value) {
                continue;
            }
        }
        return e->number;
    }
    return -1;
}

const MapEntity* MapEntities::entity(int32_t number) const
{
    // Binary search for the first number not below the one wanted; the equality test rejects a
    // near miss.
    const auto e = std::lower_bound(entities_.begin(), entities_.end(), number,
                                    [](const MapEntity& x, int32_t n) { return x.number < n; });
    return e != entities_.end() && e->number == number ? &*e : nullptr;
}
