/*
 * Keeps one FuzzMap for the whole process, built the first time run_map is called. Its constructor
 * generates the map, writes every generated file into the scratch maps/m directory and mounts that
 * root as the global fsys. Each run overwrites one named file with the input, loads and walks the
 * map, then writes the generated bytes back so the next input starts from the generated map again.
 * map_ outlives every run: only the first successful load goes through load_bsp_directory, and
 * later loads reread the files into it.
 */
#pragma once
// One map directory for the map fuzzers: a generated two-room map whose
// files the input replaces one at a time; a loaded map is then walked,
// linked into and unlinked from.
#include "core/print.h"
#include "fsys/fsys.h"
#include "tests/support/scratch_dir.h"
#include "tools/fsys/write_bytes.h"
#include "tools/mapgen/mapgen.h"
#include "world/entity_link.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

// Drops every message it is given; the constructor installs it as the stream handler.
inline void quiet_map(int, const char*, uintptr_t) {}

class MapEntity : public Placement {
public:
    // The same 6 is the type passed to for_each_visible_entity in load_and_walk.
    int entity_type() const override { return 6; }
    void visit(uint32_t) override { ++visits; }
    int visits = 0;
};

class FuzzMap {
public:
    FuzzMap()
    {
        set_stream_handler(quiet_map, 0);
        std::filesystem::create_directories(root_ / "maps" / "m");
        std::string error;
        if (!mapgen::generate_map("id 0x2b\n"
                                  "room a 0 0 0 256 256 128\n"
                                  "room b 256 0 0 512 256 128\n"
                                  "room c 0 256 0 256 512 128\n"
                                  "door a b 256 96 0 256 160 96\n"
                                  "door a c 96 256 0 160 256 96\n",
                                  files_, error)) {
            // If the generator refuses the map, there is nothing to fuzz, so the process stops
            // here.
            std::abort();
        }
        for (const mapgen::MapFile& f : files_.files) {
            write(f.name.c_str(), f.bytes);
        }
        // Mounted only after every generated file is on disk. It then becomes the global fsys.
        fs_.mount(root_.string().c_str(), 1, 10);
        fsys = &fs_;
    }
    ~FuzzMap()
    {
        // fsys points at the member fs_, which is destroyed along with this object, so it is only
        // cleared and never deleted.
        map_.free_world();
        fsys = nullptr;
    }

    // The generated map with `name` replaced by the input.
    void run(const char* name, const uint8_t* data, size_t size)
    {
        write(name, std::vector<uint8_t>(data, data + size));
        load_and_walk(data, size);
        // name must be one of the generated files, because the result of find is used without a
        // check.
        write(name, files_.find(name)->bytes);
    }

private:
    void write(const char* name, const std::vector<uint8_t>& bytes) const
    {
        tools::write_bytes((root_ / "maps" / "m" / name).string().c_str(), bytes);
    }

    // One map for every run, so that its link pool is made once.
    void load_and_walk(const uint8_t* data, size_t size)
    {
        uint32_t identifier = 0;
        // While links is still null, no load has succeeded yet. A zero result from either call
        // means the input was refused, and nothing is walked.
        if (map_.links == nullptr ? map_.load_bsp_directory("maps/m", &identifier, 1) == 0
                                  : map_.read_bsp_files("maps/m", &identifier) == 0) {
            return;
        }
        SharedMap& map = map_;
        MapEntity entities[4];
        for (size_t i = 0; i < 4; ++i) {
            // The positions come from the first four input bytes. For example, i = 1 with data[1]
            // = 10 gives at = 107 and a position of (107, 53.5, 64). A byte missing from a short
            // input counts as 0.
            const float at = i * 97.0f + (size > i ? data[i] : 0);
            entities[i].position = Vector{at, at * 0.5f, 64};
            entities[i].radius = i * 40.0f;
            link_entity(map, entities[i]);
        }
        for (int c = 0; c < map.cell_count; ++c) {
            unpack_pvs(map, map.cells + c);
            for_each_visible_entity(map, map.cells + c, 6, 0);
        }
        unpack_pvs(map, nullptr);
        for_each_visible_entity(map, nullptr, 6, 0);
        for (MapEntity& e : entities) {
            // Each entity is moved, relinked and then unlinked, so none stays in the map's links
            // after the local array goes out of scope.
            e.position.x += 300;
            link_entity(map, e);
            unlink_entity(map, e);
        }
    }

    scratch::ScratchDir folder_{"ostrel_fuzz_map_"};
    // Refers into folder_, so it must stay declared after folder_ to be initialised after it.
    const std::filesystem::path& root_ = folder_.root();
    FSys fs_;
    SharedMap map_;
    mapgen::MapFiles files_;
};

inline void run_map(const char* name, const uint8_t* data, size_t size)
{
    static FuzzMap map;
    map.run(name, data, size);
}

} // namespace fuzz
