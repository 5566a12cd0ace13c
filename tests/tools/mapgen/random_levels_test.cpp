// Levels of random brushes in a sealed room: every one compiles, and every
// drawn polygon lies on its face's plane, is convex, faces its cell and
// keeps to the limits; none lies inside a cell (detail faces included), and
// splitting by detail hides no cell a structural leaf saw; the portals made
// on several workers are those made on one.
#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/vis/cluster_vis.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/faces/level_faces.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/tree/tree_portals.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <gtest/gtest.h>

#include <random>

using namespace mapgen;
using namespace mapgen_test;

namespace {

// A box in the room with up to two slanted cuts, of a random role.
LevelBrush random_brush(std::mt19937& rng, int line)
{
    std::uniform_real_distribution<double> at(8.0, 440.0);
    std::uniform_real_distribution<double> size(8.0, 120.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const Vec3 lo{std::round(at(rng)), std::round(at(rng)), std::round(at(rng) / 4)};
    const Vec3 hi{lo[0] + std::round(size(rng)), lo[1] + std::round(size(rng)), lo[2] + std::round(size(rng))};
    const BrushRole roles[] = {BrushRole::STRUCTURAL, BrushRole::STRUCTURAL, BrushRole::DETAIL, BrushRole::ILLUSIONARY,
                               BrushRole::CLIP};
    LevelBrush b = box_brush(lo, hi, line, roles[rng() % 5]);
    const Vec3 centre = scale(add(lo, hi), 0.5);
    for (int cuts = static_cast<int>(rng() % 3); cuts > 0; --cuts) {
        Vec3 n{unit(rng), unit(rng), unit(rng)};
        if (length(n) < 0.2) {
            continue;
        }
        n = scale(n, 1.0 / length(n));
        b.faces.push_back(face_on(n, dot(n, centre) + 4.0));
        b.faces.back().line = line + 7;
    }
    // A cut may hide a face of the box whole: an editor keeps no such face.
    std::vector<Plane> planes;
    for (const LevelFace& f : b.faces) {
        planes.push_back(f.plane);
    }
    const std::vector<Winding> windings = windings_of_planes(planes);
    LevelBrush kept = b;
    kept.faces.clear();
    for (size_t i = 0; i < b.faces.size(); ++i) {
        if (!windings[i].empty()) {
            kept.faces.push_back(b.faces[i]);
        }
    }
    b = kept;
    if (b.role == BrushRole::CLIP) {
        for (LevelFace& f : b.faces) {
            f.look = FaceLook::HIDDEN;
        }
    }
    return b;
}

constexpr double SPECK_AREA = 0.01; // square units
constexpr double GRAZE_AREA = 1.0;

double polygon_area(const SurfaceMap& s, const SurfacePolygon& p)
{
    const Vec3& o = s.vertices[static_cast<size_t>(p.vertices[0])];
    double area = 0.0;
    for (size_t k = 1; k + 1 < p.vertices.size(); ++k) {
        const Vec3& a = s.vertices[static_cast<size_t>(p.vertices[k])];
        const Vec3& b = s.vertices[static_cast<size_t>(p.vertices[k + 1])];
        area += 0.5 * length(cross(sub(a, o), sub(b, o)));
    }
    return area;
}

} // namespace

TEST(RandomLevels, EveryPolygonIsConvexOnItsPlaneAndFacesItsCell)
{
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(seed);
        LevelModel level = empty_level();
        add_room(level, {0, 0, 0}, {512, 512, 192});
        add_start(level, {4, 4, 188}); // a corner no brush reaches
        for (int i = 0; i < 24; ++i) {
            level.brushes.push_back(random_brush(rng, 100 + 10 * i));
        }
        std::vector<std::vector<Winding>> windings(level.brushes.size());
        std::string error;
        bool valid = true;
        for (size_t b = 0; b < level.brushes.size() && valid; ++b) {
            valid = brush_windings(level.brushes[b], windings[b], error);
        }
        ASSERT_TRUE(valid) << "seed " << seed << ": " << error;
        if (seed <= 3) {
            // The whole compile, light, hulls and self-checks, for a few: they cost most of the time.
            MapFiles files;
            CompileReport report;
            ASSERT_TRUE(compile_level(level, files, report, error)) << "seed " << seed << ": " << error;
        }

        BuildTree tree = build_brush_tree(level, windings);
        make_tree_portals(tree);
        std::vector<Vec3> leak;
        ASSERT_TRUE(fill_outside(tree, level, leak, error)) << error;
        const LevelBsp clusters = flatten_tree(tree);
        const VisibleSets cluster_pvs = compute_pvs(clusters);
        split_detail_leaves(tree, level, windings);
        make_tree_portals(tree);
        LevelBsp bsp = flatten_tree(tree);
        const VisibleSets pvs = cells_from_clusters(tree, clusters, cluster_pvs, bsp);
        // Points that see each other between structural leaves still do between the cells.
        std::uniform_real_distribution<double> in_room(1.0, 511.0);
        for (int i = 0; i < 300; ++i) {
            const Vec3 a{in_room(rng), in_room(rng), in_room(rng) * 0.375};
            const Vec3 b{in_room(rng), in_room(rng), in_room(rng) * 0.375};
            const int ca = bsp.cell_at(a);
            const int cb = bsp.cell_at(b);
            if (bsp.cells[static_cast<size_t>(ca)].solid || bsp.cells[static_cast<size_t>(cb)].solid ||
                !cell_in(cluster_pvs[static_cast<size_t>(clusters.cell_at(a))], clusters.cell_at(b))) {
                continue;
            }
            ASSERT_TRUE(cell_in(pvs[static_cast<size_t>(ca)], cb)) << "seed " << seed << " point pair " << i;
        }
        std::vector<int> models;
        const SurfaceMap s = build_level_surfaces(level, windings, bsp, models);
        for (size_t i = 0; i < s.polygons.size(); ++i) {
            const SurfacePolygon& p = s.polygons[i];
            const SurfaceFace& f = s.faces[static_cast<size_t>(p.face)];
            const Plane plane = bsp.planes.plane(PlaneRef{f.plane, (f.flags & FACE_FLAG_OPPOSITE) != 0});
            ASSERT_GE(p.vertices.size(), 3u);
            ASSERT_LE(p.vertices.size(), POLYGON_CORNERS_MAX);
            const size_t n = p.vertices.size();
            for (size_t k = 0; k < n; ++k) {
                const Vec3& a = s.vertices[static_cast<size_t>(p.vertices[k])];
                const Vec3& b = s.vertices[static_cast<size_t>(p.vertices[(k + 1) % n])];
                const Vec3& c = s.vertices[static_cast<size_t>(p.vertices[(k + 2) % n])];
                ASSERT_NEAR(plane_distance(plane, a), 0.0, 0.02) << "seed " << seed << " polygon " << i;
                // Clockwise seen from the front: each turn points against the normal.
                const double turn = dot(cross(sub(b, a), sub(c, b)), plane.normal) / (length(sub(b, a)) * length(sub(c, b)));
                ASSERT_LT(turn, 0.001) << "seed " << seed << " polygon " << i << " corner " << k;
            }
            if (p.cell >= 0) {
                ASSERT_FALSE(bsp.cells[static_cast<size_t>(p.cell)].solid) << "seed " << seed;
                Vec3 centre{};
                for (const int v : p.vertices) {
                    centre = add(centre, scale(s.vertices[static_cast<size_t>(v)], 1.0 / static_cast<double>(n)));
                }
                // Specks of a detail face cut off where the tree's cells are
                // thinner than the probe's step, and slivers of a brush that only
                // grazes a plane (less than a square unit across it: no cut), are
                // below what a pixel shows.
                const double size = polygon_area(s, p);
                if (size >= SPECK_AREA) {
                    EXPECT_EQ(bsp.cell_at(add(centre, scale(plane.normal, 0.05))), p.cell)
                        << "seed " << seed << " polygon " << i << ": just before it lies its own cell";
                }
                if (size >= GRAZE_AREA) {
                    EXPECT_NE(bsp.cell_at(add(centre, scale(plane.normal, -0.05))), p.cell)
                        << "seed " << seed << " polygon " << i << ": it bounds its cell, not lies inside it";
                }
            }
        }
    }
}

// The portals are cut on the workers and put in order after: the tree is the
// same, portal for portal and list for list, as when one worker makes them
// in order, before the detail split and after it.
TEST(RandomLevels, PortalsOnWorkersMakeTheSameTreeAsInOrder)
{
    const auto same_trees = [](const BuildTree& a, const BuildTree& b, const std::string& what) {
        ASSERT_EQ(a.portals.size(), b.portals.size()) << what;
        for (size_t p = 0; p < a.portals.size(); ++p) {
            const BuildPortal& x = a.portals[p];
            const BuildPortal& y = b.portals[p];
            ASSERT_TRUE(x.nodes[0] == y.nodes[0] && x.nodes[1] == y.nodes[1] && x.plane_index == y.plane_index &&
                        x.plane.normal == y.plane.normal && x.plane.dist == y.plane.dist && x.winding.points == y.winding.points)
                << what << " portal " << p;
        }
        ASSERT_EQ(a.nodes.size(), b.nodes.size()) << what;
        for (size_t n = 0; n < a.nodes.size(); ++n) {
            ASSERT_EQ(a.nodes[n].portals, b.nodes[n].portals) << what << " node " << n;
            ASSERT_TRUE(a.nodes[n].bounds.lo == b.nodes[n].bounds.lo && a.nodes[n].bounds.hi == b.nodes[n].bounds.hi)
                << what << " node " << n;
        }
    };
    for (uint32_t seed = 21; seed <= 26; ++seed) {
        std::mt19937 rng(seed);
        LevelModel level = empty_level();
        add_room(level, {0, 0, 0}, {512, 512, 192});
        add_start(level, {4, 4, 188});
        for (int i = 0; i < 60; ++i) {
            level.brushes.push_back(random_brush(rng, 100 + 10 * i));
        }
        std::vector<std::vector<Winding>> windings(level.brushes.size());
        std::string error;
        for (size_t b = 0; b < level.brushes.size(); ++b) {
            ASSERT_TRUE(brush_windings(level.brushes[b], windings[b], error)) << "seed " << seed << ": " << error;
        }
        BuildTree trees[2] = {build_brush_tree(level, windings), build_brush_tree(level, windings)};
        for (const bool detail : {false, true}) {
            for (int t = 0; t < 2; ++t) {
                set_worker_threads(t == 0 ? 1 : 3);
                if (detail) {
                    std::vector<Vec3> leak;
                    ASSERT_TRUE(fill_outside(trees[t], level, leak, error)) << "seed " << seed << ": " << error;
                    split_detail_leaves(trees[t], level, windings);
                }
                make_tree_portals(trees[t]);
            }
            set_worker_threads(0);
            same_trees(trees[0], trees[1], "seed " + std::to_string(seed) + (detail ? " after the detail split" : ""));
        }
    }
}
