#pragma once
// The brushes that stop light, for the light baker's shadow rays: the
// world's solid, detail and movers at rest. Clip brushes, triggers, liquids
// and illusionary walls let light through.
#include "tools/mapgen/level_model.h"

#include <cstdint>
#include <vector>

namespace mapgen {

class BrushShadows {
public:
    explicit BrushShadows(const LevelModel& level);

    // The brushes whose bounds meet the box, in brush order.
    std::vector<int> meeting(const Box& box) const;
    // Whether the segment a..b passes through the inside of one of the
    // candidates; touching a face or an edge does not stop it.
    bool stopped(const std::vector<int>& candidates, const Vec3& a, const Vec3& b) const;
    // Whether p lies inside one of the candidates, deeper than a hair.
    bool inside(const std::vector<int>& candidates, const Vec3& p) const;

    size_t size() const { return brushes_.size(); }

private:
    struct Solid {
        Box bounds;
        uint32_t first_plane = 0; // in planes_
        uint32_t plane_count = 0;
    };
    std::vector<Solid> brushes_;
    std::vector<Plane> planes_;
};

// Whether light passes through brushes of this role.
bool stops_light(BrushRole role);

} // namespace mapgen
