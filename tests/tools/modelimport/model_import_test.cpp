// The model importer: OBJ files written here, imported, and read back by the
// software renderer's model reader and the server's meta-model reader: skins
// a material, vertices split only where normals differ, normals from the
// engine's table, the engine's winding, Y up turned to Z up, texel
// coordinates, frames and their cycle, and the limits of the form refused
// with nothing written.
#include "core/config_variable.h"
#include "fsys/fsys.h"
#include "fsys/temp_tree.h"
#include "meta_read.h"
#include "renderer/mesh_model.h"
#include "support/print_capture.h"
#include "tools/modelimport/model_import.h"
#include "world/mesh_normals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Vec = std::array<float, 3>;

// A cube of side 2 about the origin, each face counter-clockwise seen from
// outside as modelling programs save: points 1-8, faces -z, +z, -y, +x, +y, -x.
constexpr int CUBE_FACES[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}};

struct CubeStyle {
    bool texcoords = false;
    bool smooth = false;
    std::vector<std::string> materials; // one a face, in turn; empty: none
};

std::string cube_obj(const CubeStyle& style)
{
    std::string obj = style.materials.empty() ? "" : "mtllib m.mtl\n";
    for (int i = 0; i < 8; ++i) {
        const int corner = i % 4; // -1 -1, 1 -1, 1 1, -1 1
        obj += "v " + std::to_string(corner == 1 || corner == 2 ? 1 : -1) + " " + std::to_string(corner >= 2 ? 1 : -1) +
               " " + std::to_string(i >= 4 ? 1 : -1) + "\n";
    }
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    obj += style.smooth ? "s 1\n" : "";
    for (int f = 0; f < 6; ++f) {
        if (!style.materials.empty()) {
            obj += "usemtl " + style.materials[static_cast<size_t>(f) % style.materials.size()] + "\n";
        }
        obj += "f";
        for (int c = 0; c < 4; ++c) {
            obj += " " + std::to_string(CUBE_FACES[f][c]) + (style.texcoords ? "/" + std::to_string(c + 1) : "");
        }
        obj += "\n";
    }
    return obj;
}

std::string materials_mtl(int count)
{
    std::string mtl;
    for (int i = 0; i < count; ++i) {
        mtl += "newmtl m" + std::to_string(i) + "\nKd " + std::to_string(i % 2) + " 0.5 " + std::to_string(i / 10) +
               "\n";
    }
    return mtl;
}

// The engine's reading of a model under "models/", freed when it goes.
struct LoadedModel {
    MeshData data{};
    bool loaded = false;
    ~LoadedModel() { mesh_data_free(data); }

    Vec point(int frame, int vertex) const
    {
        const MeshFrame& f = data.frame[frame];
        const MeshFramePoint& p = f.first[vertex];
        return {f.origin.x + f.scale.x * p.x, f.origin.y + f.scale.y * p.y, f.origin.z + f.scale.z * p.z};
    }
    int normal(int frame, int vertex) const { return data.frame[frame].first[vertex].n; }
    int skin_of(int triangle) const { return static_cast<int>(data.triangle[triangle].texture - data.skin_image); }
};

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec& a, const Vector& b) { return a[0] * b.x + a[1] * b.y + a[2] * b.z; }

class ModelImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.make_dir("base");
        saved_list_ = cvar_list;
        cvar_list = &variables_;
        saved_fsys_ = fsys;
        fsys = &files_;
        ASSERT_EQ(files_.init(), 1);
        ASSERT_EQ(files_.mount(tree_.path("base").c_str(), 1, 10), 1);
    }
    void TearDown() override
    {
        files_.close();
        fsys = saved_fsys_;
        cvar_list = saved_list_;
    }

    // Writes src/<name> and returns its path.
    std::string source(const std::string& name, const std::string& text)
    {
        tree_.write("src/" + name, text);
        return tree_.path("src/" + name);
    }

    bool import(const std::vector<std::string>& sources, const std::string& name,
                const modelimport::Placement& placement = {}, float rate = 10.0f)
    {
        modelimport::ImportJob job;
        job.sources = sources;
        job.base = tree_.path("base");
        job.name = name;
        job.placement = placement;
        job.rate = rate;
        warnings_.clear();
        error_.clear();
        return modelimport::import_model(job, warnings_, error_);
    }

    void load(LoadedModel& model, const std::string& name)
    {
        model.loaded = mesh_load_text(model.data, nullptr, "", name.c_str()) == 1;
    }

    bool warned(const std::string& fragment) const
    {
        for (const std::string& w : warnings_) {
            if (w.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    bool nothing_written() const { return !std::filesystem::exists(tree_.root() / "base" / "models"); }

    TempTree tree_;
    PrintCapture capture_;
    std::vector<std::string> warnings_;
    std::string error_;

private:
    ConfigVariableList variables_;
    FSys files_;
    ConfigVariableList* saved_list_ = nullptr;
    FSys* saved_fsys_ = nullptr;
};

struct FormCase {
    const char* name;
    CubeStyle style;
    int materials_in_file;
    int skins;
    int vertices;
    const char* warning; // a fragment of the one warning, or null
};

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

} // namespace
