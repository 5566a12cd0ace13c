#pragma once
// What a mesh drew held against the outline of our cube (32 units across,
// centred on the origin): its corners projected as the software projection
// projects them, their hull, and each pixel away from the hull's edges drawn
// exactly when it lies inside.
#include "entity_fixture.h"
#include "silhouette.h"

#include <functional>

namespace {

class CubeOutlineTest : public EntityTest {
protected:
    static constexpr float CUBE_HALF = 16.0f;

    // Where a world point falls on the screen in the projection's current frame.
    Point2 project(const Vector& world) const
    {
        Vector c;
        mat_rotate_vector(c, projection_.transform, world);
        return {projection_.centre_x_fixed / 65536.0 + projection_.xscale_fixed / 65536.0 * c.x / c.z,
                projection_.centre_y_fixed / 65536.0 + projection_.yscale_fixed / 65536.0 * c.y / c.z};
    }

    struct OutlineMatch {
        int inside = 0; // pixels inside the outline
        int wrong = 0;  // pixels drawn outside it or left undrawn inside it
    };

    // Pixels nearer than `edge` to the outline are passed over: rounding decides them.
    // `each_drawn` is shown every drawn pixel that counts.
    OutlineMatch match_cube_outline(double edge, const std::function<void(int32_t x, int32_t y)>& each_drawn = nullptr)
    {
        std::vector<Point2> corners;
        for (const Vector& corner : cube_corners(CUBE_HALF)) {
            corners.push_back(project(corner));
        }
        const std::vector<Point2> h = hull(corners);
        OutlineMatch m;
        for (int32_t y = 0; y < projection_.ysize; ++y) {
            for (int32_t x = 0; x < projection_.xsize; ++x) {
                const double d = hull_depth(h, x, y);
                if (std::fabs(d) < edge) {
                    continue;
                }
                const bool drawn = pixel(x, y) != 0;
                m.inside += d > 0 ? 1 : 0;
                m.wrong += drawn != (d > 0) ? 1 : 0;
                if (drawn && each_drawn) {
                    each_drawn(x, y);
                }
            }
        }
        return m;
    }
};

} // namespace
