// Any small brush map through the whole compile: a refusal with a reason, or
// the map's files, never a fault nor a hang. Maps are kept to a few brushes
// so that each run stays within the fuzzer's time and memory.
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/read/level_from_brush_map.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr size_t INPUT_MOST = 8192;
constexpr size_t BRUSHES_MOST = 24;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INPUT_MOST) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    mapgen::BrushMap map;
    mapgen::LevelModel level;
    std::string error;
    if (!mapgen::read_brush_map(text, map, error) || !mapgen::level_from_brush_map(map, level, error) ||
        level.brushes.size() > BRUSHES_MOST) {
        return 0;
    }
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    if (!mapgen::compile_level(level, files, report, error)) {
        if (error.empty()) {
            __builtin_trap(); // a refusal says why
        }
        return 0;
    }
    if (files.find("rplanes.txt") == nullptr || files.find("volume.txt") == nullptr) {
        __builtin_trap();
    }
    return 0;
}
