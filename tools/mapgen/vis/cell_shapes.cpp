#include "tools/mapgen/vis/cell_shapes.h"

#include "tools/mapgen/common/worker_pool.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/geometry/plane_table.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/tree/bsp_map.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

namespace {

// A corner this far in front of a plane lies beyond it: the cells' corners
// come from planes on whole units, far more exact than this.
constexpr double CORNER_EPSILON = DIST_EPSILON;

// The one plane of `shape` that some corner lies in front of: its index,
// -1 for none, -2 for more than one.
int plane_beyond(const CellShape& shape, const std::vector<Vec3>& corners)
{
    int found = -1;
    for (size_t i = 0; i < shape.planes.size(); ++i) {
        const Plane& p = shape.planes[i];
        if (std::any_of(corners.begin(), corners.end(),
                        [&p](const Vec3& x) { return plane_distance(p, x) > CORNER_EPSILON; })) {
            if (found >= 0) {
                return -2;
            }
            found = static_cast<int>(i);
        }
    }
    return found;
}

} // namespace

CellShape shape_of_planes(const std::vector<Plane>& planes)
{
    CellShape shape;
    const std::vector<Winding> faces = windings_cut_in_turn(planes);
    for (size_t i = 0; i < planes.size(); ++i) {
        if (faces[i].empty()) {
            continue;
        }
        for (const Vec3& x : faces[i].points) {
            if (std::fabs(x[0]) > BRUSH_EXTENT || std::fabs(x[1]) > BRUSH_EXTENT || std::fabs(x[2]) > BRUSH_EXTENT) {
                return CellShape{};
            }
        }
        shape.planes.push_back(planes[i]);
        shape.faces.push_back(faces[i]);
    }
    if (shape.planes.size() < 4) {
        return CellShape{};
    }
    Vec3 inside{};
    size_t count = 0;
    for (const Winding& w : shape.faces) {
        for (const Vec3& x : w.points) {
            inside = add(inside, x);
            ++count;
            const bool known = std::any_of(shape.corners.begin(), shape.corners.end(), [&x](const Vec3& y) {
                return std::fabs(x[0] - y[0]) < CORNER_EPSILON && std::fabs(x[1] - y[1]) < CORNER_EPSILON &&
                       std::fabs(x[2] - y[2]) < CORNER_EPSILON;
            });
            if (!known) {
                shape.corners.push_back(x);
            }
        }
    }
    inside = scale(inside, 1.0 / static_cast<double>(count));
    // Pyramids from a point inside to each face.
    for (size_t i = 0; i < shape.planes.size(); ++i) {
        shape.volume += winding_area(shape.faces[i]) * -plane_distance(shape.planes[i], inside) / 3.0;
    }
    return shape;
}

std::vector<CellShape> open_cell_shapes(const LevelBsp& bsp)
{
    std::vector<CellShape> shapes(bsp.cells.size());
    if (bsp.nodes.empty()) {
        return shapes;
    }
    // Each open cell's way down: the planes it lies behind, facing out of it.
    std::vector<std::vector<Plane>> ways(bsp.cells.size());
    struct Step {
        uint32_t child;
        std::vector<Plane> above;
    };
    std::vector<Step> stack;
    stack.push_back(Step{0, {}});
    const Box& world = bsp.world;
    for (int axis = 0; axis < 3; ++axis) {
        Vec3 n{0, 0, 0};
        n[static_cast<size_t>(axis)] = 1.0;
        stack.back().above.push_back(Plane{n, world.hi[static_cast<size_t>(axis)]});
        stack.back().above.push_back(Plane{scale(n, -1.0), -world.lo[static_cast<size_t>(axis)]});
    }
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        if ((step.child & CHILD_CELL) != 0) {
            const size_t c = step.child & ~CHILD_CELL;
            if (!bsp.cells[c].solid) {
                // The nearest planes first: they bound the cell nearly as it is.
                ways[c].assign(step.above.rbegin(), step.above.rend());
            }
            continue;
        }
        const LevelNode& node = bsp.nodes[step.child];
        const Plane plane = bsp.planes.plane(node.plane);
        Step front{node.front, step.above};
        front.above.push_back(flipped(plane));
        step.above.push_back(plane);
        stack.push_back(Step{node.back, std::move(step.above)});
        stack.push_back(std::move(front));
    }
    WorkerPool pool;
    pool.run(bsp.cells.size(), [&](size_t c) {
        if (!bsp.cells[c].solid) {
            shapes[c] = shape_of_planes(ways[c]);
        }
    });
    return shapes;
}

bool convex_union(const CellShape& a, const CellShape& b, CellShape& out)
{
    if (a.empty() || b.empty()) {
        return false;
    }
    const int in_a = plane_beyond(a, b.corners);
    const int in_b = plane_beyond(b, a.corners);
    if (in_a < 0 || in_b < 0 || !same_plane(a.planes[static_cast<size_t>(in_a)],
                                            flipped(b.planes[static_cast<size_t>(in_b)]))) {
        return false;
    }
    std::vector<Plane> planes;
    planes.reserve(a.planes.size() + b.planes.size());
    for (size_t i = 0; i < a.planes.size(); ++i) {
        if (static_cast<int>(i) != in_a) {
            planes.push_back(a.planes[i]);
        }
    }
    for (size_t i = 0; i < b.planes.size(); ++i) {
        if (static_cast<int>(i) != in_b) {
            planes.push_back(b.planes[i]);
        }
    }
    out = shape_of_planes(planes);
    return !out.empty();
}

bool near_convex_union(const CellShape& a, const CellShape& b, double volume_most, CellShape& out)
{
    if (a.empty() || b.empty()) {
        return false;
    }
    std::vector<Plane> planes;
    // Neighbouring cells share most of their planes (the floor, the sky, a
    // wall): a plane kept twice would only cost its faces' clips twice over,
    // for the same shape.
    const auto keep = [&planes](const Plane& p) {
        const bool known = std::any_of(planes.begin(), planes.end(), [&p](const Plane& q) {
            return q.dist == p.dist && q.normal[0] == p.normal[0] && q.normal[1] == p.normal[1] &&
                   q.normal[2] == p.normal[2];
        });
        if (!known) {
            planes.push_back(p);
        }
    };
    const auto keep_holding = [&keep](const CellShape& shape, const std::vector<Vec3>& corners) {
        for (const Plane& p : shape.planes) {
            if (std::all_of(corners.begin(), corners.end(),
                            [&p](const Vec3& x) { return plane_distance(p, x) <= CORNER_EPSILON; })) {
                keep(p);
            }
        }
    };
    keep_holding(a, b.corners);
    keep_holding(b, a.corners);
    // The planes kept may leave the holding shape open on a side where
    // neither shape's own plane holds the other (two cells along a round
    // wall): the box of both shapes' corners closes it.
    Box box = empty_bounds();
    for (const CellShape* shape : {&a, &b}) {
        for (const Vec3& x : shape->corners) {
            for (size_t k = 0; k < 3; ++k) {
                box.lo[k] = std::min(box.lo[k], x[k]);
                box.hi[k] = std::max(box.hi[k], x[k]);
            }
        }
    }
    for (size_t k = 0; k < 3; ++k) {
        Vec3 n{0, 0, 0};
        n[k] = 1.0;
        keep(Plane{n, box.hi[k]});
        keep(Plane{scale(n, -1.0), -box.lo[k]});
    }
    CellShape hull = shape_of_planes(planes);
    if (hull.empty() || hull.volume > volume_most) {
        return false;
    }
    out = std::move(hull);
    return true;
}

} // namespace mapgen
