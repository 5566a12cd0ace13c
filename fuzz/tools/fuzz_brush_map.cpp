// Any bytes as a brush map: a refusal with a reason of printable ASCII that
// names a line, or a level whose brushes have their faces, planes of unit
// normals and textures within the list, never a fault.
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/read/level_from_brush_map.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check_reason(const std::string& error)
{
    if (error.rfind("line ", 0) != 0) {
        __builtin_trap();
    }
    for (const char c : error) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            __builtin_trap(); // a byte of the file in the reason
        }
    }
}

void check_level(const mapgen::LevelModel& level)
{
    for (const mapgen::LevelBrush& b : level.brushes) {
        if (b.faces.size() < static_cast<size_t>(mapgen::BRUSH_FACES_LEAST)) {
            __builtin_trap();
        }
        for (const mapgen::LevelFace& f : b.faces) {
            const mapgen::Vec3& n = f.plane.normal;
            if (std::fabs(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] - 1.0) > 1e-9 || !std::isfinite(f.plane.dist) ||
                f.texture >= static_cast<int>(level.textures.size()) ||
                (f.texture < 0 && f.look != mapgen::FaceLook::HIDDEN && f.look != mapgen::FaceLook::SKY)) {
                __builtin_trap();
            }
        }
    }
    if (level.inside.empty()) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    mapgen::BrushMap map;
    std::string error;
    if (!mapgen::read_brush_map(text, map, error)) {
        check_reason(error);
        return 0;
    }
    mapgen::LevelModel level;
    if (!mapgen::level_from_brush_map(map, level, error)) {
        check_reason(error);
        return 0;
    }
    check_level(level);
    return 0;
}
