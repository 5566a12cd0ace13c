/*
 * Turns entities and their brushes into the text of a map file: two header lines naming the game
 * and the texture form, then each entity's keys and brushes, and one line for each face holding
 * three points, a texture name and its alignment. Numbers go through map_number, so whole values
 * print bare. In the Valve form each face's axes come from valve_axes, which picks the nearest of
 * six axis planes and turns that plane's axes by the face's rotation. A face finds its alignment
 * by its own index in the brush and its texture name by its texture index.
 */
#include "tools/levelgen/map_text.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace levelgen {

namespace {

constexpr const char* EOL = "\r\n";

// The editors' six base planes: normal, then the s and t axes.
struct BasePlane {
    Point normal;
    Point s;
    Point t;
};
// Order matters: because the search below needs a strictly greater dot, a tie goes to the earlier
// entry, e.g. a normal (1, 0, 1) ties the floor and +x planes at about 0.707 and gets the floor's
// axes.
constexpr BasePlane BASE_PLANES[6] = {
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
};

std::string point_text(const Point& p)
{
    return "( " + map_number(p[0]) + " " + map_number(p[1]) + " " + map_number(p[2]) + " )";
}

} // namespace

std::string map_number(double v)
{
    // 64 prints "64" and 0.1 prints "0.1"; the 1e15 bound keeps huge values on the %.9g branch, so
    // the 32-byte buffer is enough for "%.0f".
    if (v == std::round(v) && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

void valve_axes(const Point& normal, double rotation, Point& u, Point& v)
{
    int best = 0;
    // Below any cosine, so the first plane is always taken on the first pass and best is always a
    // valid index.
    double best_dot = -2.0;
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int i = 0; i < 6; ++i) {
        const Point& n = BASE_PLANES[i].normal;
        const double dot = (n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2]) / length;
        // The 1e-9 margin keeps the earlier plane when rounding makes two planes differ only in
        // their last bits.
        if (dot > best_dot + 1e-9) {
            best_dot = dot;
            best = i;
        }
    }
    u = BASE_PLANES[best].s;
    v = BASE_PLANES[best].t;
    // The standard form's turn: in the two components the base axes use.
    const auto first_nonzero = [](const Point& a) { return a[0] != 0.0 ? 0 : (a[1] != 0.0 ? 1 : 2); };
    const int i = first_nonzero(u);
    const int j = first_nonzero(v);
    const double r = rotation * std::numbers::pi / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    // Both axes turn in the (i, j) plane; at 90 degrees on the floor, u becomes (6.12323399e-17,
    // 1, 0) and v becomes (1, 6.12323399e-17, 0)-like values, since cos of 90 degrees is not
    // exactly zero.
    for (Point* a : {&u, &v}) {
        const double ai = (*a)[i];
        const double aj = (*a)[j];
        (*a)[i] = c * ai - s * aj;
        (*a)[j] = s * ai + c * aj;
    }
}

std::string map_text(const std::vector<MapEntity>& entities, const std::vector<std::string>& textures, TextureForm form)
{
    std::string out = std::string("// Game: Ostrel") + EOL + "// Format: " +
                      (form == TextureForm::VALVE ? "Valve" : "Standard") + EOL;
    for (size_t e = 0; e < entities.size(); ++e) {
        // Entities and brushes are numbered from 0 in these comment lines, brushes counting afresh
        // in each entity.
        out += "// entity " + std::to_string(e) + EOL + "{" + EOL;
        for (const auto& [key, value] : entities[e].keys) {
            out += "\"" + key + "\" \"" + value + "\"" + EOL;
        }
        for (size_t b = 0; b < entities[e].brushes.size(); ++b) {
            const MapBrush& brush = entities[e].brushes[b];
            out += "// brush " + std::to_string(b) + EOL + "{" + EOL;
            for (size_t f = 0; f < brush.brush.faces.size(); ++f) {
                const BrushFace& face = brush.brush.faces[f];
                const Alignment& a = brush.alignments[f];
                out += point_text(face.points[0]) + " " + point_text(face.points[1]) + " " + point_text(face.points[2]) +
                       " " + textures[static_cast<size_t>(face.texture)] + " ";
                // The Valve form writes explicit axes with each offset inside its bracket; the
                // standard form writes only the offsets and leaves the axes to the editor.
                if (form == TextureForm::VALVE) {
                    Point u;
                    Point v;
                    valve_axes(face_normal(face), a.rotation, u, v);
                    out += "[ " + map_number(u[0]) + " " + map_number(u[1]) + " " + map_number(u[2]) + " " +
                           map_number(a.x_offset) + " ] [ " + map_number(v[0]) + " " + map_number(v[1]) + " " +
                           map_number(v[2]) + " " + map_number(a.y_offset) + " ] ";
                } else {
                    out += map_number(a.x_offset) + " " + map_number(a.y_offset) + " ";
                }
                // Both forms end with rotation and the two scales; in the Valve form the rotation
                // is written as well as already being turned into the axes.
                out += map_number(a.rotation) + " " + map_number(a.x_scale) + " " + map_number(a.y_scale) + EOL;
            }
            out += std::string("}") + EOL;
        }
        out += std::string("}") + EOL;
    }
    return out;
}

} // namespace levelgen
