#pragma once
// Brush maps written in the tests, as the level editors write them: box
// brushes with the planes' points on integers, in either texture form.
#include <array>
#include <string>

namespace maptext {

using Point = std::array<int, 3>;

inline std::string point(const int x, const int y, const int z)
{
    return "( " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " )";
}

// One face line: three points, the texture and its alignment in the
// standard form, or in the Valve form with the base plane's axes.
inline std::string face(const std::string& points, const std::string& texture, const bool valve, const char* axes)
{
    return points + " " + texture + (valve ? std::string(" ") + axes + " 0 1 1" : std::string(" 0 0 0 1 1")) + "\n";
}

// A box brush from lo to hi, its faces in the order -x +x -y +y -z +z.
inline std::string box(const Point& lo, const Point& hi, const std::string& texture, const bool valve = false)
{
    const int x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    return "{\n" +
           face(point(x0, y0, z0) + " " + point(x0, y0 + 1, z0) + " " + point(x0, y0, z0 + 1), texture, valve,
                "[ 0 1 0 0 ] [ 0 0 -1 0 ]") +
           face(point(x1, y0, z0) + " " + point(x1, y0, z0 + 1) + " " + point(x1, y0 + 1, z0), texture, valve,
                "[ 0 1 0 0 ] [ 0 0 -1 0 ]") +
           face(point(x0, y0, z0) + " " + point(x0, y0, z0 + 1) + " " + point(x0 + 1, y0, z0), texture, valve,
                "[ 1 0 0 0 ] [ 0 0 -1 0 ]") +
           face(point(x0, y1, z0) + " " + point(x0 + 1, y1, z0) + " " + point(x0, y1, z0 + 1), texture, valve,
                "[ 1 0 0 0 ] [ 0 0 -1 0 ]") +
           face(point(x0, y0, z0) + " " + point(x0 + 1, y0, z0) + " " + point(x0, y0 + 1, z0), texture, valve,
                "[ 1 0 0 0 ] [ 0 -1 0 0 ]") +
           face(point(x0, y0, z1) + " " + point(x0, y0 + 1, z1) + " " + point(x0 + 1, y0, z1), texture, valve,
                "[ 1 0 0 0 ] [ 0 -1 0 0 ]") +
           "}\n";
}

// A hollow room: six walls 16 thick around the open box lo..hi.
inline std::string hollow_room(const Point& lo, const Point& hi, const std::string& texture, const bool valve = false)
{
    const int t = 16;
    const Point olo{lo[0] - t, lo[1] - t, lo[2] - t};
    const Point ohi{hi[0] + t, hi[1] + t, hi[2] + t};
    return box(olo, {lo[0], ohi[1], ohi[2]}, texture, valve) + box({hi[0], olo[1], olo[2]}, ohi, texture, valve) +
           box({lo[0], olo[1], olo[2]}, {hi[0], lo[1], ohi[2]}, texture, valve) +
           box({lo[0], hi[1], olo[2]}, {hi[0], ohi[1], ohi[2]}, texture, valve) +
           box({lo[0], lo[1], olo[2]}, {hi[0], hi[1], lo[2]}, texture, valve) +
           box({lo[0], lo[1], hi[2]}, {hi[0], hi[1], ohi[2]}, texture, valve);
}

inline std::string entity(const std::string& keys, const std::string& brushes = "")
{
    return "{\n" + keys + brushes + "}\n";
}

inline std::string world(const std::string& brushes, const std::string& extra_keys = "", const bool valve = false)
{
    return entity(std::string("\"classname\" \"worldspawn\"\n") + (valve ? "\"mapversion\" \"220\"\n" : "") + extra_keys,
                  brushes);
}

inline std::string start(const int x, const int y, const int z, const int angle = 0)
{
    return entity("\"classname\" \"info_player_start\"\n\"origin\" \"" + std::to_string(x) + " " + std::to_string(y) +
                  " " + std::to_string(z) + "\"\n\"angle\" \"" + std::to_string(angle) + "\"\n");
}

// A face line of no brush in particular.
inline const std::string PLAIN_FACE = "( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 1 1\n";

// The same text with every line ending in CR LF.
inline std::string crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

} // namespace maptext
