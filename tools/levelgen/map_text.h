#pragma once
// The text of a brush map as a level editor saves it: CR LF line ends, the
// editor's comments before each entity and brush, "key" "value" pairs, and
// one line a face in the standard form or the Valve 220 form.
#include "tools/levelgen/brush_shapes.h"

#include <string>
#include <utility>
#include <vector>

namespace levelgen {

// A face's texture alignment as the editor shows it: offsets, rotation in
// degrees and scales (texels a unit are 1 / scale).
struct Alignment {
    double x_offset = 0.0;
    double y_offset = 0.0;
    double rotation = 0.0;
    double x_scale = 1.0;
    double y_scale = 1.0;
};

struct MapBrush {
    Brush brush;
    std::vector<Alignment> alignments; // one a face
};

struct MapEntity {
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<MapBrush> brushes;
};

enum class TextureForm { STANDARD, VALVE };

// The whole file; `textures` are the names faces index.
std::string map_text(const std::vector<MapEntity>& entities, const std::vector<std::string>& textures, TextureForm form);

// A number as the editors write it: whole numbers bare, others with up to
// nine significant digits ("0.125", "-2.5", "6.12323399e-17").
std::string map_number(double v);

// The Valve axes the editor gives a face of this normal with this
// alignment: the standard form's axes of its nearest axis plane, turned by
// the rotation about that plane's normal. Same texels as the standard form.
void valve_axes(const Point& normal, double rotation, Point& u, Point& v);

} // namespace levelgen
