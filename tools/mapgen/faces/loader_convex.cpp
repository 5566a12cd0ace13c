/*
 * Reproduces the world loader's convexity test so the compiler can apply it to its own polygons.
 * loader_turn finds the sine of the turn at one corner, from float-rounded corners and normal, the
 * way the loader reads them. loader_bad_corner runs it round the whole outline and reports the
 * worst corner below tolerance.
 */
#include "tools/mapgen/faces/loader_convex.h"

#include <cmath>

namespace mapgen {

double loader_turn(const Point& a, const Point& b, const Point& c, const Point& normal)
{
    // The loader's own steps: float corners and normal, the rest in double.
    const float fa[3] = {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
    const float fb[3] = {static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2])};
    const float fc[3] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    const float n[3] = {static_cast<float>(normal[0]), static_cast<float>(normal[1]), static_cast<float>(normal[2])};
    // The differences are taken in double from the float values, so the rounding matches the
    // loader's float input.
    const double e1[3] = {double{fb[0]} - fa[0], double{fb[1]} - fa[1], double{fb[2]} - fa[2]};
    const double e2[3] = {double{fc[0]} - fb[0], double{fc[1]} - fb[1], double{fc[2]} - fb[2]};
    const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
    const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    // A zero-length edge (two corners that are the same once rounded) gives 0, which passes,
    // instead of dividing by zero.
    if (!(l1 > 0.0 && l2 > 0.0)) {
        return 0.0;
    }
    return -(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2]) / (l1 * l2);
}

int loader_bad_corner(const SurfaceMap& s, const std::vector<int>& corners, const Point& normal)
{
    const size_t n = corners.size();
    int worst = -1;
    // Starting at -tolerance means only turns strictly below it count. For example, turns of
    // -0.0005, -0.002 and -0.003 pick the last one, and a tie keeps the earlier corner.
    double least = -LOADER_CONVEX_TOLERANCE;
    for (size_t k = 0; k < n; ++k) {
        // (k + n - 1) % n wraps round, so corner 0's previous corner is the last one. An empty
        // list never enters the loop and gives -1.
        const double turn = loader_turn(s.vertices[static_cast<size_t>(corners[(k + n - 1) % n])],
                                        s.vertices[static_cast<size_t>(corners[k])],
                                        s.vertices[static_cast<size_t>(corners[(k + 1) % n])], normal);
        if (turn < least) {
            least = turn;
            worst = static_cast<int>(k);
        }
    }
    return worst;
}

} // namespace mapgen
