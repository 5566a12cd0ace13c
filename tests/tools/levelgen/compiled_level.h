#pragma once
// A generated level compiled by mapgen's brush map road, as `mapgen
// LEVEL.map BASE/maps/NAME` would: its pictures written to a scratch folder
// and imported into the map's textures. Shared by the tests that load the
// level in the physics and in both renderers.
#include "support/scratch_dir.h"
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/brush_map_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct CompiledLevel {
    levelgen::GeneratedLevel level;
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    std::vector<std::string> notes;
    std::string error;
    bool built = false;
};

// `resource` is the map's own resource its pictures are imported under.
inline CompiledLevel compile_generated(const levelgen::LevelOptions& options, const std::string& resource = "level")
{
    CompiledLevel c;
    c.level = levelgen::generate_level(options);
    scratch::ScratchDir pictures("levelgen_pictures_");
    std::string error;
    EXPECT_TRUE(levelgen::write_pictures(c.level.pictures, pictures.path(), error)) << error;
    mapgen::TextureSearch search;
    search.base = pictures.path("base");
    search.pictures = pictures.path();
    search.resource = resource;
    c.built = mapgen::build_brush_map(
        c.level.text, search, c.files, c.report, [&c](const std::string& note) { c.notes.push_back(note); }, c.error);
    return c;
}
