// Imported models drawn by the software renderer: a quad saved facing front
// in a modelling program is seen from the front (heading 0, +y) and not from
// behind, and a cube covers its silhouette from every side.
#include "obj_fixtures.h"
#include "render/entity_fixture.h"
#include "render/silhouette.h"
#include "renderer/mesh_object.h"
#include "tools/modelimport/model_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ImportedDraw : public EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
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
    Point2 project(const Vector& world) const
    {
        Vector c;
        mat_rotate_vector(c, projection_.transform, world);
        return {projection_.centre_x_fixed / 65536.0 + projection_.xscale_fixed / 65536.0 * c.x / c.z,
                projection_.centre_y_fixed / 65536.0 + projection_.yscale_fixed / 65536.0 * c.y / c.z};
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
        std::vector<Point2> corners;
        for (int i = 0; i < 8; ++i) {
            corners.push_back(project({i & 1 ? 16.0f : -16.0f, i & 2 ? 16.0f : -16.0f, i & 4 ? 16.0f : -16.0f}));
        }
        const std::vector<Point2> h = hull(corners);
        int inside = 0;
        int wrong = 0;
        for (int32_t y = 0; y < projection_.ysize; ++y) {
            for (int32_t x = 0; x < projection_.xsize; ++x) {
                const double d = hull_depth(h, x, y);
                if (std::fabs(d) < 0.6) {
                    continue; // on the edge: the 8-bit points and rounding decide
                }
                inside += d > 0 ? 1 : 0;
                wrong += (pixel(x, y) != 0) != (d > 0) ? 1 : 0;
            }
        }
        EXPECT_GT(inside, 500);
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
