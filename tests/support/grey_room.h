#pragma once
// A closed room as a level editor saves it, every face of one grey picture,
// lit by nothing but the world's minimum light, compiled by mapgen: what
// the programs draw of a maker's light value on a texture.
#include "tests/tools/mapgen/brush_map_text.h"
#include "tools/mapgen/brush_map_build.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace grey_room {

// The open space: x and y from 0 to SIDE, z from 0 to HEIGHT.
constexpr int SIDE = 512;
constexpr int HEIGHT = 256;
constexpr int PICTURE_SIDE = 64;

// "grey.bmp" in the folder `pictures`: 24-bit, every texel `grey`.
inline bool write_picture(const std::string& pictures, const uint8_t grey)
{
    const uint32_t row = PICTURE_SIDE * 3; // a multiple of 4: no padding
    const uint32_t data = row * PICTURE_SIDE;
    std::vector<uint8_t> b;
    const auto u16 = [&b](uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
    const auto u32 = [&u16](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    b.insert(b.end(), {'B', 'M'});
    u32(54 + data);
    u32(0);
    u32(54);
    u32(40);
    u32(PICTURE_SIDE);
    u32(PICTURE_SIDE);
    u16(1);
    u16(24);
    u32(0);
    u32(data);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    b.insert(b.end(), data, grey);
    std::ofstream out(pictures + "/grey.bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

// The room's files, its picture found in `pictures`; false with a message.
inline bool compile(const std::string& pictures, const std::string& base, const int minlight, mapgen::MapFiles& out,
                    std::string& error)
{
    const std::string map =
        maptext::world(maptext::hollow_room({0, 0, 0}, {SIDE, SIDE, HEIGHT}, "grey", true),
                       "\"_minlight\" \"" + std::to_string(minlight) + "\"\n", true) +
        maptext::start(SIDE / 2, SIDE / 2, 24);
    mapgen::CompileReport report;
    return mapgen::build_brush_map(map, {base, pictures, "level"}, out, report, [](const std::string&) {}, error);
}

// A grey picture in the room at a maker's light value, and the grey the
// wall must be drawn, from least to most.
struct LightCase {
    const char* name;
    uint8_t painted; // the picture's grey
    int minlight;
    double least;
    double most;
};

inline void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

// The case's room, its picture written into the folder `pictures`, compiled
// into files; false with a message.
inline bool make(const std::string& pictures, const std::string& base, const LightCase& c, mapgen::MapFiles& out,
                 std::string& error)
{
    std::error_code made;
    std::filesystem::create_directories(pictures, made);
    if (made || !write_picture(pictures, c.painted)) {
        error = "can't write the grey picture in " + pictures;
        return false;
    }
    return compile(pictures, base, c.minlight, out, error);
}

} // namespace grey_room
