// The light keys of level editors, each in a small map as an editor writes
// it, compiled the whole way and measured on the written lightmap.bin and
// geometry.txt: the level of the sample nearest a point of a face.
#include "tools/mapgen/brush_map_build.h"
#include "tools/mapgen/light/light_falloff.h"
#include "tools/mapgen/light/light_map.h"
#include "tools/mapgen/light/light_palette.h"

#include "tools/mapgen/brush_map_text.h"
#include "support/scratch_dir.h"
#include "tools/import/image_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace light_keys_test {

using P3 = std::array<double, 3>;
using Levels = std::array<int, 3>; // red, green, blue of a sample, 64 as painted

P3 minus(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot3(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
P3 cross3(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// What the client reads of a compiled map: polygons with their faces' texture
// mapping, and each polygon's lightmap from lightmap.bin.
class WrittenLight {
public:
    explicit WrittenLight(const mapgen::MapFiles& files)
    {
        read_geometry(lines(files, "geometry.txt"));
        const mapgen::MapFile* lm = files.find("lightmap.bin");
        if (lm != nullptr) {
            read_lightmap(lm->bytes);
        }
    }

    // The levels of the sample nearest x on the polygon holding x whose
    // front faces along `normal`; -1s when none holds it.
    Levels at(const P3& x, const P3& normal) const
    {
        for (size_t p = 0; p < polygons_.size(); ++p) {
            const Polygon& poly = polygons_[p];
            if (dot3(poly.normal, normal) < 0.99 || !holds(poly, x) || !maps_[p].lit) {
                continue;
            }
            const Face& f = faces_[static_cast<size_t>(poly.face)];
            const P3 d = minus(x, f.origin);
            const double uu = dot3(f.u, f.u), uv = dot3(f.u, f.v), vv = dot3(f.v, f.v);
            const double du = dot3(d, f.u), dv = dot3(d, f.v);
            const double det = uu * vv - uv * uv;
            const double s = (du * vv - dv * uv) / det;
            const double t = (dv * uu - du * uv) / det;
            const Map& m = maps_[p];
            const int c = std::clamp(static_cast<int>(std::lround((s - m.s0) / 16.0)), 0, m.width - 1);
            const int r = std::clamp(static_cast<int>(std::lround((t - m.t0) / 16.0)), 0, m.height - 1);
            const uint8_t index = data_.at(m.offset + static_cast<size_t>(r * m.width + c));
            const size_t colour = 3 * (static_cast<size_t>(m.colour) + index);
            return {colours_.at(colour) >> 1, colours_.at(colour + 1) >> 1, colours_.at(colour + 2) >> 1};
        }
        return {-1, -1, -1};
    }

private:
    struct Face {
        P3 origin{}, u{}, v{};
    };
    struct Polygon {
        int face = 0;
        std::vector<P3> corners;
        P3 normal{};
    };
    struct Map {
        bool lit = false;
        int s0 = 0, t0 = 0, width = 0, height = 0, colour = 0;
        size_t offset = 0;
    };

    static std::vector<std::string> lines(const mapgen::MapFiles& files, const char* name)
    {
        const mapgen::MapFile* f = files.find(name);
        std::istringstream in(f != nullptr ? std::string(f->bytes.begin(), f->bytes.end()) : std::string());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] != '#') {
                out.push_back(line);
            }
        }
        return out;
    }

    static P3 point(const std::string& line)
    {
        P3 p{};
        std::istringstream(line) >> p[0] >> p[1] >> p[2];
        return p;
    }

    void read_geometry(const std::vector<std::string>& l)
    {
        ASSERT_GT(l.size(), 7u);
        size_t at = 1; // the header
        const int models = std::stoi(l[at++]);
        const int vertices = std::stoi(l[at++]);
        const int unused = std::stoi(l[at++]);
        const int faces = std::stoi(l[at++]);
        const int polygons = std::stoi(l[at++]);
        ++at; // the corner count
        at += static_cast<size_t>(models);
        std::vector<P3> v;
        for (int i = 0; i < vertices; ++i) {
            v.push_back(point(l.at(at++)));
        }
        at += static_cast<size_t>(unused);
        for (int i = 0; i < faces; ++i) {
            ++at; // plane, patch, flags
            Face f;
            f.origin = point(l.at(at++));
            f.u = point(l.at(at++));
            f.v = point(l.at(at++));
            faces_.push_back(f);
        }
        for (int i = 0; i < polygons; ++i) {
            std::istringstream in(l.at(at++));
            Polygon p;
            int n = 0;
            in >> p.face >> n;
            for (int k = 0; k < n; ++k) {
                int index = 0;
                int zero = 0;
                in >> index >> zero;
                p.corners.push_back(v.at(static_cast<size_t>(index)));
            }
            // Clockwise seen from the front; corners on the edges (seams) may
            // lie in line, so the normal is summed over every edge.
            P3 c{};
            for (size_t k = 0; k < p.corners.size(); ++k) {
                const P3 e = cross3(p.corners[(k + 1) % p.corners.size()], p.corners[k]);
                c = {c[0] + e[0], c[1] + e[1], c[2] + e[2]};
            }
            const double len = std::sqrt(dot3(c, c));
            p.normal = {c[0] / len, c[1] / len, c[2] / len};
            polygons_.push_back(p);
        }
    }

    static uint32_t word(const std::vector<uint8_t>& b, size_t at)
    {
        uint32_t w = 0;
        std::memcpy(&w, b.data() + at, 4); // the machine is little-endian, as the file
        return w;
    }

    void read_lightmap(const std::vector<uint8_t>& b)
    {
        ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "LIMP");
        std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
        for (size_t at = 4; at + 8 <= b.size();) {
            const uint32_t size = word(b, at + 4);
            chunks.emplace_back(std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4),
                                std::vector<uint8_t>(b.begin() + static_cast<long>(at) + 8,
                                                     b.begin() + static_cast<long>(at + 8 + size)));
            at += 8 + size;
        }
        ASSERT_EQ(chunks.size(), 4u);
        const std::vector<uint8_t>& pold = chunks[1].second;
        size_t at = 0;
        for (size_t p = 0; p < polygons_.size(); ++p) {
            Map m;
            const uint32_t v = word(pold, at);
            at += 4;
            if (v != 0) {
                m.lit = true;
                const int32_t s0 = static_cast<int32_t>(word(pold, at)), s1 = static_cast<int32_t>(word(pold, at + 4));
                const int32_t t0 = static_cast<int32_t>(word(pold, at + 8)), t1 = static_cast<int32_t>(word(pold, at + 12));
                at += 16;
                m.s0 = s0;
                m.t0 = t0;
                m.width = ((s1 - s0) >> 4) + 1;
                m.height = ((t1 - t0) >> 4) + 1;
                at += 4 * static_cast<size_t>(m.height); // rows: whole, in order
                m.colour = static_cast<int>(word(pold, at));
                m.offset = word(pold, at + 4);
                at += 8 + 8 * (v - 1);
            }
            maps_.push_back(m);
        }
        colours_ = chunks[2].second;
        data_ = chunks[3].second;
    }

    // Whether x lies on the polygon (within a unit of its plane and edges).
    static bool holds(const Polygon& p, const P3& x)
    {
        if (std::fabs(dot3(p.normal, minus(x, p.corners[0]))) > 1.0) {
            return false;
        }
        for (size_t k = 0; k < p.corners.size(); ++k) {
            const P3& a = p.corners[k];
            const P3& b = p.corners[(k + 1) % p.corners.size()];
            // Clockwise from the front: inside lies to the right of each edge.
            const P3 edge = minus(b, a);
            const P3 in = cross3(p.normal, edge);
            const double len = std::sqrt(dot3(in, in));
            if (dot3(in, minus(x, a)) / len > 1.0) {
                return false;
            }
        }
        return true;
    }

    std::vector<Face> faces_;
    std::vector<Polygon> polygons_;
    std::vector<Map> maps_;
    std::vector<uint8_t> colours_;
    std::vector<uint8_t> data_;
};

// A closed box room of the open space lo..hi, walls 16 thick: its ceiling
// wears `ceiling`, the rest `wall`.
std::string room(const maptext::Point& lo, const maptext::Point& hi, const std::string& wall = "rock",
                 const std::string& ceiling = "rock")
{
    const int t = 16;
    const maptext::Point olo{lo[0] - t, lo[1] - t, lo[2] - t};
    const maptext::Point ohi{hi[0] + t, hi[1] + t, hi[2] + t};
    return maptext::box(olo, {lo[0], ohi[1], ohi[2]}, wall) + maptext::box({hi[0], olo[1], olo[2]}, ohi, wall) +
           maptext::box({lo[0], olo[1], olo[2]}, {hi[0], lo[1], ohi[2]}, wall) +
           maptext::box({lo[0], hi[1], olo[2]}, {hi[0], ohi[1], ohi[2]}, wall) +
           maptext::box({lo[0], lo[1], olo[2]}, {hi[0], hi[1], lo[2]}, wall) +
           maptext::box({lo[0], lo[1], hi[2]}, {hi[0], hi[1], ohi[2]}, ceiling);
}

std::string light(const P3& at, const std::string& keys, const char* classname = "light")
{
    std::ostringstream o;
    o << "\"classname\" \"" << classname << "\"\n\"origin\" \"" << at[0] << " " << at[1] << " " << at[2] << "\"\n";
    return maptext::entity(o.str() + keys);
}

// A ridge 256 x 256 at (x, y) on the floor: two slopes from 64 high at its
// sides up to 96 at its middle, meeting along x + 128.
std::string ridge(const int x, const int y)
{
    using maptext::face;
    using maptext::point;
    const char* axes = "[ 1 0 0 0 ] [ 0 -1 0 0 ]";
    return "{\n" + face(point(x, y, 0) + " " + point(x, y + 1, 0) + " " + point(x, y, 1), "rock", false, axes) +
           face(point(x + 256, y, 0) + " " + point(x + 256, y, 1) + " " + point(x + 256, y + 1, 0), "rock", false, axes) +
           face(point(x, y, 0) + " " + point(x, y, 1) + " " + point(x + 1, y, 0), "rock", false, axes) +
           face(point(x, y + 256, 0) + " " + point(x + 1, y + 256, 0) + " " + point(x, y + 256, 1), "rock", false, axes) +
           face(point(x, y, 0) + " " + point(x + 1, y, 0) + " " + point(x, y + 1, 0), "rock", false, axes) +
           face(point(x, y, 64) + " " + point(x, y + 1, 64) + " " + point(x + 128, y, 96), "rock", false, axes) +
           face(point(x + 128, y, 96) + " " + point(x + 128, y + 1, 96) + " " + point(x + 256, y, 64), "rock", false, axes) +
           "}\n";
}

const P3 UP{0, 0, 1};
const P3 EAST{1, 0, 0}; // a wall's face looking along +x

int grey(const Levels& l) { return l[0]; }

struct LightCase {
    const char* name;
    std::string map;
    std::function<void(const WrittenLight&)> expect;
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

// Lights measured without the ambient: the world's minimum light is 0.
const std::string DARK = "\"_minlight\" \"0\"\n";

std::vector<LightCase> cases()
{
    std::vector<LightCase> out;
    // A yard under the sky with a wall across it; the sun travels east and
    // down at 60 degrees, so the wall's shadow falls on its east side, 74
    // units wide.
    out.push_back({"SunShadowFallsWhereTheSunPoints",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}, "rock", "sky1") +
                                      maptext::box({240, 0, 0}, {272, 512, 128}, "rock"),
                                  DARK + "\"_sunlight\" \"200\"\n\"_sun_mangle\" \"0 -60 0\"\n") +
                       maptext::start(100, 256, 24),
                   [](const WrittenLight& w) {
                       const int west = grey(w.at({200, 256, 0}, UP));
                       const int east = grey(w.at({300, 256, 0}, UP));
                       EXPECT_GT(west, 80) << "sunlit";
                       EXPECT_EQ(east, 0) << "in the wall's shadow";
                       EXPECT_EQ(grey(w.at({450, 256, 0}, UP)), west) << "past the shadow, sunlit again";
                   }});
    // A yard half under a roof, lit by the sky's dome only.
    out.push_back({"DomeLightsTheYardMoreThanUnderTheRoof",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}, "rock", "sky1") +
                                      maptext::box({0, 0, 128}, {256, 512, 144}, "rock"),
                                  DARK + "\"_sunlight2\" \"160\"\n") +
                       maptext::start(400, 256, 24),
                   [](const WrittenLight& w) {
                       const int open = grey(w.at({448, 256, 0}, UP));
                       const int roofed = grey(w.at({64, 256, 0}, UP));
                       // The yard's walls hide the low sky: a part of the dome's 80.
                       EXPECT_GE(open, 20);
                       EXPECT_LE(open, 80);
                       EXPECT_LT(roofed * 2, open);
                   }});
    // No light at all, a minimum light of 80: half of it everywhere.
    out.push_back({"MinimumLightIsEvenAndAsTheKeySays",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}), "\"light\" \"80\"\n") + maptext::start(256, 256, 24),
                   [](const WrittenLight& w) {
                       for (const P3& x : {P3{8, 8, 0}, P3{256, 256, 0}, P3{500, 300, 0}}) {
                           EXPECT_EQ(w.at(x, UP), (Levels{40, 40, 40}));
                       }
                       EXPECT_EQ(w.at({0, 256, 128}, EAST), (Levels{40, 40, 40}));
                   }});
    // Cut-outs standing on the floor, a func_wall and a world brush: the
    // floor under them shows through their holes, so it is drawn and lit.
    out.push_back({"TheFloorUnderACutOutIsDrawn",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}) +
                                      maptext::box({300, 0, 0}, {308, 512, 64}, "{fence"),
                                  "\"light\" \"80\"\n") +
                       maptext::entity("\"classname\" \"func_wall\"\n",
                                       maptext::box({100, 0, 0}, {108, 512, 64}, "{fence")) +
                       maptext::start(200, 256, 24),
                   [](const WrittenLight& w) {
                       EXPECT_EQ(w.at({104, 256, 0}, UP), (Levels{40, 40, 40})) << "under the func_wall";
                       EXPECT_EQ(w.at({304, 256, 0}, UP), (Levels{40, 40, 40})) << "under the world's brush";
                   }});
    // Two rooms, one light each 64 above the floor: from right under it to
    // 110 aside (twice as far), a 1/x^2 light keeps less of its light than
    // a linear one. (Its value is lower, so that under it the light stays
    // below the brightest.)
    out.push_back({"InverseSquareFallsOffFasterThanLinear",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}) + room({0, 1024, 0}, {512, 1536, 256}), DARK) +
                       light({256, 256, 64}, "\"light\" \"300\"\n") +
                       light({256, 1280, 64}, "\"light\" \"60\"\n\"delay\" \"2\"\n"),
                   [](const WrittenLight& w) {
                       const double linear = grey(w.at({256 + 110, 256, 0}, UP)) / double(grey(w.at({256, 256, 0}, UP)));
                       const double square =
                           grey(w.at({256 + 110, 1280, 0}, UP)) / double(grey(w.at({256, 1280, 0}, UP)));
                       EXPECT_GT(grey(w.at({256 + 110, 1280, 0}, UP)), 0);
                       EXPECT_LT(grey(w.at({256, 1280, 0}, UP)), 127) << "below the brightest";
                       EXPECT_LT(square, linear * 0.75) << linear << " " << square;
                   }});
    // A spotlight pointing down, a cone of 30 degrees from 192 up: a circle
    // of about 51 units on the floor.
    out.push_back({"SpotlightLightsItsConeOnly",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}), DARK) +
                       light({256, 256, 192}, "\"light\" \"400\"\n\"mangle\" \"0 -90 0\"\n\"angle\" \"30\"\n"),
                   [](const WrittenLight& w) {
                       EXPECT_GT(grey(w.at({256, 256, 0}, UP)), 60);
                       EXPECT_GT(grey(w.at({256 + 32, 256, 0}, UP)), 40);
                       EXPECT_EQ(grey(w.at({256 + 96, 256, 0}, UP)), 0);
                       EXPECT_EQ(grey(w.at({256, 256 - 160, 0}, UP)), 0);
                       EXPECT_EQ(grey(w.at({0, 256, 128}, EAST)), 0) << "a wall outside the cone";
                   }});
    // The light's copies sit on the ceiling panel's faces; the light itself, in a corner, gives none.
    out.push_back({"SurfaceLightsLightTheRoomFromTheirFaces",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}) + maptext::box({192, 192, 240}, {320, 320, 256}, "lamp_panel"),
                                  DARK) +
                       light({16, 16, 16}, "\"light\" \"350\"\n\"_surface\" \"lamp_panel\"\n"),
                   [](const WrittenLight& w) {
                       EXPECT_GT(grey(w.at({256, 256, 0}, UP)), 6) << "under the panel";
                       EXPECT_EQ(grey(w.at({16, 16, 0}, UP)), 0) << "beside the template light, out of the copies' reach";
                   }});
    // Light of no falloff and no angle, so that only the corners' dirt differs.
    out.push_back({"DirtDarkensTheCorners",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}), DARK + "\"_dirt\" \"1\"\n") +
                       light({256, 256, 128}, "\"light\" \"160\"\n\"delay\" \"3\"\n\"_anglescale\" \"0\"\n"),
                   [](const WrittenLight& w) {
                       const int corner = grey(w.at({0, 8, 8}, EAST));
                       const int middle = grey(w.at({0, 256, 128}, EAST));
                       EXPECT_EQ(middle, 80) << "the middle of a wall sees no brush within the dirt's depth";
                       EXPECT_LT(corner, middle - 8);
                       EXPECT_GT(corner, 0);
                   }});
    // A light's own dirt, in rooms side by side along y, each with lights of
    // no falloff and no angle 128 above its middle (value 80: a level of
    // 40 where it is seen): corners darken under a light of "_dirt" 1 alone.
    const auto rooms = [](int count) {
        std::string out;
        for (int k = 0; k < count; ++k) {
            out += room({0, 1024 * k, 0}, {512, 1024 * k + 512, 256});
        }
        return out;
    };
    const auto even = [](int room_number, const std::string& keys) {
        return light({256, 1024.0 * room_number + 256, 128}, "\"light\" \"80\"\n\"delay\" \"3\"\n\"_anglescale\" \"0\"\n" + keys);
    };
    const auto corner = [](const WrittenLight& w, int room_number) { return grey(w.at({0, 1024.0 * room_number + 8, 8}, EAST)); };
    const auto middle = [](const WrittenLight& w, int room_number) {
        return grey(w.at({0, 1024.0 * room_number + 256, 128}, EAST));
    };
    out.push_back({"ALightsOwnDirtDarkensItsCornersInAWorldWithout",
                   maptext::world(rooms(3), DARK) + even(0, "\"_dirt\" \"1\"\n") + even(1, "\"_dirt\" \"0\"\n") +
                       even(2, "\"_dirt\" \"1\"\n") + even(2, ""),
                   [=](const WrittenLight& w) {
                       EXPECT_EQ(middle(w, 0), 40);
                       EXPECT_LT(corner(w, 0), 40 - 4);
                       EXPECT_GT(corner(w, 0), 0);
                       EXPECT_EQ(corner(w, 1), 40) << "the same light of _dirt 0";
                       EXPECT_NEAR(corner(w, 2), corner(w, 0) + 40, 1) << "the other light of the room keeps its corner";
                   }});
    out.push_back({"ALightOfDirtMinusOneKeepsItsCornersInADirtyWorld",
                   maptext::world(rooms(2), DARK + "\"_dirt\" \"1\"\n") + even(0, "\"_dirt\" \"-1\"\n") + even(1, ""),
                   [=](const WrittenLight& w) {
                       EXPECT_EQ(corner(w, 0), 40);
                       EXPECT_EQ(middle(w, 0), 40);
                       EXPECT_LT(corner(w, 1), 40 - 4) << "a light of _dirt 0 beside it";
                   }});
    // The world's darkening (scale 1, gain 1), its half, and less where
    // little is near (the occlusion squared).
    out.push_back({"ALightsOwnDirtScaleAndGainOverrideTheWorlds",
                   maptext::world(rooms(4), DARK + "\"_dirt\" \"1\"\n") + even(0, "") + even(1, "\"_dirtscale\" \"0.5\"\n") +
                       even(2, "\"_dirt\" \"1\"\n\"_dirtgain\" \"0.5\"\n") + even(3, "\"_dirt\" \"1\"\n"),
                   [=](const WrittenLight& w) {
                       const int world = 40 - corner(w, 0);
                       EXPECT_GT(world, 4);
                       EXPECT_NEAR(40 - corner(w, 1), world / 2.0, 1.0);
                       EXPECT_GT(corner(w, 2), corner(w, 0));
                       EXPECT_LT(corner(w, 2), 40);
                       // Each room's rays turn their own way: a level apart at most.
                       EXPECT_NEAR(corner(w, 3), corner(w, 0), 1) << "_dirt 1 in a dirty world darkens once";
                   }});
    // Two pillars on the floor, one a func_wall of "_dirt" -1: the foot of
    // its face toward the light keeps clear of the light's own dirt.
    out.push_back({"ABrushEntitysDirtMinusOneOutweighsALightsOwn",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}) + maptext::box({100, 348, 0}, {164, 412, 128}, "rock"), DARK) +
                       maptext::entity("\"classname\" \"func_wall\"\n\"_dirt\" \"-1\"\n",
                                       maptext::box({100, 100, 0}, {164, 164, 128}, "rock")) +
                       light({400, 256, 128}, "\"light\" \"80\"\n\"delay\" \"3\"\n\"_anglescale\" \"0\"\n\"_dirt\" \"1\"\n"),
                   [](const WrittenLight& w) {
                       EXPECT_EQ(grey(w.at({164, 132, 8}, EAST)), 40);
                       EXPECT_LT(grey(w.at({164, 380, 8}, EAST)), 40 - 4) << "the world's pillar";
                   }});
    // A narrow spot on the floor's middle; the walls get none of it, only
    // what the floor throws back.
    out.push_back({"BounceLiftsTheShadowedWall",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}), DARK + "\"_bounce\" \"1\"\n") +
                       light({256, 256, 192}, "\"light\" \"600\"\n\"mangle\" \"0 -90 0\"\n\"angle\" \"60\"\n\"delay\" \"3\"\n"),
                   [](const WrittenLight& w) {
                       EXPECT_EQ(grey(w.at({256, 256, 0}, UP)), 127) << "the brightest, 255 of the editors'";
                       EXPECT_GE(grey(w.at({0, 256, 64}, EAST)), 4);
                       EXPECT_LT(grey(w.at({0, 256, 64}, EAST)), 80);
                   }});
    // Half-Life's "r g b brightness".
    out.push_back({"HalfLifeLightIsOrange",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}), DARK) +
                       light({256, 256, 64}, "\"_light\" \"255 128 0 200\"\n"),
                   [](const WrittenLight& w) {
                       const Levels l = w.at({256, 256, 0}, UP);
                       EXPECT_GT(l[0], 50);
                       EXPECT_NEAR(l[1], l[0] / 2, 1);
                       EXPECT_EQ(l[2], 0);
                   }});
    // Half-Life's sun, straight down from its "pitch", its colour and value from "_light".
    out.push_back({"HalfLifeSunFromItsAnglesAndLight",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}, "rock", "sky1"), DARK) +
                       light({256, 256, 128}, "\"angles\" \"0 90 0\"\n\"pitch\" \"-90\"\n\"_light\" \"255 255 0 200\"\n",
                             "light_environment"),
                   [](const WrittenLight& w) { EXPECT_EQ(w.at({256, 256, 0}, UP), (Levels{100, 100, 0})); }});
    // A dark room, a pillar of its own minimum light, shadowing nothing.
    out.push_back({"BrushEntityMinimumLight",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}), DARK) +
                       maptext::entity("\"classname\" \"func_wall\"\n\"_minlight\" \"120\"\n\"_minlight_color\" \"255 0 0\"\n",
                                       maptext::box({200, 200, 0}, {300, 300, 128}, "rock")) +
                       maptext::start(64, 64, 24),
                   [](const WrittenLight& w) {
                       EXPECT_EQ(w.at({256, 256, 128}, UP), (Levels{60, 0, 0}));
                       EXPECT_EQ(w.at({256, 100, 0}, UP), (Levels{0, 0, 0})) << "the world keeps its own";
                   }});
    // Two ridges lit from one side, one smooth: across its crest the light
    // changes little, where the other's two slopes differ by far.
    out.push_back({"PhongSmoothsTheLightAcrossEdges",
                   maptext::world(room({0, 0, 0}, {512, 512, 256}) + room({0, 1024, 0}, {512, 1536, 256}), DARK) +
                       maptext::entity("\"classname\" \"func_wall\"\n\"_phong\" \"1\"\n", ridge(128, 128)) +
                       maptext::entity("\"classname\" \"func_wall\"\n", ridge(128, 1152)) +
                       light({32, 256, 200}, "\"light\" \"200\"\n\"delay\" \"3\"\n\"_anglescale\" \"1\"\n") +
                       light({32, 1280, 200}, "\"light\" \"200\"\n\"delay\" \"3\"\n\"_anglescale\" \"1\"\n"),
                   [](const WrittenLight& w) {
                       const P3 left = {-32.0 / std::sqrt(32.0 * 32 + 128 * 128), 0, 128.0 / std::sqrt(32.0 * 32 + 128 * 128)};
                       const P3 right = {-left[0], 0, left[2]};
                       const int sharp = grey(w.at({248, 1280, 94}, left)) - grey(w.at({264, 1280, 94}, right));
                       const int smooth = grey(w.at({248, 256, 94}, left)) - grey(w.at({264, 256, 94}, right));
                       EXPECT_GT(sharp, 24);
                       EXPECT_LT(std::abs(smooth) * 3, sharp) << smooth << " " << sharp;
                   }});
    return out;
}

class LightKeys : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightKeys, MeasuredOnTheWrittenLightmap)
{
    const LightCase& c = GetParam();
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    std::string error;
    ASSERT_TRUE(mapgen::build_brush_map(c.map, {"base", "pictures", "level"}, files, report,
                                        [](const std::string&) {}, error))
        << error;
    c.expect(WrittenLight(files));
}

INSTANTIATE_TEST_SUITE_P(Keys, LightKeys, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<LightCase>& i) { return std::string(i.param.name); });

// A white room on a red floor (pictures the compiler imports), lit by a
// narrow spot on the floor's middle: the walls get only what the floor
// throws back, grey without "_bouncecolorscale" and red with it at 1.
TEST(LightKeys, BouncedLightTakesTheColourOfTheFaceItLeaves)
{
    scratch::ScratchDir dir("light_bounce_colour");
    ASSERT_FALSE(dir.root().empty());
    std::filesystem::create_directories(dir.path("pictures"));
    const auto picture = [&dir](const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
        tools::RgbaImage image;
        image.width = 64;
        image.height = 64;
        for (int i = 0; i < image.width * image.height; ++i) {
            image.rgba.insert(image.rgba.end(), {r, g, b, 255});
        }
        const std::vector<uint8_t> bytes = image_bytes::png_bytes(image, false);
        std::ofstream(dir.path("pictures/" + name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    picture("white", 255, 255, 255);
    picture("red", 255, 0, 0);
    const auto wall = [&](const std::string& keys) {
        const std::string map =
            maptext::world(room({0, 0, 0}, {512, 512, 256}, "white", "white") + maptext::box({0, 0, 0}, {512, 512, 8}, "red"),
                           DARK + "\"_bounce\" \"1\"\n" + keys) +
            light({256, 256, 192}, "\"light\" \"600\"\n\"mangle\" \"0 -90 0\"\n\"angle\" \"60\"\n\"delay\" \"3\"\n");
        mapgen::MapFiles files;
        mapgen::CompileReport report;
        std::string error;
        EXPECT_TRUE(mapgen::build_brush_map(map, {dir.path("base"), dir.path("pictures"), "level"}, files, report,
                                            [](const std::string&) {}, error))
            << error;
        return WrittenLight(files).at({0, 256, 96}, EAST);
    };
    const Levels grey_wall = wall("");
    EXPECT_GT(grey_wall[0], 4);
    EXPECT_EQ(grey_wall[1], grey_wall[0]);
    EXPECT_EQ(grey_wall[2], grey_wall[0]);
    const Levels red_wall = wall("\"_bouncecolorscale\" \"1\"\n");
    EXPECT_GT(red_wall[0], grey_wall[0]) << "red reflected fully where grey reflects half";
    EXPECT_EQ(red_wall[1], 0);
    EXPECT_EQ(red_wall[2], 0);
}

// A lightmap of 32 x 32 samples in smooth coloured ramps (dirt, bounce and
// coloured lights make such) holds more colours than its table: each
// sample keeps within two levels of its own and most within one, where
// dropping low bits left bands of four levels.
TEST(LightPalette, SmoothRampsOfManyColoursKeepWithinALevel)
{
    std::vector<mapgen::LightColour> texels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            texels.push_back({static_cast<uint8_t>(2 * (20 + x + y / 2)), static_cast<uint8_t>(2 * (10 + x / 2 + y)),
                              static_cast<uint8_t>(2 * (5 + x * y / 24))});
        }
    }
    std::vector<mapgen::LightColour> palette;
    std::vector<uint8_t> indices;
    mapgen::light_palette(texels, palette, indices);
    ASSERT_LE(palette.size(), mapgen::LIGHT_PALETTE_MOST);
    ASSERT_EQ(indices.size(), texels.size());
    int worst = 0;
    double total = 0.0;
    for (size_t i = 0; i < texels.size(); ++i) {
        for (size_t k = 0; k < 3; ++k) {
            // As the engine reads them: levels of 0-127.
            const int off = std::abs((palette[indices[i]][k] >> 1) - (texels[i][k] >> 1));
            worst = std::max(worst, off);
            total += off;
        }
    }
    EXPECT_LE(worst, 2) << "levels off at worst";
    EXPECT_LT(total / (3.0 * static_cast<double>(texels.size())), 0.5) << "levels off on average";
}

} // namespace light_keys_test

namespace light_keys_test {

// The falloffs of "delay" 0 to 5 and "_falloff", by their formulas, each
// with the distance where it reaches no further.
TEST(LightFalloff, EachDelayFadesByItsFormula)
{
    const struct {
        mapgen::LightFalloff falloff;
        double scale;
        double linear_end;
        double d;
        double value; // of a light of 300
    } cases[] = {
        {mapgen::LightFalloff::LINEAR, 1.0, 0.0, 100.0, 200.0},
        {mapgen::LightFalloff::LINEAR, 2.0, 0.0, 100.0, 100.0}, // "wait" 2
        {mapgen::LightFalloff::LINEAR, 1.0, 600.0, 150.0, 225.0}, // "_falloff" 600
        {mapgen::LightFalloff::INVERSE, 1.0, 0.0, 256.0, 150.0},
        {mapgen::LightFalloff::INVERSE_SQUARE, 1.0, 0.0, 256.0, 75.0},
        {mapgen::LightFalloff::NONE, 1.0, 0.0, 5000.0, 300.0},
        {mapgen::LightFalloff::LOCAL_MINIMUM, 1.0, 0.0, 5000.0, 300.0},
        {mapgen::LightFalloff::INVERSE_SQUARE_SOFT, 1.0, 0.0, 128.0, 75.0},
    };
    for (const auto& c : cases) {
        mapgen::BakeLight l;
        l.value = 300.0;
        l.falloff = c.falloff;
        l.scale = c.scale;
        l.linear_end = c.linear_end;
        SCOPED_TRACE(static_cast<int>(c.falloff));
        EXPECT_DOUBLE_EQ(mapgen::falloff_value(l, c.d), c.value);
        const double reach = mapgen::light_reach(l);
        if (reach < mapgen::LIGHT_REACH_MOST) {
            EXPECT_LE(mapgen::falloff_value(l, reach * 1.001), mapgen::LIGHT_VALUE_LEAST * 1.01);
            EXPECT_GT(mapgen::falloff_value(l, reach * 0.9), 0.0);
        }
    }
    EXPECT_DOUBLE_EQ(mapgen::incidence(0.5, 0.5), 0.75);
    EXPECT_DOUBLE_EQ(mapgen::incidence(-0.1, 0.0), 0.0) << "nothing from behind";
}

} // namespace light_keys_test
