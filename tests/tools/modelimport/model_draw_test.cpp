// Imported models drawn by the software renderer: a quad saved facing front
// in a modelling program is seen from the front (heading 0, +y) and not from
// behind, and a cube covers its silhouette from every side.
#include "obj_fixtures.h"
#include "render/cube_outline.h"
#include "renderer/mesh_object.h"
#include "tools/modelimport/model_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ImportedDraw : public CubeOutlineTest {
protected:
    void SetUp() override
    {
        CubeOutlineTest::SetUp();
        start(160, 120);
    }

    void import_and_attach(const std::string& obj, const char* name, float scale)
    {
        tree_.write("src/m.mtl", materials_mtl(2));
        tree_.write("src/model.obj", obj);
        modelimport::ImportJob job;
        job.sources = {tree_.path("src/model.obj")};
        job.base = tree_.path("kavrin");
        job.name = name;
        job.placement.scale = scale;
        std::vector<std::string> warnings;
        std::vector<std::string> written;
        std::string error;
        ASSERT_TRUE(modelimport::import_model(job, warnings, written, error)) << error;
        ASSERT_EQ(model_.set_name("", name), 1);
        mesh_.attach(&model_, projection_);
        ASSERT_NE(model_.model, nullptr);
        mesh_.set_skin(0x808080);
    }
    int drawn_from(const Vector& eye)
    {
        look(eye, {0, 0, 0});
        mesh_.draw(projection_);
        return drawn_pixels();
    }

    MeshModel model_;
    MeshObject mesh_;
};

TEST_F(ImportedDraw, AQuadSavedFacingFrontIsSeenFromHeadingZerosSideOnly)
{
    // In the modeller's axes: upright (y up), facing +z.
    import_and_attach("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n", "quad", 16.0f);
    EXPECT_GT(drawn_from({0, 60, 5}), 500);
    EXPECT_EQ(drawn_from({0, -60, 5}), 0);
}

TEST_F(ImportedDraw, ACubeCoversItsSilhouetteFromEverySide)
{
    import_and_attach(cube_obj({true, false, {"m0", "m1"}}), "cube", 16.0f);
    const Vector eyes[] = {{80, 10, 20}, {-70, 40, -30}, {5, -90, 60}, {60, 60, 60}, {-50, -50, 70}, {30, 0, -85}};
    for (const Vector& eye : eyes) {
        SCOPED_TRACE(testing::Message() << "eye " << eye.x << " " << eye.y << " " << eye.z);
        look(eye, {0, 0, 0});
        mesh_.draw(projection_);
        // A wider edge: the 8-bit points and rounding decide there.
        const OutlineMatch m = match_cube_outline(0.6);
        EXPECT_GT(m.inside, 500);
        EXPECT_EQ(m.wrong, 0);
    }
}

} // namespace
