/*
 * Turns the generator's room map or level tree, its hull volume trees and its visible sets into
 * the text files rplanes, rtrees and volume, and the binary PVS and lightmap chunk files. A room
 * map is first rewritten as a LevelBsp by as_level_bsp, so both map kinds go through the same two
 * text writers. Each text file opens with header() and is built by appending; the long per-cell,
 * per-node and per-leaf sections are produced through text_in_chunks or append_in_chunks. PVS rows
 * are packed one by one, then shared between cells whose packed bytes match.
 */
#include "tools/mapgen/write/map_writers.h"

#include "tools/fsys/chunk_writer.h"
#include "tools/mapgen/common/file_text.h"
#include "tools/mapgen/common/text_chunks.h"
#include "tools/mapgen/common/worker_pool.h"
#include "tools/mapgen/write/zero_bytes.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace mapgen {

namespace {

// A control byte keeps n - 1 in its low seven bits, so one run or literal block covers at most 128
// bytes (0x80 | 127 is 0xFF).
constexpr size_t RUN_MAX = 128;

// Low corner then high corner, six numbers on one line.
std::string box_line(const Box& b)
{
    return number(b.lo[0]) + " " + number(b.lo[1]) + " " + number(b.lo[2]) + " " + number(b.hi[0]) + " " +
           number(b.hi[1]) + " " + number(b.hi[2]) + "\n";
}

} // namespace

// Every PlaneTable entry is axis-aligned: the normal gets 1 on the entry's axis and the distance
// is its coordinate, so axis 2 at 64 gives normal (0,0,1), distance 64; a cell counts as solid
// when its room is negative.
LevelBsp as_level_bsp(const BspMap& map)
{
    LevelBsp bsp;
    bsp.world = map.world;
    for (const PlaneTable::Entry& e : map.planes.entries()) {
        Plane p;
        p.normal[static_cast<size_t>(e.axis)] = 1.0;
        p.dist = e.coord;
        bsp.planes.append(p);
    }
    for (const BspNode& n : map.nodes) {
        bsp.nodes.push_back(LevelNode{n.plane, n.front, n.back, n.box, n.front_box, n.back_box});
    }
    for (const BspCell& c : map.cells) {
        bsp.cells.push_back(LevelCell{c.box, c.room < 0, c.first_polygon, c.polygon_count});
    }
    bsp.movers = map.movers;
    return bsp;
}

std::string write_rplanes(const BspMap& map, uint32_t map_id) { return write_rplanes(as_level_bsp(map), map_id); }

std::string write_rtrees(const BspMap& map, uint32_t map_id) { return write_rtrees(as_level_bsp(map), map_id); }

std::string write_rplanes(const LevelBsp& bsp, uint32_t map_id)
{
    std::string out = header("textualRPlanes,version005", map_id);
    out += "# models, planes, then a line per model (its first plane and plane count)\n";
    // Models are the world plus one per mover; the world's line then claims the whole plane table,
    // from 0 for all planes.
    out += std::to_string(1 + bsp.movers.size()) + "\n" + std::to_string(bsp.planes.size()) + "\n";
    out += "0 " + std::to_string(bsp.planes.size()) + "\n";
    for (size_t m = 0; m < bsp.movers.size(); ++m) {
        out += "0 0\n"; // a mover's faces lie on planes of the table
    }
    for (const Plane& p : bsp.planes.planes()) {
        // The distance is written negated, so normal (0,0,1) with distance 64 becomes "0 0 1 -64".
        out += number(p.normal[0]) + " " + number(p.normal[1]) + " " + number(p.normal[2]) + " " + number(-p.dist) + "\n";
    }
    return out;
}

std::string write_rtrees(const LevelBsp& bsp, uint32_t map_id)
{
    std::string out = header("textualRTrees,version005", map_id);
    out += "# models, nodes, cells\n";
    out += std::to_string(1 + bsp.movers.size()) + "\n" + std::to_string(bsp.nodes.size()) + "\n" +
           std::to_string(bsp.cells.size()) + "\n";
    out += "# per model: its root node and first cell, then its box around its origin\n";
    // The world model's tree starts at node 0 and cell 0.
    out += "0 0\n" + box_line(bsp.world);
    // A mover has no tree of its own; it is drawn from its polygons.
    for (const Box& b : bsp.movers) {
        out += "0 0\n" + box_line(b);
    }
    out += "# per cell: first polygon, polygon count, 1 when solid\n";
    out += text_in_chunks(bsp.cells.size(), [&](size_t i, std::string& text) {
        const LevelCell& c = bsp.cells[i];
        text += std::to_string(c.first_polygon) + " " + std::to_string(c.polygon_count) + " " + (c.solid ? "1" : "0") +
                "\n";
    });
    out += "# per node: plane, 0, front and back child; its own box on two lines; the children's boxes\n";
    out += text_in_chunks(bsp.nodes.size(), [&](size_t i, std::string& text) {
        const LevelNode& n = bsp.nodes[i];
        // The second field is always written as 0x0, and the children go out in hex as stored.
        text += std::to_string(n.plane) + " 0x0 " + hex(n.front) + " " + hex(n.back) + "\n";
        text += number(n.box.lo[0]) + " " + number(n.box.lo[1]) + " " + number(n.box.lo[2]) + "\n";
        text += number(n.box.hi[0]) + " " + number(n.box.hi[1]) + " " + number(n.box.hi[2]) + "\n";
        text += box_line(n.front_box) + box_line(n.back_box);
    });
    return out;
}

std::string write_volume(const VolumeMap& volume, uint32_t map_id)
{
    // The lines after the nodes first, so that the text grows only once to
    // its whole size.
    std::string tail = "# the world model: its box, then the root element of each tree\n";
    tail += box_line(volume.model_box);
    // A child with CHILD_CELL set names a leaf and is written as the node count plus the leaf
    // index, so leaves follow the nodes: with 10 nodes, leaf 3 is written as 13.
    const auto element = [&](uint32_t e) {
        return std::to_string((e & CHILD_CELL) != 0 ? volume.nodes.size() + (e & ~CHILD_CELL) : e) + "\n";
    };
    for (const VolumeTreeMap& t : volume.trees) {
        tail += element(t.root);
    }
    if (!volume.movers.empty()) {
        tail += volume.mover_trees.empty() ? "# each mover: its box, then an open leaf of each tree, for it does not collide\n"
                                           : "# each mover: its box, then the root element of each of its trees\n";
    }
    for (size_t m = 0; m < volume.movers.size(); ++m) {
        tail += box_line(volume.movers[m]);
        for (size_t t = 0; t < volume.trees.size(); ++t) {
            // Without trees of its own, a mover gets each world tree's open leaf as its root, so
            // nothing collides with it.
            tail += element(volume.mover_trees.empty() ? CHILD_CELL | static_cast<uint32_t>(volume.trees[t].open_leaf)
                                                       : volume.mover_trees[m][t].root);
        }
    }
    std::string out = header("textualVolume,version001", map_id);
    // The trigger list length is the sum of every leaf's trigger count.
    size_t pool = 0;
    for (const VolumeLeaf& l : volume.leaves) {
        pool += l.triggers.size();
    }
    out += "# hull trees, models, trigger list length, leaves, nodes\n";
    out += std::to_string(volume.trees.size()) + "\n" + std::to_string(1 + volume.movers.size()) + "\n" +
           std::to_string(pool) + "\n" +
           std::to_string(volume.leaves.size()) + "\n" + std::to_string(volume.nodes.size()) + "\n";
    out += "# hull vector of each tree\n";
    for (const VolumeTreeMap& t : volume.trees) {
        out += number(t.hull[0]) + " " + number(t.hull[1]) + " " + number(t.hull[2]) + "\n";
    }
    out += "# per leaf: contents, trigger count, trigger numbers\n";
    append_in_chunks(out, volume.leaves.size(), [&](size_t i, std::string& text) {
        const VolumeLeaf& l = volume.leaves[i];
        text += std::to_string(l.contents) + " " + std::to_string(l.triggers.size());
        for (const int32_t n : l.triggers) {
            text += " " + std::to_string(n);
        }
        text += "\n";
    });
    out += "# per node: plane normal and distance, front and back child\n";
    append_in_chunks(out, volume.nodes.size(), [&](size_t i, std::string& text) {
        const VolumeNode& n = volume.nodes[i];
        text += number(n.normal[0]) + " " + number(n.normal[1]) + " " + number(n.normal[2]) + " " +
                number(n.distance) + " " + hex(n.front) + " " + hex(n.back) + "\n";
    }, tail.size());
    out += tail;
    return out;
}

// Example: 00 00 00 05 07 packs to 0x82 (three zeros), then 0x01 05 07 (two literals).
std::vector<uint8_t> pack_pvs(std::span<const uint8_t> bits)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < bits.size()) {
        const size_t run = zero_bytes(bits.data() + i, std::min(RUN_MAX, bits.size() - i));
        // A lone zero byte amid literals costs no more as a literal.
        if (run >= 2 || (run == 1 && i + 1 == bits.size())) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            i += run;
            continue;
        }
        size_t count = 0;
        // A literal block takes at least one byte, so a lone zero amid literals is absorbed, and
        // it stops before any pair of zeros so that they can start a run on the next pass.
        while (i + count < bits.size() && count < RUN_MAX) {
            const bool zero_run_starts = i + count + 1 < bits.size() && bits[i + count] == 0 && bits[i + count + 1] == 0;
            if (count > 0 && zero_run_starts) {
                break;
            }
            ++count;
        }
        out.push_back(static_cast<uint8_t>(count - 1));
        out.insert(out.end(), bits.begin() + static_cast<long>(i), bits.begin() + static_cast<long>(i + count));
        i += count;
    }
    return out;
}

std::vector<uint8_t> write_pvs(const VisibleSets& pvs, int cells, uint32_t map_id)
{
    // Each row packed on the workers; cells that see the same set share one
    // packed string, the first in cell order.
    std::vector<std::vector<uint8_t>> rows(pvs.rows());
    WorkerPool pool;
    // Each row is packed into its own slot, so the ranges handed out in groups of 64 never write
    // the same element.
    pool.run_ranges(rows.size(), 64, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            rows[r] = pack_pvs(pvs.row(r));
        }
    });
    // Keys are views into the packed rows, which stay alive and unchanged until the loop ends; the
    // value is the row's offset in data.
    std::unordered_map<std::string_view, uint32_t> known;
    known.reserve(rows.size());
    std::vector<uint8_t> data;
    std::vector<uint8_t> offsets;
    offsets.reserve(4 * pvs.size());
    for (size_t c = 0; c < pvs.size(); ++c) {
        const std::vector<uint8_t>& packed = rows[pvs.row_of(c)];
        // A cell whose packed bytes have been seen before gets that earlier offset, and nothing is
        // added to data.
        const auto at = known.try_emplace(std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()),
                                          static_cast<uint32_t>(data.size()));
        if (at.second) {
            data.insert(data.end(), packed.begin(), packed.end());
        }
        // Each cell gets one four-byte offset, in cell order, which is why four bytes per cell are
        // reserved.
        put32(offsets, at.first->second);
    }
    std::vector<uint8_t> head;
    // HEAD holds four words: 0, the map identifier, the cell count passed in, and the size of the
    // shared data.
    put32(head, 0);
    put32(head, map_id);
    put32(head, static_cast<uint32_t>(cells));
    put32(head, static_cast<uint32_t>(data.size()));
    tools::ChunkWriter w("CPVS");
    w.add("HEAD", head);
    w.add("POLD", offsets);
    w.add("DATA", data);
    return w.bytes();
}

std::vector<uint8_t> write_unlit_lightmap(uint32_t map_id, uint32_t polygons, uint32_t lamps)
{
    std::vector<uint8_t> head;
    const uint32_t words[9] = {1, map_id, polygons, 0, 0, 0, lamps, 0, 0};
    for (const uint32_t w : words) {
        put32(head, w);
    }
    std::vector<uint8_t> pold;
    // A zero per polygon marks it as having no lightmap.
    for (uint32_t p = 0; p < polygons; ++p) {
        put32(pold, 0);
    }
    tools::ChunkWriter w("LIMP");
    w.add("HEAD", head);
    w.add("POLD", pold);
    // The last two chunks are written empty.
    w.add("XLAT", std::vector<uint8_t>{});
    w.add("RLMD", std::vector<uint8_t>{});
    return w.bytes();
}

} // namespace mapgen
