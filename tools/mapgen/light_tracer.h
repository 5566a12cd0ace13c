#pragma once
// The brushes that stop light, in a tree of boxes for the light baker's
// rays: the world's solid, detail and movers at rest, and any brush entity
// that says "_shadow" 1 (one that says 0 or -1 lets light through). Clip
// brushes, triggers, liquids and illusionary walls let light through.
#include "tools/mapgen/level_model.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace mapgen {

// Whether light passes through brushes of this role.
bool stops_light(BrushRole role);

class LightTracer {
public:
    // `stops` says which of the level's brushes are in it.
    LightTracer(const LevelModel& level, const std::function<bool(const LevelBrush&)>& stops);

    struct Hit {
        int brush = -1; // in level.brushes
        int face = -1;  // in its faces; -1 when the ray starts inside the brush
        double distance = 0.0;
    };

    // Whether the segment a..b passes through the inside of a brush;
    // touching a face or an edge does not stop it.
    bool blocked(const Vec3& a, const Vec3& b) const;
    // The first brush face the ray from `from` along the unit `direction`
    // enters within `reach`; false when it enters none.
    bool first_hit(const Vec3& from, const Vec3& direction, double reach, Hit& hit) const;
    // The brushes holding p deeper than a hair, in brush order.
    void holding(const Vec3& p, std::vector<int>& out) const;
    bool inside(const Vec3& p) const;

    // A brush face on the plane `plane` holding p (within a hair): brush and face, or -1.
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
    uint32_t build(uint32_t first, uint32_t count);
    // Calls visit(solid index) for the solids whose boxes the segment meets,
    // nearer subtrees first; visit returns the new end of the segment (t).
    template <class Visit>
    void walk(const Vec3& a, const Vec3& d, double end, const Visit& visit) const;
    // The part of a + t d (0 <= t <= 1) inside the solid, and the plane it enters by.
    bool clip(const Solid& s, const Vec3& a, const Vec3& d, double& enter, double& leave, int& face) const;

    std::vector<Solid> solids_;
    std::vector<Plane> planes_;
    std::vector<Node> nodes_;
};

} // namespace mapgen
