// A partition turned off the axes with an arch of stones, drawn as an editor
// saves it (corners rounded to six digits), in a sealed room: the wall's
// brushes give faces a hundred-thousandth apart that must not open a crack
// from the room to the void.
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/read/level_from_brush_map.h"

#include "tools/mapgen/brush_map_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Point = std::array<double, 3>;
using Point2 = std::array<double, 2>; // along the wall, up

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text) == "-0" ? "0" : text;
}

std::string face(const Point& a, const Point& b, const Point& c)
{
    std::string out;
    for (const Point& p : {a, b, c}) {
        out += "( " + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + " ) ";
    }
    return out + "stone [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n";
}

Point minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point cross(const Point& a, const Point& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A wall 32 thick turned `degrees` about the vertical, its brushes prisms
// of polygons in the wall's plane.
class TurnedWall {
public:
    explicit TurnedWall(double degrees)
        : c_(std::cos(degrees * std::numbers::pi / 180.0)), s_(std::sin(degrees * std::numbers::pi / 180.0))
    {
    }

    Point at(double u, double v, double z) const { return {u * c_ - v * s_, u * s_ + v * c_, z}; }

    std::string prism(std::vector<Point2> poly) const
    {
        double area = 0.0;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Point2& p = poly[i];
            const Point2& q = poly[(i + 1) % poly.size()];
            area += p[0] * q[1] - q[0] * p[1];
        }
        if (area < 0.0) {
            std::reverse(poly.begin(), poly.end()); // counterclockwise, as the editor keeps them
        }
        std::string out = "{\n";
        // (a - b) x (c - b) points out of the brush.
        const auto out_face = [&](Point a, const Point& b, Point c, const Point& outward) {
            if (dot(cross(minus(a, b), minus(c, b)), outward) < 0.0) {
                std::swap(a, c);
            }
            out += face(a, b, c);
        };
        Point2 mid{};
        for (const Point2& p : poly) {
            mid = {mid[0] + p[0] / static_cast<double>(poly.size()), mid[1] + p[1] / static_cast<double>(poly.size())};
        }
        for (size_t i = 0; i < poly.size(); ++i) {
            const Point2& p = poly[i];
            const Point2& q = poly[(i + 1) % poly.size()];
            const Point edge_mid = at((p[0] + q[0]) / 2 - mid[0], 0, (p[1] + q[1]) / 2 - mid[1]);
            const Point away = {edge_mid[0], edge_mid[1], edge_mid[2]}; // from the middle to the edge
            out_face(at(p[0], -16, p[1]), at(p[0], 16, p[1]), at(q[0], -16, q[1]), away);
        }
        for (const double v : {16.0, -16.0}) {
            const Point2& p = poly[0];
            out_face(at(p[0], v, p[1]), at(p[0] + 64, v, p[1]), at(p[0], v, p[1] + 64), at(0, v, 0));
        }
        return out + "}\n";
    }

private:
    double c_;
    double s_;
};

// A room 1024 wide and 320 high split by the turned wall; its door is an
// arch of `stones` stones springing at 160, 96 wide inside, 24 deep, with
// a filling above each stone up to the wall's top.
std::string arch_level(double degrees, int stones, bool sealed)
{
    const double top = 320, spring = 160, inner = 96, outer = 120, end = 560;
    const TurnedWall wall(degrees);
    std::string brushes = maptext::hollow_room({-512, -512, 0}, {512, 512, 320}, "stone");
    if (!sealed) {
        const std::string ceiling = maptext::box({-512, -512, 320}, {512, 512, 336}, "stone");
        brushes.erase(brushes.find(ceiling), ceiling.size());
    }
    brushes += wall.prism({{{-end, 0}, {-inner, 0}, {-inner, top}, {-end, top}}});
    brushes += wall.prism({{{inner, 0}, {end, 0}, {end, top}, {inner, top}}});
    const auto on = [&](double a, double r) { return Point2{r * std::cos(a), spring + r * std::sin(a)}; };
    // Where a ray from the arch's middle leaves the box over the stones.
    const auto edge = [&](double a) {
        const double du = std::cos(a), dz = std::sin(a);
        double t = (top - spring) / std::max(dz, 1e-12);
        if (std::fabs(du) > 1e-12) {
            t = std::min(t, outer / std::fabs(du));
        }
        return Point2{t * du, spring + t * dz};
    };
    for (int i = 0; i < stones; ++i) {
        const double a0 = std::numbers::pi * i / stones, a1 = std::numbers::pi * (i + 1) / stones;
        brushes += wall.prism({on(a0, inner), on(a1, inner), on(a1, outer), on(a0, outer)});
        std::vector<Point2> fill{on(a0, outer), on(a1, outer), edge(a1)};
        for (const Point2& corner : {Point2{outer, top}, Point2{-outer, top}}) {
            const double a = std::atan2(corner[1] - spring, corner[0]);
            if (a > a0 && a < a1) {
                fill.push_back(corner);
            }
        }
        fill.push_back(edge(a0));
        std::vector<Point2> corners;
        for (const Point2& p : fill) {
            if (std::none_of(corners.begin(), corners.end(), [&](const Point2& q) {
                    return std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) < 1e-6;
                })) {
                corners.push_back(p);
            }
        }
        // In turn about their middle, from the lowest angle up.
        Point2 mid{};
        const double share = 1.0 / static_cast<double>(corners.size());
        for (const Point2& p : corners) {
            mid = {mid[0] + p[0] * share, mid[1] + p[1] * share};
        }
        std::sort(corners.begin(), corners.end(), [&](const Point2& p, const Point2& q) {
            return std::atan2(p[1] - mid[1], p[0] - mid[0]) < std::atan2(q[1] - mid[1], q[0] - mid[0]);
        });
        if (corners.size() >= 3) {
            brushes += wall.prism(corners);
        }
    }
    return maptext::world(brushes, "", true) + maptext::start(-300, 0, 24);
}

bool compiles(const std::string& text, std::string& error)
{
    mapgen::BrushMap map;
    mapgen::LevelModel level;
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    return mapgen::read_brush_map(text, map, error) && mapgen::level_from_brush_map(map, level, error) &&
           mapgen::compile_level(level, files, report, error);
}

TEST(TurnedArch, ASealedRoomDoesNotLeakWhateverTheTurnAndTheStonesAndAnOpenOneDoes)
{
    // Before the mend 9 and 12 stones turned 23 degrees, and 9 and 13 turned
    // 31, leaked through a crack between the faces of the wall; 11 did not here.
    const struct {
        double degrees;
        int stones;
    } walls[] = {{23, 9}, {23, 11}, {23, 12}, {31, 9}, {31, 13}};
    for (const auto& w : walls) {
        SCOPED_TRACE(std::to_string(w.stones) + " stones turned " + number(w.degrees));
        std::string error;
        EXPECT_TRUE(compiles(arch_level(w.degrees, w.stones, true), error)) << error;
    }
    std::string error;
    EXPECT_FALSE(compiles(arch_level(23, 11, false), error));
    EXPECT_EQ(error.rfind("leak: ", 0), 0u) << error;
}

} // namespace
