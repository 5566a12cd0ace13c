#pragma once
// A room of red walls holding a pool of blue water, as a mapper draws it,
// compiled by mapgen's brush map road: for the tests that look at the water
// from above and from inside it in both renderers. The room's inside runs
// from -128 to 128 on x and y and from 0 to 256 up; the water fills it to
// POOL_TOP; a light hangs at 200.
#include "support/scratch_dir.h"
#include "tools/levelgen/pictures.h"
#include "tools/mapgen/brush_map_build.h"
#include "tools/mapgen/brush_map_text.h"

#include <gtest/gtest.h>

#include <string>

constexpr float POOL_TOP = 64.0f;

struct CompiledPool {
    mapgen::MapFiles files;
    std::string error;
    bool built = false;
};

// `wateralpha` the world's "_wateralpha" ("" for none).
inline CompiledPool compile_pool(const std::string& wateralpha)
{
    const auto plain = [](const char* name, uint8_t r, uint8_t g, uint8_t b) {
        levelgen::Picture p{name, 16, 16, {}};
        for (int i = 0; i < 16 * 16; ++i) {
            p.rgba.insert(p.rgba.end(), {r, g, b, 255});
        }
        return p;
    };
    scratch::ScratchDir pictures("pool_pictures_");
    CompiledPool c;
    EXPECT_TRUE(levelgen::write_pictures({plain("red", 220, 0, 0), plain("*blue", 0, 0, 220)}, pictures.path(), c.error))
        << c.error;
    const std::string keys = wateralpha.empty() ? "" : "\"_wateralpha\" \"" + wateralpha + "\"\n";
    const std::string text =
        maptext::world(maptext::hollow_room({-128, -128, 0}, {128, 128, 256}, "red", true) +
                           maptext::box({-128, -128, 0}, {128, 128, static_cast<int>(POOL_TOP)}, "*blue", true),
                       keys, true) +
        maptext::entity("\"classname\" \"light\"\n\"origin\" \"0 0 200\"\n\"light\" \"600\"\n") + maptext::start(0, 0, 120);
    mapgen::TextureSearch search;
    search.base = pictures.path("base");
    search.pictures = pictures.path();
    search.resource = "pool";
    mapgen::CompileReport report;
    c.built = mapgen::build_brush_map(text, search, c.files, report, [](const std::string&) {}, c.error);
    return c;
}
