#pragma once
// An OBJ file's text before the reader takes it: a file that is no text (an
// image, a binary model) is named as what it looks like; UTF-16 becomes
// UTF-8; coordinates that are no numbers are refused with their line; the
// vertex colours of `v x y z r g b` lines are kept; and polygons of more
// corners than the reader counts (255) are read here, their line handing the
// reader a triangle in their place.
#include "tools/modelimport/obj_mesh.h"
#include "tools/support/input_file.h"

#include <array>
#include <string>
#include <vector>

namespace modelimport {

// The largest files read: an OBJ of a million corners takes about 40 MB.
constexpr uint64_t OBJ_MAX_BYTES = 64 * tools::MB;
constexpr uint64_t MTL_MAX_BYTES = 16 * tools::MB;
extern const tools::InputKind OBJ_FILE;
extern const tools::InputKind MTL_FILE;

// The reader keeps a polygon's corner count in 8 bits.
constexpr size_t READER_MAX_CORNERS = 255;

struct LongPolygon {
    size_t face = 0; // the polygon's place among the file's polygons
    int line = 0;
    std::vector<ObjCorner> corners;
};

struct ObjText {
    std::string text;     // UTF-8, as the reader takes it
    std::string encoding; // "UTF-16" when it was read from that, else empty
    std::vector<std::array<float, 3>> colours; // a point's colour (0..1), one a point
    std::vector<bool> coloured;                // whether its line gave one
    // The line of each point, texture coordinate and normal.
    std::array<std::vector<int>, 3> lines;
    std::vector<LongPolygon> long_polygons;
    size_t polygons = 0;     // lines of 3 corners or more
    size_t line_elements = 0;  // `l` lines, which a model leaves out
    size_t point_elements = 0; // `p` lines
    // What the file holds that is left out, with its file and line.
    std::vector<std::string> notes;
};

// The reader reads a material's name as one word: the spaces of one that has
// them ("newmtl Material Two") stand as this byte while it reads.
constexpr char NAME_SPACE = '\x1F';

// The line with the name after `key` (usemtl, newmtl) made one word.
std::string whole_name_line(const std::string& line, const char* key);

// The name as the file gave it, its spaces back.
std::string name_as_given(std::string name);

// The other model form a text file is, by how it begins ("a PLY model"),
// or empty.
std::string text_model_form(const std::string& text);

// False with `error` (naming the file and the line) for a file that is no
// OBJ text (another model form named), a coordinate that is no number or is
// too large for a model, or an index that names a point, texture coordinate
// or normal the file lacks.
bool read_obj_text(const std::string& path, ObjText& text, std::string& error);

// What the bytes look like when they are no text: "a PNG image", ...; empty
// for text.
std::string binary_form(const std::string& bytes);

// The text with each control character in its caret form ("^J") and each
// byte that is not UTF-8 as "\xNN", for messages that quote a file.
std::string shown(const std::string& text);

} // namespace modelimport
