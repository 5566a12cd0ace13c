#pragma once
// The entities a level editor placed in the map ("entities.txt" of the map
// directory), for the map's scripts: each with its number in the editor's
// count, its class, its position, its heading in degrees and its keys. A map
// without the file has no entities.
//
// entities.txt: the header "textualEntities,version001" (with the map's
// identifier), the count of entities, then for each a line "NUMBER CLASS X Y
// Z HEADING KEYS" followed by KEYS lines "key" "value".
#include "core/vector.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MapEntity {
    int32_t number = 0;
    std::string classname;
    Vector position{};
    float heading = 0.0f;
    std::vector<std::pair<std::string, std::string>> keys;
};

class MapEntities {
public:
    // 1 with the map's entities (none without the file); 0 after a message
    // naming the line of a damaged file, with none kept.
    int load(const char* directory, uint32_t map_id);
    void free() { entities_.clear(); }

    // The number of the first entity, in the file's order, after the one
    // numbered `after` (-1: from the first) whose class is `classname` (any
    // when empty) and, when `key` is not empty, whose key holds `value`; -1
    // when there is none.
    int32_t find(int32_t after, const char* classname, const char* key, const char* value) const;
    // The entity numbered so, or null.
    const MapEntity* entity(int32_t number) const;
    // Its value of the key, or null.
    static const std::string* key(const MapEntity& e, const char* key);

    size_t size() const { return entities_.size(); }

private:
    std::vector<MapEntity> entities_; // numbers rising
};
