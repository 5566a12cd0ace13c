// The vertex each polygon's fan starts from, on a table of polygons: the
// start of a thin sliver moves to a vertex whose triangles are all wide,
// starts that tie keep the first, a polygon with a corner turned inward
// starts where its fan covers it, and polygons with nothing to choose
// (triangles, degenerate or broken ones) keep vertex 0. A polygon no fan
// covers is cut into ears instead, which cover it exactly once.
#include "gl/gl_fan_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::vector<Vector> vertices;
    int32_t start;
    bool exact = true; // coordinates that scaling by 8 and moving keep exact
};

int32_t start_of(std::vector<Vector> vertices)
{
    std::vector<const Vector*> pointers;
    for (const Vector& v : vertices) {
        pointers.push_back(&v);
    }
    return choose_fan_start(pointers.data(), static_cast<int32_t>(pointers.size()));
}

// The square with a fifth vertex a little above the middle of its top edge,
// from the vertex named first. From the top corners the fan holds a sliver
// (the top corner, the fifth vertex and the other top corner); from the
// bottom corners it does not, and those two tie.
std::vector<Vector> roof(int first)
{
    const std::vector<Vector> v = {{0.0f, 0.0f, 0.0f},
                                   {10.0f, 0.0f, 0.0f},
                                   {10.0f, 10.0f, 0.0f},
                                   {5.0f, 10.125f, 0.0f},
                                   {0.0f, 10.0f, 0.0f}};
    std::vector<Vector> out;
    for (size_t i = 0; i < v.size(); ++i) {
        out.push_back(v[(static_cast<size_t>(first) + i) % v.size()]);
    }
    return out;
}

// 64 vertices: 62 along the bottom edge (every fan from one of them holds
// degenerate triangles), and two above it, the last twice as high as the
// one before. The products of both fans overflow a double; the higher
// vertex's is about 2^60 times the other's.
std::vector<Vector> long_floor()
{
    std::vector<Vector> v;
    for (int i = 0; i < 62; ++i) {
        v.push_back({100.0f * static_cast<float>(i), 0.0f, 0.0f});
    }
    v.push_back({6100.0f, 6100.0f, 0.0f});
    v.push_back({0.0f, 12200.0f, 0.0f});
    return v;
}

TEST(FanStart, TheStartAvoidsSliversAndTiesKeepTheFirst)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"a triangle has one fan", {{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}}, 0},
        {"a square's starts all tie: the first",
         {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 0.0f}, {0.0f, 4.0f, 0.0f}},
         0},
        {"a sliver at the start moves to the first wide start", roof(4), 1},
        {"a sliver at the start moves to the first wide start, later in the list", roof(2), 3},
        {"a start beside the sliver moves too", roof(3), 2},
        {"a wide start first stays", roof(0), 0},
        {"of two wide starts that tie, the first", roof(1), 0},
        {"a vertex in the middle of an edge: the fan starts there, no degenerate triangle",
         {{0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 0.0f}, {0.0f, 10.0f, 0.0f}},
         1},
        {"a hexagon tilted out of the axes: rounding makes no start better",
         {{0.0f, 0.0f, 0.0f},
          {0.866025f, 0.5f, 0.3f},
          {0.866025f, 1.5f, 0.9f},
          {0.0f, 2.0f, 1.2f},
          {-0.866025f, 1.5f, 0.9f},
          {-0.866025f, 0.5f, 0.3f}},
         0, false},
        {"all on one line: every fan degenerate", {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}}, 0},
        {"a repeated vertex: every fan degenerate",
         {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 0.0f}, {0.0f, 4.0f, 0.0f}},
         0},
        {"all at one point", {{3.0f, 3.0f, 3.0f}, {3.0f, 3.0f, 3.0f}, {3.0f, 3.0f, 3.0f}, {3.0f, 3.0f, 3.0f}}, 0},
        {"a vertex that is not a number", {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {4.0f, nan, 0.0f}, {0.0f, 4.0f, 0.0f}}, 0},
        {"64 vertices whose products overflow a double: the larger still wins", long_floor(), 63},
        // A corner turned inward: the fans from the two far corners, the
        // widest, fold over themselves; those from the tip and from the
        // inward corner cover the polygon, and tie.
        {"a chevron: the first start whose fan covers it, not the widest",
         {{0.0f, 0.0f, 0.0f}, {10.0f, 5.0f, 0.0f}, {0.0f, 10.0f, 0.0f}, {3.0f, 5.0f, 0.0f}},
         1},
        {"the chevron from its inward corner",
         {{3.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {10.0f, 5.0f, 0.0f}, {0.0f, 10.0f, 0.0f}},
         0},
        {"the chevron standing as a wall, wound the other way",
         {{0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 10.0f}, {10.0f, 0.0f, 5.0f}},
         1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(start_of(c.vertices), c.start) << c.name;
        if (!c.exact) {
            continue;
        }
        // Far from the origin and larger, the same start.
        std::vector<Vector> moved = c.vertices;
        for (Vector& v : moved) {
            v = Vector{v.x * 8.0f + 20480.0f, v.y * 8.0f - 32768.0f, v.z * 8.0f + 4096.0f};
        }
        EXPECT_EQ(start_of(moved), c.start) << c.name << ", moved and scaled";
    }
    EXPECT_EQ(start_of({}), 0) << "no vertices";
}

} // namespace

namespace {

struct Point {
    double x, y;
};

// The polygon's area, signed by its winding.
double signed_area(const std::vector<Point>& p, const std::vector<int32_t>& order)
{
    double a = 0.0;
    for (size_t i = 0; i < order.size(); ++i) {
        const Point& u = p[static_cast<size_t>(order[i])];
        const Point& v = p[static_cast<size_t>(order[(i + 1) % order.size()])];
        a += u.x * v.y - v.x * u.y;
    }
    return a / 2.0;
}

// Whether q lies inside the polygon (by crossings), outside, or within 1e-6
// of an edge, where coverage is a matter of rounding.
enum class Place { INSIDE, OUTSIDE, EDGE };
Place place_of(const std::vector<Point>& p, const Point& q)
{
    bool in = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % p.size()];
        const double ex = b.x - a.x;
        const double ey = b.y - a.y;
        const double t = std::clamp(((q.x - a.x) * ex + (q.y - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        if (std::hypot(a.x + t * ex - q.x, a.y + t * ey - q.y) < 1e-6) {
            return Place::EDGE;
        }
        if ((a.y > q.y) != (b.y > q.y) && q.x < a.x + (q.y - a.y) * ex / ey) {
            in = !in;
        }
    }
    return in ? Place::INSIDE : Place::OUTSIDE;
}

// The floor's rectangle 30 by 10 with two corners turned inward by e on its
// bottom edge and two on its top: from every vertex some edge faces away,
// so no fan covers it.
std::vector<Point> zigzag(double e)
{
    return {{0, 0}, {10, e}, {15, 0}, {20, e}, {30, 0}, {30, 10}, {20, 10 - e}, {15, 10}, {10, 10 - e}, {0, 10}};
}

// A comb: four deep teeth, the cut far from any fan.
std::vector<Point> comb()
{
    std::vector<Point> p = {{0, 0}, {40, 0}};
    for (int t = 3; t >= 0; --t) {
        const double x = 10.0 * t;
        p.push_back({x + 10, 20});
        p.push_back({x + 7, 20});
        p.push_back({x + 7, 4});
        p.push_back({x + 3, 4});
        p.push_back({x + 3, 20});
        p.push_back({x, 20});
    }
    p.pop_back();
    p.push_back({0, 20});
    return p;
}

struct EarCase {
    const char* name;
    std::vector<Point> shape;
    bool reversed;      // wound the other way
    bool wall;          // standing in the x-z plane, moved far from the origin
};

TEST(FanStart, APolygonNoFanCoversIsCutIntoEarsThatCoverItOnce)
{
    std::vector<Point> middle = zigzag(1.0);
    middle.insert(middle.begin() + 7, Point{17.5, 9.5}); // a vertex in the middle of an edge
    const std::vector<EarCase> cases = {
        {"a zigzag", zigzag(1.0), false, false},
        {"a zigzag turned in by rounding", zigzag(0.01), false, false},
        {"a zigzag wound the other way", zigzag(1.0), true, false},
        {"a zigzag standing as a wall, far off", zigzag(0.01), false, true},
        {"a zigzag with a vertex in the middle of an edge", middle, false, false},
        {"a comb", comb(), false, false},
        {"a comb wound the other way, as a wall", comb(), true, true},
    };
    for (const EarCase& c : cases) {
        std::vector<Point> p = c.shape;
        if (c.reversed) {
            std::reverse(p.begin(), p.end());
        }
        std::vector<Vector> v;
        for (const Point& q : p) {
            const auto x = static_cast<float>(q.x);
            const auto y = static_cast<float>(q.y);
            v.push_back(c.wall ? Vector{x + 8192.0f, -4096.0f, y + 1024.0f} : Vector{x, y, 0.0f});
        }
        // What the float vertices are, back in the shape's own plane.
        for (size_t i = 0; i < p.size(); ++i) {
            p[i] = c.wall ? Point{double{v[i].x} - 8192.0, double{v[i].z} - 1024.0} : Point{v[i].x, v[i].y};
        }
        std::vector<const Vector*> pointers;
        for (const Vector& q : v) {
            pointers.push_back(&q);
        }
        const auto count = static_cast<int32_t>(v.size());
        ASSERT_FALSE(some_fan_fits(pointers.data(), count)) << c.name;
        std::vector<int32_t> order(p.size());
        for (size_t i = 0; i < p.size(); ++i) {
            order[i] = static_cast<int32_t>(i);
        }
        const double area = signed_area(p, order);
        // Every fan overdraws or misses: its triangles' areas, taken as
        // drawn, add up to more than the polygon's.
        for (int32_t s = 0; s < count; ++s) {
            double drawn = 0.0;
            for (int32_t k = 1; k + 1 < count; ++k) {
                drawn += std::fabs(signed_area(p, {s, (s + k) % count, (s + k + 1) % count}));
            }
            EXPECT_GT(drawn, std::fabs(area) * (1.0 + 1e-7)) << c.name << ", the fan from " << s;
        }

        const std::vector<int32_t> t = cut_ears(pointers.data(), count);
        ASSERT_EQ(t.size(), 3 * (p.size() - 2)) << c.name;
        EXPECT_EQ(t, cut_ears(pointers.data(), count)) << c.name << ": cut the same way again";
        double sum = 0.0;
        for (size_t k = 0; k < t.size(); k += 3) {
            ASSERT_TRUE(t[k] >= 0 && t[k] < count && t[k + 1] >= 0 && t[k + 1] < count && t[k + 2] >= 0 &&
                        t[k + 2] < count)
                << c.name;
            const double a = signed_area(p, {t[k], t[k + 1], t[k + 2]});
            EXPECT_GE(a * area, 0.0) << c.name << ", triangle " << k / 3 << " turns against the winding";
            sum += a;
        }
        EXPECT_NEAR(sum, area, std::fabs(area) * 1e-9) << c.name << ": the triangles' areas add up to the polygon's";
        // Points of a grid, but for those on an edge: once inside, never outside.
        for (double y = -0.37; y < 21.0; y += 0.5) {
            for (double x = -0.61; x < 41.0; x += 0.5) {
                const Place where = place_of(p, {x, y});
                if (where == Place::EDGE) {
                    continue;
                }
                int covered = 0;
                bool on_edge = false;
                for (size_t k = 0; k < t.size(); k += 3) {
                    const Place in = place_of({p[static_cast<size_t>(t[k])], p[static_cast<size_t>(t[k + 1])],
                                               p[static_cast<size_t>(t[k + 2])]},
                                              {x, y});
                    covered += in == Place::INSIDE ? 1 : 0;
                    on_edge = on_edge || in == Place::EDGE;
                }
                if (!on_edge) {
                    ASSERT_EQ(covered, where == Place::INSIDE ? 1 : 0) << c.name << " at (" << x << ", " << y << ")";
                }
            }
        }
    }
    const Vector square[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    const Vector* const sp[4] = {&square[0], &square[1], &square[2], &square[3]};
    EXPECT_TRUE(some_fan_fits(sp, 4)) << "a square";
    EXPECT_TRUE(cut_ears(sp, 2).empty()) << "two vertices";
}

} // namespace
