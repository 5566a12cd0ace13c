#pragma once
// The text of a brush map (".map", as the free level editors save it): a
// list of entities, each with "key" "value" pairs and convex brushes, each
// brush a list of faces given by three points, a texture and its alignment
// in the standard form (offsets, rotation, scales) or the Valve 220 form
// (two axes with their offsets, rotation, scales). This reader only splits
// the text into that shape; level_from_brush_map gives it its meaning.
//
// Tokens are separated by white space; "//" at the start of a token runs to
// the end of the line; a quoted string may hold anything but a quote or a
// line end (braces in it are text). A brace counts only as a token of its
// own, so a texture named "{fence" is a name. Lines may end in CR LF.
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace mapgen {

struct BrushMapFace {
    std::array<std::array<double, 3>, 3> points{};
    std::string texture;
    bool valve = false;             // the Valve 220 form: the axes below are written
    std::array<double, 4> u{};      // Valve: u axis and its offset
    std::array<double, 4> v{};      // Valve: v axis and its offset
    double x_offset = 0.0;          // standard form only
    double y_offset = 0.0;
    double rotation = 0.0;          // degrees
    double x_scale = 1.0;
    double y_scale = 1.0;
    int line = 0;
};

struct BrushMapBrush {
    std::vector<BrushMapFace> faces;
    int line = 0; // of its opening brace
};

struct BrushMapEntity {
    std::vector<std::pair<std::string, std::string>> keys; // in the file's order
    std::vector<int> key_lines;                             // the line of each pair
    std::vector<BrushMapBrush> brushes;
    int line = 0;
    // The value of the first pair with this key, or null.
    const std::string* find(const std::string& key) const;
    // The line of the first pair with this key, else the entity's.
    int line_of(const std::string& key) const;
    std::string classname() const;
};

struct BrushMap {
    std::vector<BrushMapEntity> entities;
};

// The numbers a face line may carry after its alignment (content, surface
// flags and value, as some editors append them); they are read and dropped.
constexpr int FACE_TRAILING_NUMBERS_MAX = 3;

// False with a message naming the line (and the entity and brush, counted
// from 0 as the editors count them) on unbalanced braces, a face of the
// wrong shape, a number that is no finite number, or an unclosed string.
bool read_brush_map(const std::string& text, BrushMap& map, std::string& error);

// A number as the files write them: integers, decimals, "-0", exponents;
// finite only.
bool parse_map_number(const std::string& word, double& value);

// "entity 3 (light)": the entity as messages name it, counted from 0.
std::string entity_name(const BrushMapEntity& entity, int number);

// The numbers of a key's value ("origin" "0 -16 24"), left as they are when
// the key is absent; false with a message naming the line and the entity
// when the value is not `count` numbers.
bool key_numbers(const BrushMapEntity& entity, int number, const std::string& key, double* values, int count,
                 std::string& error);

// Whether the text reads as a brush map rather than a room description: its
// first token (comments skipped) is an opening brace.
bool looks_like_brush_map(const std::string& text);

} // namespace mapgen
