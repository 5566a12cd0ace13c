/*
 * A gtest fixture for model-import tests: SetUp points the engine's global config-variable list
 * and file system at the fixture's own instances, mounted on a scratch tree's "base" directory,
 * and TearDown puts the saved globals back. Tests write OBJ sources under "src/" with source, run
 * import, which builds an ImportJob aimed at that base, and then read the model back by name with
 * load. LoadedModel owns the mesh data it reads and frees it when destroyed. The free helpers do
 * vector arithmetic and sample skin colours for checks.
 */
#pragma once
// The model importer's tests: imports into a scratch base whose files the
// engine's model reader then reads.
#include "core/config_variable.h"
#include "fsys/fsys.h"
#include "fsys/temp_tree.h"
#include "obj_fixtures.h"
#include "renderer/mesh_model.h"
#include "support/print_capture.h"
#include "tools/modelimport/model_import.h"
#include "world/mesh_normals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// The engine's reading of a model under "models/", freed when it goes.
struct LoadedModel {
    MeshData data{};
    bool loaded = false;
    ~LoadedModel() { mesh_data_free(data); }

    Vec point(int frame, int vertex) const
    {
        // A stored point is a per-frame grid coordinate: origin plus scale times the point, so
        // origin.x 2, scale.x 0.5 and p.x 4 give x = 4.
        const MeshFrame& f = data.frame[frame];
        const MeshFramePoint& p = f.first[vertex];
        return {f.origin.x + f.scale.x * p.x, f.origin.y + f.scale.y * p.y, f.origin.z + f.scale.z * p.z};
    }
    int normal(int frame, int vertex) const { return data.frame[frame].first[vertex].n; }
    // The triangle's texture pointer minus the start of the skin_image array is the skin's index.
    int skin_of(int triangle) const { return static_cast<int>(data.triangle[triangle].texture - data.skin_image); }
};

inline Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float dot(const Vec& a, const Vector& b) { return a[0] * b.x + a[1] * b.y + a[2] * b.z; }

class ModelImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.make_dir("base");
        // The globals are saved before being replaced so TearDown can restore them; it closes
        // files_ first, while fsys still points at it.
        saved_list_ = cvar_list;
        cvar_list = &variables_;
        saved_fsys_ = fsys;
        fsys = &files_;
        // An assertion failing in SetUp ends the test before its body runs.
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
        job.simplify = simplify_;
        // Both are cleared so the warned and error checks see only this call's output.
        warnings_.clear();
        error_.clear();
        return modelimport::import_model(job, warnings_, written_, error_);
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
    // Only the presence of base/models is checked, not the files in it.
    bool nothing_written() const { return !std::filesystem::exists(tree_.root() / "base" / "models"); }

    TempTree tree_;
    PrintCapture capture_;
    bool simplify_ = false;
    std::vector<std::string> warnings_;
    std::vector<std::string> written_;
    std::string error_;

private:
    ConfigVariableList variables_;
    FSys files_;
    ConfigVariableList* saved_list_ = nullptr;
    FSys* saved_fsys_ = nullptr;
};

// Red (byte 0) and blue (byte 2) of the skin's texel as the engine keeps it.
inline std::pair<int, int> red_blue(const Texture& skin, int u, int v)
{
    // The texel index is v * usize + u in level 0, and that index picks a palette entry.
    const uint32_t entry = skin.palette[skin.levels[0].texels[v * skin.usize + u]];
    return {static_cast<int>(entry & 0xFF), static_cast<int>((entry >> 16) & 0xFF)};
}

// Whether the model loaded and its first skin is red, not blue, at its middle.
inline bool red_skin(const LoadedModel& model)
{
    if (!model.loaded) {
        return false;
    }
    const auto colour = red_blue(model.data.skin_image[0], 8, 8);
    // The middle must be red by more than 100 over blue; an unloaded model counts as not red.
    return colour.first > colour.second + 100;
}
} // namespace
