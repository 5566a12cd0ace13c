// The model importer: OBJ files written here, imported, and read back by the
// software renderer's model reader and the server's meta-model reader: skins
// a material, vertices split only where normals differ, normals from the
// engine's table, the engine's winding, Y up turned to Z up, texel
// coordinates, frames and their cycle, and the limits of the form refused
// with nothing written.
#include "meta_read.h"
#include "model_import_fixture.h"
#include "support/file_text.h"
#include "tools/import/image_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct FormCase {
    const char* name;
    CubeStyle style;
    int materials_in_file;
    int skins;
    int vertices;
    const char* warning; // a fragment of the one warning, or null
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

class ModelForms : public ModelImport, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ModelForms, LoadWithTheirSkinsVerticesAndTheEnginesWinding)
{
    const FormCase& c = GetParam();
    if (c.materials_in_file > 0) {
        source("m.mtl", materials_mtl(c.materials_in_file));
    }
    ASSERT_TRUE(import({source("cube.obj", cube_obj(c.style))}, "cube", {16.0f, true})) << error_;
    if (c.warning != nullptr) {
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_NE(warnings_[0].find(c.warning), std::string::npos) << warnings_[0];
    } else {
        EXPECT_TRUE(warnings_.empty()) << warnings_[0];
    }
    LoadedModel m;
    load(m, "cube");
    ASSERT_TRUE(m.loaded) << (capture_.lines().empty() ? "" : capture_.lines().back().text);
    EXPECT_EQ(m.data.skin_images, c.skins);
    EXPECT_EQ(m.data.vertices, c.vertices);
    EXPECT_EQ(m.data.triangles, 12);
    EXPECT_EQ(m.data.frames, 1);
    for (int32_t s = 0; s < m.data.skin_images; ++s) {
        EXPECT_EQ(m.data.skin_image[s].usize, 16);
    }
    // Clockwise seen from the front, as the engine's own models: the corners'
    // turn points against the face's normal, which points out of the cube.
    for (int32_t t = 0; t < m.data.triangles; ++t) {
        SCOPED_TRACE(t);
        const MeshTriangle& tri = m.data.triangle[t];
        const int a = static_cast<int>(tri.vertex[0]);
        const Vec pa = m.point(0, a);
        const Vec turn = cross(sub(m.point(0, static_cast<int>(tri.vertex[1])), pa),
                               sub(m.point(0, static_cast<int>(tri.vertex[2])), pa));
        const Vector& n = mesh_normals[m.normal(0, a)];
        EXPECT_LT(dot(turn, n), 0.0f);
        EXPECT_GT(dot(pa, n), 0.0f);
    }
    // The faces take their materials in turn, and the file holds the
    // triangles skin by skin: each skin has its share, in order.
    for (int32_t t = 0; t < m.data.triangles; ++t) {
        EXPECT_EQ(m.skin_of(t), t / (12 / c.skins)) << t;
    }
    MetaSummary meta;
    ASSERT_TRUE(read_meta("cube", meta));
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(meta.size[k], 16.0f);
        EXPECT_FLOAT_EQ(meta.collision_size[k], 16.0f);
    }
    EXPECT_NEAR(meta.radius, 16.0f * std::sqrt(3.0f), 1e-3f);
    EXPECT_EQ(meta.poses, 1);
    EXPECT_TRUE(meta.cycles.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cubes, ModelForms,
    ::testing::Values(
        FormCase{"hard_edges_split_each_corner_into_a_vertex_of_its_face", {false, false, {}}, 0, 1, 24,
                 "8 points became 24 vertices"},
        FormCase{"a_smoothing_group_keeps_one_vertex_a_point", {false, true, {}}, 0, 1, 8, nullptr},
        FormCase{"texture_coordinates_without_an_image_take_a_plain_skin", {true, false, {"m0"}}, 1, 1, 24,
                 "8 points became 24 vertices"},
        FormCase{"three_materials_give_three_skins", {true, true, {"m0", "m1", "m2"}}, 3, 3, 8, nullptr},
        FormCase{"only_the_materials_used_take_skins", {false, true, {"m0", "m1", "m2", "m3", "m4", "m5"}}, 10, 6, 8,
                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlacementCase {
    const char* name;
    bool y_up;
    float scale;
    Vec extent; // the box of the points in the engine's axes
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class Placements : public ModelImport, public ::testing::WithParamInterface<PlacementCase> {};

// The triangle reaches 10 up and 5 to the front, as a modelling program
// sees it (y up, front +z), and 3 to its left (+x).
TEST_P(Placements, TurnAndScaleThePoints)
{
    const PlacementCase& c = GetParam();
    ASSERT_TRUE(import({source("t.obj", triangle_obj({3, 0, 0}, {0, 10, 0}, {0, 0, 5}))}, "tri", {c.scale, c.y_up}))
        << error_;
    LoadedModel m;
    load(m, "tri");
    ASSERT_TRUE(m.loaded);
    for (int k = 0; k < 3; ++k) {
        float lo = 1e9f;
        float hi = -1e9f;
        for (int v = 0; v < 3; ++v) {
            lo = std::min(lo, m.point(0, v)[k]);
            hi = std::max(hi, m.point(0, v)[k]);
        }
        EXPECT_NEAR(lo, std::min(c.extent[k], 0.0f), 1e-3f) << k;
        EXPECT_NEAR(hi, std::max(c.extent[k], 0.0f), 1e-3f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    UpAxes, Placements,
    ::testing::Values(PlacementCase{"y_up_becomes_z_up_and_the_front_faces_heading_0", true, 1.0f, {-3, 5, 10}},
                      PlacementCase{"z_up_stays", false, 1.0f, {3, 10, 5}},
                      PlacementCase{"the_scale_multiplies_every_axis", true, 4.0f, {-12, 20, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NormalCase {
    const char* name;
    std::string obj;
    Vec facing; // the way the face looks in the engine's axes
};

void PrintTo(const NormalCase& c, std::ostream* out) { *out << c.name; }

class Normals : public ModelImport, public ::testing::WithParamInterface<NormalCase> {};

// Every vertex takes the entry of the engine's table nearest its normal.
TEST_P(Normals, AreTheTableEntriesNearestTheFace)
{
    const NormalCase& c = GetParam();
    ASSERT_TRUE(import({source("n.obj", c.obj)}, "n")) << error_;
    LoadedModel m;
    load(m, "n");
    ASSERT_TRUE(m.loaded);
    int best = 0;
    for (int i = 1; i < MESH_NORMALS; ++i) {
        best = dot(c.facing, mesh_normals[i]) > dot(c.facing, mesh_normals[best]) ? i : best;
    }
    for (int32_t v = 0; v < m.data.vertices; ++v) {
        EXPECT_EQ(m.normal(0, v), best) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, Normals,
    ::testing::Values(
        // Modelling program's up (+y) is the engine's +z, its +x the engine's -x.
        NormalCase{"facing_up", triangle_obj({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), {0, 0, 1}},
        NormalCase{"facing_left", triangle_obj({0, 0, 0}, {0, 1, 0}, {0, 0, 1}), {-1, 0, 0}},
        NormalCase{"facing_down", triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), {0, 0, -1}},
        NormalCase{"tilted", triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 2, 3}), {0, 2, -3}},
        NormalCase{"given_between_entries",
                   triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "vn 0.3 0.9 -0.2\nf 1//1 2//1 3//1\n"),
                   {-0.3f, -0.2f, 0.9f}},
        // Normals the file gives win over the face's own.
        NormalCase{"given_by_the_file", triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "vn 1 1 1\nf 1//1 2//1 3//1\n"),
                   {-1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// u and v in texels of the skin, v counted from the image's top; a polygon on
// a repeat of the image moves back onto it, one spanning repeats is held to
// its edges with a warning.
TEST_F(ModelImport, TextureCoordinatesBecomeTexelsOfTheSkin)
{
    const struct {
        const char* texcoords;
        float u[3];
        float v[3];
        bool warned;
    } cases[] = {
        {"vt 0.25 0.75\nvt 0.5 0.75\nvt 0.5 1\n", {4, 8, 8}, {4, 4, 0}, false},
        {"vt 1.25 -0.25\nvt 1.5 -0.25\nvt 1.5 0\n", {4, 8, 8}, {4, 4, 0}, false},
        {"vt -0.5 0.5\nvt 1.5 0.5\nvt 0.5 0.5\n", {0, 16, 8}, {8, 8, 8}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texcoords);
        const std::string obj = triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, std::string(c.texcoords) + "f 1/1 2/2 3/3\n");
        ASSERT_TRUE(import({source("uv.obj", obj)}, "uv")) << error_;
        EXPECT_EQ(warned("held to its edges"), c.warned);
        LoadedModel m;
        load(m, "uv");
        ASSERT_TRUE(m.loaded);
        ASSERT_EQ(m.data.triangles, 1);
        // Written in the engine's winding: the first corner, then the others reversed.
        const MeshTriangle& t = m.data.triangle[0];
        const int order[3] = {0, 2, 1};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(t.u[k], static_cast<int32_t>(c.u[order[k]] * 65536.0f)) << k;
            EXPECT_EQ(t.v[k], static_cast<int32_t>(c.v[order[k]] * 65536.0f)) << k;
        }
    }
}

// Several files are the frames of one cycle at the rate given; each point
// lands within half a step of its 8-bit grid.
TEST_F(ModelImport, FilesInOrderBecomeTheFramesOfOneCycle)
{
    std::vector<std::string> files;
    for (int f = 0; f < 3; ++f) {
        const float lift = 10.0f * static_cast<float>(f);
        files.push_back(source("walk" + std::to_string(f) + ".obj",
                               triangle_obj({0, lift, 0}, {7, lift, 0}, {0, 33 + lift, 1})));
    }
    ASSERT_TRUE(import(files, "walk", {}, 4.0f)) << error_;
    LoadedModel m;
    load(m, "walk");
    ASSERT_TRUE(m.loaded);
    ASSERT_EQ(m.data.frames, 3);
    ASSERT_EQ(m.data.vertices, 3);
    for (int f = 0; f < 3; ++f) {
        const float lift = 10.0f * static_cast<float>(f);
        const MeshFrame& frame = m.data.frame[f];
        const Vec step = {frame.scale.x, frame.scale.y, frame.scale.z};
        // Corners in the engine's winding: 0, 2, 1, in the engine's axes.
        const Vec expected[3] = {{0, 0, lift}, {0, 1, 33 + lift}, {-7, 0, lift}};
        for (int v = 0; v < 3; ++v) {
            const Vec p = m.point(f, static_cast<int>(m.data.triangle[0].vertex[v]));
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(std::fabs(p[k] - expected[v][k]), 0.5f * step[k] + 1e-4f) << f << " " << v << " " << k;
            }
        }
    }
    MetaSummary meta;
    ASSERT_TRUE(read_meta("walk", meta));
    EXPECT_EQ(meta.poses, 1);
    EXPECT_EQ(meta.flags, 1u); // blends between frames
    ASSERT_EQ(meta.cycles.size(), 1u);
    ASSERT_EQ(meta.cycles[0].size(), 3u);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(meta.cycles[0][static_cast<size_t>(f)].first, f);
        EXPECT_FLOAT_EQ(meta.cycles[0][static_cast<size_t>(f)].second, 0.25f);
    }
    EXPECT_NEAR(meta.size[2], 0.5f * 53.0f, 1e-3f);
}

// A grid of n x n points in one plane, as quads.
std::string grid_obj(int n)
{
    std::string obj;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            obj += "v " + std::to_string(x) + " 0 " + std::to_string(y) + "\n";
        }
    }
    for (int y = 0; y + 1 < n; ++y) {
        for (int x = 0; x + 1 < n; ++x) {
            const int a = y * n + x + 1;
            obj += "f " + std::to_string(a) + " " + std::to_string(a + n) + " " + std::to_string(a + n + 1) + " " +
                   std::to_string(a + 1) + "\n";
        }
    }
    return obj;
}

// Triangles apart, each with points of its own.
std::string loose_triangles_obj(int n)
{
    std::string obj;
    for (int i = 0; i < n; ++i) {
        obj += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\nv " + std::to_string(i) +
               " 0 1\nf -3 -2 -1\n";
    }
    return obj;
}

// n cubes side by side, their edges hard: each point is split into three vertices.
std::string hard_cubes_obj(int n)
{
    std::string obj;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < 8; ++i) {
            const int corner = i % 4;
            obj += "v " + std::to_string(3 * k + (corner == 1 || corner == 2 ? 1 : 0)) + " " +
                   std::to_string(corner >= 2 ? 1 : 0) + " " + std::to_string(i >= 4 ? 1 : 0) + "\n";
        }
        for (const auto& face : CUBE_FACES) {
            obj += "f";
            for (const int c : face) {
                obj += " " + std::to_string(8 * k + c);
            }
            obj += "\n";
        }
    }
    return obj;
}

std::string materials_obj(int n)
{
    std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < n; ++i) {
        obj += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    }
    return obj;
}

// What the form cannot hold, or a source that is no model, is an error that
// says so and writes nothing.
TEST_F(ModelImport, WhatTheFormCannotHoldIsRefusedAndNothingWritten)
{
    source("m.mtl", materials_mtl(11));
    const std::string triangle = source("one.obj", triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::string model;
        const char* error;
    } cases[] = {
        {"vertices", {source("v.obj", loose_triangles_obj(683))}, "big", "2049 vertices; a model holds at most 2048"},
        {"vertices split from fewer points", {source("c.obj", hard_cubes_obj(86))}, "big",
         "2064 vertices (688 points, split where their normals differ); a model holds at most 2048"},
        {"triangles", {source("t.obj", grid_obj(34))}, "big", "2178 triangles; a model holds at most 2048"},
        {"materials", {source("mat.obj", materials_obj(11))}, "big", "11 materials; a model holds at most 10 skins"},
        {"frames that differ",
         {triangle, source("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\n")},
         "big",
         "differ from"},
        {"a missing file", {tree_.path("src/none.obj")}, "big", "none.obj' can't be opened: No such file or directory"},
        {"a file without polygons", {source("text.obj", "just some words\n")}, "big", "holds no polygon"},
        {"a point out of range", {source("far.obj", "v 0 0 0\nv 1 1e38 0\nv 0 1 0\nf 1 2 3\n")}, "big",
         "beyond the range of numbers"},
        {"a long name", {triangle}, "ninechars", "has 9 characters"},
        {"a name with a slash", {triangle}, "a/b", "only letters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(import(c.files, c.model));
        EXPECT_NE(error_.find(c.error), std::string::npos) << error_;
        EXPECT_TRUE(nothing_written());
    }
    // Just inside every limit.
    EXPECT_TRUE(import({source("v.obj", loose_triangles_obj(682))}, "big")) << error_;
    EXPECT_TRUE(import({source("t.obj", grid_obj(33))}, "big")) << error_;
    source("m.mtl", materials_mtl(10));
    EXPECT_TRUE(import({source("mat.obj", materials_obj(10))}, "big")) << error_;
    LoadedModel m;
    load(m, "big");
    ASSERT_TRUE(m.loaded);
    EXPECT_EQ(m.data.skin_images, 10);
}

// An eight-character name keeps its skins' names to eight characters.
TEST_F(ModelImport, SkinNamesFitEightCharacters)
{
    EXPECT_EQ(modelimport::skin_pattern("crate"), "crate0");
    EXPECT_EQ(modelimport::skin_pattern("longname"), "longnam0");
    ASSERT_TRUE(import({source("one.obj", triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}))}, "longname")) << error_;
    LoadedModel m;
    load(m, "longname");
    EXPECT_TRUE(m.loaded);
    EXPECT_TRUE(std::filesystem::exists(tree_.root() / "base/models/longnam0.cmt"));
}


// OBJ's groups and objects only name polygons: a file of more of them than
// the form's 16 groups becomes the model's one group, every polygon in it.
TEST_F(ModelImport, ObjGroupsAllBecomeTheModelsOneGroup)
{
    std::string obj;
    for (int g = 0; g < 17; ++g) {
        const std::string x = std::to_string(2 * g);
        obj += (g % 2 == 0 ? "g part" : "o thing") + std::to_string(g) + "\nv " + x + " 0 0\nv " + x + ".5 0 0\nv " +
               x + " 1 0\nf -3 -2 -1\n";
    }
    ASSERT_TRUE(import({source("parts.obj", obj)}, "parts")) << error_;
    EXPECT_TRUE(warnings_.empty()) << warnings_[0];
    LoadedModel m;
    load(m, "parts");
    ASSERT_TRUE(m.loaded);
    EXPECT_EQ(m.data.groups, 1);
    EXPECT_EQ(m.data.triangles, 17);
}

// Skins are named from the model's name cut to seven characters: a model
// whose skins would be another model's files is refused, nothing written,
// and that model keeps its look; re-importing a model over itself is fine.
TEST_F(ModelImport, SkinsThatWouldBeAnotherModelsAreRefused)
{
    const std::string red = source("red.obj", "mtllib m.mtl\nusemtl m1\n" + triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    const std::string other = source("blue.obj", "mtllib m.mtl\nusemtl m0\n" + triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    source("m.mtl", materials_mtl(2));
    ASSERT_TRUE(import({red}, "boxwood1")) << error_;
    const std::filesystem::path models = tree_.root() / "base" / "models";
    const std::string skin = read_file(models / "boxwood0.cmt");
    const struct {
        const char* why;
        const char* name;
        bool ok;
    } cases[] = {
        {"the same seven characters", "boxwood2", false},
        {"the seven characters alone", "boxwood", false},
        {"the model itself again", "boxwood1", true},
        {"six of them", "boxwoo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(import({other}, c.name), c.ok) << error_;
        if (!c.ok) {
            EXPECT_NE(error_.find("boxwood0.cmt, ..., which are the skins of the model 'boxwood1'"), std::string::npos)
                << error_;
            EXPECT_FALSE(std::filesystem::exists(models / (std::string(c.name) + ".txt")));
            EXPECT_EQ(read_file(models / "boxwood0.cmt"), skin) << "boxwood1 keeps its skin";
        }
    }
    EXPECT_NE(read_file(models / "boxwood0.cmt"), skin) << "boxwood1 imported again wears the other colour";
}

// Each file written is listed with what it holds, as the tool prints them.
TEST_F(ModelImport, TheFilesWrittenAreListed)
{
    source("m.mtl", materials_mtl(2));
    ASSERT_TRUE(import({source("two.obj", cube_obj({false, false, {"m0", "m1"}}))}, "crate")) << error_;
    const std::string models = (tree_.root() / "base" / "models").string() + "/";
    const std::vector<std::string> listed = {
        models + "crate0.cmt (skin 16 x 16, 5 levels)",
        models + "crate1.cmt (skin 16 x 16, 5 levels)",
        models + "crate.txt (mesh model, 24 vertices, 12 triangles, 1 frame, 2 skins)",
        models + "crate.tmm (meta-model, one pose)",
    };
    EXPECT_EQ(written_, listed);
    const std::string one = source("one.obj", triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    ASSERT_TRUE(import({one, one}, "flag")) << error_;
    ASSERT_EQ(written_.size(), 3u);
    EXPECT_EQ(written_[1], models + "flag.txt (mesh model, 3 vertices, 1 triangle, 2 frames, 1 skin)");
    EXPECT_EQ(written_[2], models + "flag.tmm (meta-model, one pose, a cycle of 2 frames)");
}

// A material file or a material that is not there is a warning in the
// tool's words, and its polygons wear the plain light grey of no material,
// the skin of a material of diffuse colour 0.8.
TEST_F(ModelImport, AMissingMaterialFileOrMaterialIsAWarningAndAGreySkin)
{
    const std::string triangle = triangle_obj({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    source("grey.mtl", "newmtl grey\nKd 0.8 0.8 0.8\n");
    ASSERT_TRUE(import({source("grey.obj", "mtllib grey.mtl\nusemtl grey\n" + triangle)}, "grey")) << error_;
    const struct {
        const char* why;
        std::string obj;
        std::vector<std::string> warnings;
    } cases[] = {
        {"no material file",
         "mtllib nowhere.mtl\nusemtl x\nusemtl x\n",
         {"no material file 'nowhere.mtl' beside it: polygons without a material get a plain light grey skin",
          "no material file of it defines the material 'x': polygons without a material get a plain light grey skin"}},
        {"no such material", "mtllib grey.mtl\nusemtl y\n",
         {"no material file of it defines the material 'y': polygons without a material get a plain light grey "
          "skin"}},
    };
    LoadedModel grey;
    load(grey, "grey");
    ASSERT_TRUE(grey.loaded);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = source("lost.obj", c.obj + triangle);
        ASSERT_TRUE(import({path}, "lost")) << error_;
        std::vector<std::string> wanted;
        for (const std::string& w : c.warnings) {
            wanted.push_back(path + ": " + w);
        }
        EXPECT_EQ(warnings_, wanted);
        LoadedModel lost;
        load(lost, "lost");
        ASSERT_TRUE(lost.loaded);
        EXPECT_EQ(red_blue(lost.data.skin_image[0], 3, 3), red_blue(grey.data.skin_image[0], 3, 3));
    }
}

// A material's diffuse image is its skin, resized to a size the form takes
// with a warning; a material without one is its diffuse colour.
TEST_F(ModelImport, SkinsComeFromTheMaterialsImagesAndColours)
{
    tree_.make_dir("src");
    using namespace image_fixture;
    const auto halves = make_image(40, 20, [](int x, int) { return x < 20 ? rgba(220, 20, 10) : rgba(10, 20, 220); });
    ASSERT_FALSE(write_image(tree_, "src/halves", Format::Png, halves).empty());
    source("m.mtl", "newmtl painted\nmap_Kd halves.png\nnewmtl plain\nKd 0 0 1\n");
    const std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                            "usemtl painted\nf 1/1 2/2 3/3\nusemtl plain\nf 1/1 3/3 2/2\n";
    ASSERT_TRUE(import({source("p.obj", obj)}, "painted")) << error_;
    EXPECT_TRUE(warned("halves.png: resized from 40 x 20 to 32 x 16")) << (warnings_.empty() ? "" : warnings_[0]);
    LoadedModel m;
    load(m, "painted");
    ASSERT_TRUE(m.loaded) << (capture_.lines().empty() ? "" : capture_.lines().back().text);
    ASSERT_EQ(m.data.skin_images, 2);
    const Texture& painted = m.data.skin_image[0];
    EXPECT_EQ(painted.usize, 32);
    EXPECT_EQ(painted.vsize, 16);
    const auto left = red_blue(painted, 2, 8);
    const auto right = red_blue(painted, 29, 8);
    EXPECT_GT(left.first, left.second + 40);
    EXPECT_GT(right.second, right.first + 40);
    const Texture& plain = m.data.skin_image[1];
    EXPECT_EQ(plain.usize, 16);
    const auto blue = red_blue(plain, 5, 5);
    EXPECT_GT(blue.second, blue.first + 40);
    // The painted triangle's corners are texels of its skin: (0, 0) is the
    // image's foot, (0, 1) its top.
    const MeshTriangle& t = m.data.triangle[0];
    EXPECT_EQ(t.v[0], 16 << 16);
    EXPECT_EQ(t.u[2], 32 << 16);
}

// An image that cannot be read is an error naming it; one whose polygons have
// no texture coordinates is left for a plain skin, with a warning.
TEST_F(ModelImport, AnImageThatCannotServeIsNamed)
{
    tree_.write("src/bad.png", std::string("not a picture at all"));
    const std::string obj = "mtllib m.mtl\nusemtl painted\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    source("m.mtl", "newmtl painted\nmap_Kd bad.png\n");
    EXPECT_FALSE(import({source("bad.obj", obj + "vt 0 0\nf 1/1 2/1 3/1\n")}, "bad"));
    EXPECT_NE(error_.find("bad.png"), std::string::npos) << error_;
    EXPECT_TRUE(nothing_written());
    ASSERT_TRUE(import({source("bare.obj", obj + "f 1 2 3\n")}, "bare")) << error_;
    EXPECT_TRUE(warned("have no texture coordinates: they get a plain skin"));
    LoadedModel m;
    load(m, "bare");
    EXPECT_TRUE(m.loaded);
}

// A polygon that is not convex goes out as a fan all the same, with a warning
// that it will not draw right; convex ones of any corner count pass quietly.
TEST_F(ModelImport, PolygonsThatAreNotConvexAreNamedInAWarning)
{
    const std::string points = "v 0 0 0\nv 4 0 0\nv 4 0 4\nv 2 0 1\nv 0 0 4\n";
    ASSERT_TRUE(import({source("arrow.obj", points + "f 1 2 3 4 5\n")}, "arrow")) << error_;
    EXPECT_TRUE(warned("1 polygons are not convex"));
    ASSERT_TRUE(import({source("house.obj", points + "f 1 2 3 5\n")}, "house")) << error_;
    EXPECT_TRUE(warnings_.empty()) << warnings_[0];
    LoadedModel m;
    load(m, "arrow");
    ASSERT_TRUE(m.loaded);
    EXPECT_EQ(m.data.triangles, 3);
}

// An image of more colours than a palette holds is brought to one, with a
// warning; its size fits, so it is not resized.
TEST_F(ModelImport, AnImageOfManyColoursIsBroughtToAPaletteWithAWarning)
{
    tree_.make_dir("src");
    ASSERT_FALSE(image_fixture::write_image(tree_, "src/ramp", image_fixture::Format::Png, image_fixture::gradient(64, 64))
                     .empty());
    source("m.mtl", "newmtl ramp\nmap_Kd ramp.png\n");
    const std::string obj = "mtllib m.mtl\nusemtl ramp\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\n";
    ASSERT_TRUE(import({source("ramp.obj", obj)}, "ramp")) << error_;
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("ramp.png: its 4096 colours are brought to a palette of 256"), std::string::npos)
        << warnings_[0];
    LoadedModel m;
    load(m, "ramp");
    ASSERT_TRUE(m.loaded);
    EXPECT_EQ(m.data.skin_image[0].usize, 64);
}

} // namespace
