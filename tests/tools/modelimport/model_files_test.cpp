// The model files people download: image paths written on Windows, polygons
// of hundreds of corners, meshes beyond the form's limits (--simplify),
// texture coordinates that repeat, vertex colours, coordinates that are no
// numbers, files that are no OBJ text, and names with bytes a terminal
// would act on.
#include "model_import_fixture.h"
#include "tools/import/image_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr float FIXED = 65536.0f; // a texel in a triangle's u and v

std::string red_png_of(const TempTree& tree, const std::string& stem)
{
    using namespace image_fixture;
    tree.make_dir(std::filesystem::path(stem).parent_path().string());
    return write_image(tree, stem, Format::Png, make_image(16, 16, [](int, int) { return rgba(220, 20, 10); }));
}

// A material file's image names in the forms Windows programs write them: a
// backslash is a folder separator, and a name that differs from the file's
// only in letter case takes that file, with a warning naming it.
TEST_F(ModelImport, ImagePathsWrittenOnWindowsAreFound)
{
    ASSERT_FALSE(red_png_of(tree_, "src/Tex/skin").empty());
    const struct {
        const char* map_kd;
        const char* took; // the file a warning names, or null for none
    } cases[] = {
        {"Tex\\skin.png", nullptr},
        {".\\Tex\\skin.png", nullptr},
        {".\\tex\\Skin.PNG", "Tex/skin.png"},
        {"TEX/SKIN.png", "Tex/skin.png"},
    };
    const std::string obj = "mtllib m.mtl\nusemtl a\n" +
                            triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map_kd);
        source("m.mtl", std::string("newmtl a\nmap_Kd ") + c.map_kd + "\n");
        ASSERT_TRUE(import({source("w.obj", obj)}, "win")) << error_;
        if (c.took == nullptr) {
            EXPECT_TRUE(warnings_.empty()) << warnings_[0];
        } else {
            ASSERT_EQ(warnings_.size(), 1u);
            EXPECT_NE(warnings_[0].find("took " + tree_.path("src") + "/" + c.took + ", whose name differs only in letter case"),
                      std::string::npos)
                << warnings_[0];
        }
        LoadedModel m;
        load(m, "win");
        ASSERT_TRUE(m.loaded);
        const auto colour = red_blue(m.data.skin_image[0], 8, 8);
        EXPECT_GT(colour.first, colour.second + 100) << "the skin is the red image";
    }
}

// Material files and images are read only when they are files: a pipe (or a
// device) of the name would be read without end. A folder's name is taken
// whole, ':' and all.
TEST_F(ModelImport, OnlyFilesAreReadAsMaterialsAndImages)
{
    tree_.make_dir("src");
    ASSERT_EQ(mkfifo(tree_.path("src/pipe.mtl").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(tree_.path("src/pipe.png").c_str(), 0600), 0);
    const std::string triangle = triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
    source("m.mtl", "newmtl a\nmap_Kd pipe.png\n");
    EXPECT_FALSE(import({source("m.obj", "mtllib m.mtl\nusemtl a\n" + triangle)}, "piped"));
    EXPECT_NE(error_.find("pipe.png: is a pipe (FIFO), not an image file"), std::string::npos) << error_;
    EXPECT_TRUE(nothing_written());

    ASSERT_TRUE(import({source("m.obj", "mtllib pipe.mtl\nusemtl a\n" + triangle)}, "piped")) << error_;
    ASSERT_FALSE(warnings_.empty());
    EXPECT_NE(warnings_[0].find("pipe.mtl' is a pipe (FIFO), not a material library: its materials are not read"),
              std::string::npos)
        << warnings_[0];

    source("a:b/m.mtl", "newmtl a\nKd 1 0 0\n");
    ASSERT_TRUE(import({source("a:b/m.obj", "mtllib m.mtl\nusemtl a\n" + triangle)}, "colon")) << error_;
    EXPECT_TRUE(warnings_.empty()) << warnings_[0];
}

// A convex polygon of n corners in the plane y = 0, counter-clockwise seen from above.
std::string round_polygon_obj(int n)
{
    std::string obj;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        obj += "v " + std::to_string(std::cos(a)) + " 0 " + std::to_string(-std::sin(a)) + "\n";
    }
    obj += "f";
    for (int i = 1; i <= n; ++i) {
        obj += " " + std::to_string(i);
    }
    return obj + "\n";
}

// A polygon of any corner count is read whole: its fan covers the disc.
TEST_F(ModelImport, PolygonsOfHundredsOfCornersImportWhole)
{
    for (const int n : {255, 256, 300, 1000}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(import({source("round.obj", round_polygon_obj(n) + "v 1.2 0 0\nv 1.3 0 0\nv 1.2 0 -0.1\nf -3 -2 -1\n")},
                           "round"))
            << error_;
        LoadedModel m;
        load(m, "round");
        ASSERT_TRUE(m.loaded);
        EXPECT_EQ(m.data.triangles, n - 2 + 1);
        EXPECT_EQ(m.data.vertices, n + 3);
        float area = 0.0f;
        for (int t = 0; t + 1 < m.data.triangles; ++t) {
            const MeshTriangle& tri = m.data.triangle[t];
            const Vec a = m.point(0, static_cast<int>(tri.vertex[0]));
            const Vec c = cross(sub(m.point(0, static_cast<int>(tri.vertex[1])), a),
                                sub(m.point(0, static_cast<int>(tri.vertex[2])), a));
            area += 0.5f * c[2]; // the disc lies in the engine's z = 0, the fan turns one way
        }
        // Points move by up to half a step of 2.3 / 255 in each axis.
        EXPECT_NEAR(std::fabs(area), static_cast<float>(M_PI), 0.05f);
    }
}

// A corner of a long polygon whose index lies beyond an int, or a long, names
// no point of the file: the polygon is refused with its line, never wrapped
// onto one.
TEST_F(ModelImport, LongPolygonIndicesBeyondAnIntNameNothing)
{
    std::string polygon = "vt 0 0\n" + round_polygon_obj(300);
    polygon.pop_back();
    const struct {
        const char* why;
        const char* corner;
    } cases[] = {
        {"a point 2^32 + 1, one past 2^32", "4294967297"},
        {"a texture coordinate 2^32 + 1", "1/4294967297"},
        {"a point below a long, counting back", "-99999999999999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(import({source("far.obj", polygon + " " + c.corner + "\n")}, "far"));
        EXPECT_NE(error_.find(std::string("far.obj, line 302: '") + c.corner + "' names "), std::string::npos) << error_;
        EXPECT_TRUE(nothing_written());
    }
}

// A mesh beyond the form's triangles is refused naming --simplify; with it,
// it is brought within the limits, every frame alike, its texture
// coordinates the file's own and its seam kept: no triangle reaches across
// from u near 1 to u near 0.
TEST_F(ModelImport, SimplifyBringsAMeshBeyondTheLimitsWithinThem)
{
    tree_.make_dir("src");
    using namespace image_fixture;
    ASSERT_FALSE(write_image(tree_, "src/stripes", Format::Png,
                             make_image(64, 64, [](int x, int) { return (x / 8) % 2 ? rgba(250, 250, 250) : rgba(20, 40, 200); }))
                     .empty());
    source("s.mtl", "newmtl s\nmap_Kd stripes.png\n");
    constexpr int SEGMENTS = 54;
    constexpr int RINGS = 36;
    const std::string one = source("ball1.obj", "mtllib s.mtl\nusemtl s\n" + seamed_sphere_obj(SEGMENTS, RINGS));
    const std::string two = source("ball2.obj", "mtllib s.mtl\nusemtl s\n" + seamed_sphere_obj(SEGMENTS, RINGS, 2.0f));
    EXPECT_FALSE(import({one}, "ball"));
    EXPECT_NE(error_.find("3780 triangles; a model holds at most 2048: --simplify reduces it"), std::string::npos)
        << error_;
    EXPECT_TRUE(nothing_written());

    simplify_ = true;
    ASSERT_TRUE(import({one, two}, "ball")) << error_;
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("simplified from 2033 vertices and 3780 triangles to "), std::string::npos)
        << warnings_[0];
    EXPECT_NE(warnings_[0].find("the largest error"), std::string::npos) << warnings_[0];
    LoadedModel m;
    load(m, "ball");
    ASSERT_TRUE(m.loaded);
    EXPECT_LE(m.data.triangles, 2048);
    EXPECT_GT(m.data.triangles, 1500);
    EXPECT_LE(m.data.vertices, 2048);
    ASSERT_EQ(m.data.frames, 2);
    for (int32_t t = 0; t < m.data.triangles; ++t) {
        SCOPED_TRACE(t);
        const MeshTriangle& tri = m.data.triangle[t];
        float lo = 1e9f;
        float hi = -1e9f;
        for (int k = 0; k < 3; ++k) {
            const float u = static_cast<float>(tri.u[k]) / FIXED / 64.0f;
            const float v = static_cast<float>(tri.v[k]) / FIXED / 64.0f;
            EXPECT_NEAR(u * SEGMENTS, std::round(u * SEGMENTS), 1e-2f) << "a texture coordinate of the file";
            EXPECT_NEAR(v * RINGS, std::round(v * RINGS), 1e-2f) << "a texture coordinate of the file";
            lo = std::min(lo, u);
            hi = std::max(hi, u);
            // The second frame is the first, twice as large.
            const Vec a = m.point(0, static_cast<int>(tri.vertex[k]));
            const Vec b = m.point(1, static_cast<int>(tri.vertex[k]));
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(b[j], 2.0f * a[j], 0.05f);
            }
        }
        EXPECT_LT(hi - lo, 0.5f) << "a triangle across the seam";
    }
}

// u and v in texels of the skin of the triangles, over every triangle.
struct TexelRange {
    float lo[2] = {1e9f, 1e9f};
    float hi[2] = {-1e9f, -1e9f};
};

TexelRange texel_range(const LoadedModel& m)
{
    TexelRange r;
    for (int32_t t = 0; t < m.data.triangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            const float uv[2] = {static_cast<float>(m.data.triangle[t].u[k]) / FIXED,
                                 static_cast<float>(m.data.triangle[t].v[k]) / FIXED};
            for (int a = 0; a < 2; ++a) {
                r.lo[a] = std::min(r.lo[a], uv[a]);
                r.hi[a] = std::max(r.hi[a], uv[a]);
            }
        }
    }
    return r;
}

// A polygon of an image's material that spans repeats of it is cut at the
// whole-repeat lines, and each piece moved back onto the skin, without a
// warning; one lying in one repeat is moved back whole. A model with no room
// left for the pieces keeps its polygons, held to the skin's edges as before.
TEST_F(ModelImport, PolygonsOverRepeatsOfTheirImageAreCutOneAPieceARepeat)
{
    ASSERT_FALSE(red_png_of(tree_, "src/red").empty());
    source("m.mtl", "newmtl wood\nmap_Kd red.png\n");
    const std::string quad = "mtllib m.mtl\nusemtl wood\nv 0 0 0\nv 4 0 0\nv 4 0 -2\nv 0 0 -2\n";
    const struct {
        const char* why;
        std::string texcoords;
        int triangles;
        int vertices;
    } cases[] = {
        {"four repeats across", "vt 0 0\nvt 4 0\nvt 4 1\nvt 0 1\n", 8, 10},
        {"two by two", "vt 0 0\nvt 2 0\nvt 2 2\nvt 0 2\n", 8, 9},
        // A point inside the polygon, cut from two pieces, is one vertex.
        {"four by four", "vt 0 0\nvt 4 0\nvt 4 4\nvt 0 4\n", 32, 25},
        {"three by five", "vt 0 0\nvt 3 0\nvt 3 5\nvt 0 5\n", 30, 24},
        {"over the edges of the image", "vt -0.5 0.25\nvt 1.5 0.25\nvt 1.5 0.75\nvt -0.5 0.75\n", 6, 8},
        {"one repeat far off", "vt 3.25 -2\nvt 4 -2\nvt 4 -1\nvt 3.25 -1\n", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(import({source("tiled.obj", quad + c.texcoords + "f 1/1 2/2 3/3 4/4\n")}, "tiled")) << error_;
        EXPECT_TRUE(warnings_.empty()) << warnings_[0];
        LoadedModel m;
        load(m, "tiled");
        ASSERT_TRUE(m.loaded);
        EXPECT_EQ(m.data.triangles, c.triangles);
        EXPECT_EQ(m.data.vertices, c.vertices);
        const TexelRange r = texel_range(m);
        for (int a = 0; a < 2; ++a) {
            EXPECT_GE(r.lo[a], 0.0f) << a;
            EXPECT_LE(r.hi[a], 16.0f) << a;
        }
    }
    // A grid at the form's triangles, every square over two repeats: no room.
    std::string grid = "mtllib m.mtl\nusemtl wood\nvt 0 0\nvt 2 0\nvt 2 1\nvt 0 1\n";
    for (int y = 0; y < 33; ++y) {
        for (int x = 0; x < 33; ++x) {
            grid += "v " + std::to_string(x) + " 0 " + std::to_string(y) + "\n";
        }
    }
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int a = y * 33 + x + 1;
            grid += "f " + std::to_string(a) + "/1 " + std::to_string(a + 33) + "/4 " + std::to_string(a + 34) + "/3 " +
                    std::to_string(a + 1) + "/2\n";
        }
    }
    ASSERT_TRUE(import({source("grid.obj", grid)}, "grid")) << error_;
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("held to its edges"), std::string::npos) << warnings_[0];
    LoadedModel m;
    load(m, "grid");
    ASSERT_TRUE(m.loaded);
    EXPECT_EQ(m.data.triangles, 2048);

    // Beyond the repeats an int counts: held to the skin's edges as well.
    ASSERT_TRUE(
        import({source("far.obj", quad + "vt 0 0\nvt 3e30 0\nvt 3e30 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n")}, "far"))
        << error_;
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("held to its edges"), std::string::npos) << warnings_[0];
}

// The colours of `v x y z r g b` lines are painted into the skin of a
// material without an image, the polygons' corners on their colours; a
// material with an image keeps it, and a warning says they are dropped.
TEST_F(ModelImport, VertexColoursArePaintedIntoAPlainSkin)
{
    const std::string coloured = "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nv 1 1 0 1 0 0\n";
    ASSERT_TRUE(import({source("rgb.obj", coloured + "f 1 2 3\nf 2 4 3\n")}, "rgb")) << error_;
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("the vertex colours of 2 polygons without a material are painted into their skin"),
              std::string::npos)
        << warnings_[0];
    LoadedModel m;
    load(m, "rgb");
    ASSERT_TRUE(m.loaded);
    ASSERT_EQ(m.data.triangles, 2);
    const Texture& skin = m.data.skin_image[0];
    // The engine's palette entry is 0x00BBGGRR at half intensity.
    const auto texel = [&](int32_t u, int32_t v) {
        const int x = std::clamp(static_cast<int>(static_cast<float>(u) / FIXED), 0, static_cast<int>(skin.usize) - 1);
        const int y = std::clamp(static_cast<int>(static_cast<float>(v) / FIXED), 0, static_cast<int>(skin.vsize) - 1);
        const uint32_t e = skin.palette[skin.levels[0].texels[y * skin.usize + x]];
        return std::array<int, 3>{static_cast<int>(e & 0xFF), static_cast<int>((e >> 8) & 0xFF),
                                  static_cast<int>((e >> 16) & 0xFF)};
    };
    for (int32_t t = 0; t < 2; ++t) {
        const MeshTriangle& tri = m.data.triangle[t];
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::to_string(t) + " " + std::to_string(k));
            const Vec p = m.point(0, static_cast<int>(tri.vertex[k]));
            // Y up: the file's (x, y) is the engine's (-x, z).
            const int channel = p[2] > 0.5f ? (p[0] < -0.5f ? 0 : 2) : (p[0] < -0.5f ? 1 : 0);
            const auto c = texel(tri.u[k], tri.v[k]);
            for (int j = 0; j < 3; ++j) {
                if (j != channel) {
                    EXPECT_GT(c[channel], c[j] + 40) << j;
                }
            }
        }
    }
    ASSERT_FALSE(red_png_of(tree_, "src/red").empty());
    source("m.mtl", "newmtl painted\nmap_Kd red.png\n");
    ASSERT_TRUE(import({source("both.obj", "mtllib m.mtl\nusemtl painted\n" + coloured + "vt 0 0\nf 1/1 2/1 3/1\n")},
                       "both"))
        << error_;
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("the vertex colours of the polygons of material 'painted' are dropped: its skin is its "
                                "image"),
              std::string::npos)
        << warnings_[0];
}

// What is no OBJ text is refused with what it looks like, a coordinate that
// is no number with its line; UTF-16 text is read, with a note.
TEST_F(ModelImport, FilesThatAreNoObjTextAreNamed)
{
    tree_.make_dir("src");
    const std::string png = image_fixture::write_image(tree_, "src/picture", image_fixture::Format::Png,
                                                       image_fixture::gradient(16, 16));
    ASSERT_FALSE(png.empty());
    std::filesystem::rename(png, tree_.path("src/picture.obj"));
    const std::string triangle = triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const struct {
        const char* why;
        std::string path;
        const char* error;
    } refused[] = {
        {"a PNG", tree_.path("src/picture.obj"), "picture.obj: no OBJ file: it looks like a PNG image"},
        {"a binary glTF", source("model.obj", std::string("glTF\x02\0\0\0", 8) + std::string(40, '\0')),
         "no OBJ file: it looks like a binary glTF model"},
        {"bytes of no known form", source("noise.obj", std::string("v 1 2 3\n\0\0\x01\x02", 12)),
         "no OBJ file: it looks like binary data, no text (byte 8 is 0x00)"},
        {"nan", source("nan.obj", "v 0 0 0\nv 1 nan 0\nv 0 1 0\nf 1 2 3\n"), "nan.obj, line 2: 'nan' is no finite number"},
        {"inf", source("inf.obj", "v 0 0 0\nv 1 0 0\nvt -inf 0\nv 0 1 0\nf 1 2 3\n"),
         "inf.obj, line 3: '-inf' is no finite number"},
        {"a normal", source("vn.obj", "vn 0 NaN 1\n" + triangle), "vn.obj, line 1: 'NaN' is no finite number"},
        // Numbers the OBJ reader reads otherwise: 0 times a power beyond a double.
        {"a point the reader reads as no number", source("rv.obj", "v 0 0 0\nv 0e99999 1 0\nv 0 1 0\nf 1 2 3\n"),
         "rv.obj, line 2: a coordinate reads as no finite number"},
        {"a texture coordinate the reader reads as no number",
         source("rvt.obj", "vt 1 1\nvt 0e99999 0\n" + triangle), "rvt.obj, line 2: a coordinate reads as no finite number"},
        {"a normal the reader reads as no number", source("rvn.obj", triangle + "vn 0 0 1\nvn 0 0e99999 1\n"),
         "rvn.obj, line 6: a coordinate reads as no finite number"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(import({c.path}, "no"));
        EXPECT_NE(error_.find(c.error), std::string::npos) << error_;
        EXPECT_TRUE(nothing_written());
    }
    const auto utf16 = [&](bool little, bool mark) {
        std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
        for (const char ch : triangle) {
            out += little ? std::string{ch, '\0'} : std::string{'\0', ch};
        }
        return out;
    };
    const struct {
        const char* why;
        std::string text;
        const char* note;
    } read[] = {
        {"little-endian with its mark", utf16(true, true), "read as UTF-16 (little-endian) text"},
        {"big-endian without a mark", utf16(false, false), "read as UTF-16 (big-endian) text"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + triangle, nullptr},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(import({source("wide.obj", c.text)}, "wide")) << error_;
        if (c.note != nullptr) {
            ASSERT_EQ(warnings_.size(), 1u);
            EXPECT_NE(warnings_[0].find(c.note), std::string::npos) << warnings_[0];
        } else {
            EXPECT_TRUE(warnings_.empty()) << warnings_[0];
        }
        LoadedModel m;
        load(m, "wide");
        ASSERT_TRUE(m.loaded);
        EXPECT_EQ(m.data.triangles, 1);
        EXPECT_EQ(m.data.vertices, 3) << "the first point is read too";
    }
}

// Names a file gives come into messages with control characters in caret
// form and bytes that are no UTF-8 as \xNN: nothing a terminal acts on.
TEST_F(ModelImport, NoMessageCarriesRawBytesOfAFile)
{
    const std::string obj = "mtllib bad\x1b[31mname\x07\xff.mtl\nusemtl m\x1b]0;x\x07\n" +
                            triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(import({source("damaged.obj", obj)}, "damaged")) << error_;
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_NE(warnings_[0].find("no material file 'bad^[[31mname^G\\xFF.mtl'"), std::string::npos) << warnings_[0];
    EXPECT_NE(warnings_[1].find("the material 'm^[]0;x^G'"), std::string::npos) << warnings_[1];
    std::vector<std::string> said = warnings_;
    EXPECT_FALSE(import({source("nan.obj", "v 0 0 0\nv 1 nan\x1b 0\n")}, "nan"));
    EXPECT_NE(error_.find("'nan^[' is no finite number"), std::string::npos) << error_;
    said.push_back(error_);
    for (const std::string& message : said) {
        for (const char ch : message) {
            const auto c = static_cast<unsigned char>(ch);
            EXPECT_TRUE(c >= 32 && c < 127) << message;
        }
    }
}

} // namespace
