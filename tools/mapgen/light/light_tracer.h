#pragma once
// The brushes that stop light, in a tree of boxes for the light baker's
// rays: the world's solid, detail and movers at rest, and any brush entity
// that says "_shadow" 1 (one that says 0 or -1 lets light through). Clip
// brushes, triggers, liquids and illusionary walls let light through.
#include "tools/mapgen/level_model.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace mapgen {

class WorkerPool;

// Whether light passes through brushes of this role.
bool stops_light(BrushRole role);

// The planes and the box of each of a level's brushes, found once (on the
// pool's workers) for every tracer built over the level.
struct LightBrushes {
    std::vector<std::vector<Plane>> planes; // by brush, in face order
    std::vector<Box> bounds;                // lo above hi where the brush holds nothing
};
LightBrushes light_brushes(const LevelModel& level, WorkerPool& pool);

class LightTracer {
public:
    // How the tree parts the solids: by their surface, which suits rays,
    // or halving them at the median, which face_at's choice of brush
    // among faces lying on one another depends on.
    enum class Split { SURFACE, MEDIAN };
    LightTracer() = default; // holds no brush
    // `keep(brush)` says which of the level's brushes are in it.
    LightTracer(const LightBrushes& brushes, const std::function<bool(size_t)>& keep, Split split = Split::SURFACE);

    struct Hit {
        int brush = -1; // in level.brushes
        int face = -1;  // in its faces; -1 when the ray starts inside the brush
        double distance = 0.0;
    };

    // Whether the segment a..b passes through the inside of a brush;
    // touching a face or an edge does not stop it.
    bool blocked(const Vec3& a, const Vec3& b) const;
    // The first brush face the ray from `from` along the unit `direction`
    // enters within `reach`; false when it enters none. Of two entered at
    // the same distance, the brush first in the level.
    bool first_hit(const Vec3& from, const Vec3& direction, double reach, Hit& hit) const;
    // The solids (not brushes) whose boxes meet the box, for inside() on
    // many points within it.
    void near_box(const Box& box, std::vector<uint32_t>& near) const;
    // Whether a brush among `near` holds p deeper than a hair.
    bool inside(const Vec3& p, const std::vector<uint32_t>& near) const;

    // A brush face on the plane `plane` holding p (within a hair): brush
    // and face, or -1. Of such brushes, the first in the level among those
    // in the tree's leaves whose boxes hold p (a leaf holds up to 4).
    std::pair<int, int> face_at(const Vec3& p, const Plane& plane) const;

private:
    struct Solid {
        Box bounds;
        uint32_t first_plane = 0;
        uint32_t plane_count = 0;
        int brush = 0;
    };
    struct Node {
        Box bounds;
        uint32_t first = 0; // leaf: first solid; inner: the second child (the first follows the node)
        uint32_t count = 0; // leaf: solids; 0 an inner node
    };
    // A segment a + t d, 0 <= t <= end, set up for the boxes' slab tests.
    struct Ray {
        Vec3 a{};
        Vec3 inv{};
        bool along[3] = {}; // d runs in the slab's planes (no part on that axis)
        bool back[3] = {};  // d runs toward lower values on that axis
    };
    static Ray ray_of(const Vec3& a, const Vec3& d);
    // Where the segment lies in the box: near, or false when it misses it.
    static bool span(const Box& b, const Ray& r, double end, double& near);

    void build(uint32_t first, uint32_t count, int depth);
    // Calls visit(solid index, end) for the solids of the leaves whose boxes
    // the segment meets (with OwnBoxes, only those whose own boxes it meets),
    // nearer subtrees first; visit returns the new end of the segment (t),
    // below 0 to stop.
    template <bool OwnBoxes, class Visit>
    void walk(const Vec3& a, const Vec3& d, double end, const Visit& visit) const;
    // Whether p lies deeper than a hair inside the solid.
    bool deep_inside(const Solid& s, const Vec3& p) const;
    // The part of a + t d (0 <= t <= 1) inside the solid, and the plane it enters by.
    bool clip(const Solid& s, const Vec3& a, const Vec3& d, double& enter, double& leave, int& face) const;

    Split split_ = Split::SURFACE;
    std::vector<Solid> solids_;
    std::vector<Plane> planes_;
    std::vector<Node> nodes_;
};

} // namespace mapgen
