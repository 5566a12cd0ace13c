// The importer's models as the OpenGL program reads them: one skin name a
// material within eight characters, the fans, the vertices and the frames.
#include "fsys/temp_tree.h"
#include "gl/gl_mesh_data.h"
#include "support/file_text.h"
#include "tools/modelimport/model_import.h"
#include "tools/modelimport/obj_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ModelImportGl, ModelsReadWithTheirSkinsFansAndFrames)
{
    TempTree tree;
    tree.write("src/m.mtl", materials_mtl(3));
    tree.write("src/a.obj", cube_obj({true, true, {"m0", "m1", "m2"}}));
    tree.write("src/b.obj", cube_obj({true, true, {"m0", "m1", "m2"}}) + "# the same points, a second frame\n");
    modelimport::ImportJob job;
    job.sources = {tree.path("src/a.obj"), tree.path("src/b.obj")};
    job.base = tree.path("base");
    job.name = "longname";
    std::vector<std::string> warnings;
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(modelimport::import_model(job, warnings, written, error)) << error;

    GLMeshData data;
    std::string why;
    ASSERT_TRUE(read_mesh_text(read_file(tree.path("base/models/longname.txt")), data, why)) << why;
    ASSERT_EQ(data.skin_image.size(), 3u);
    const char* const names[] = {"longnam0", "longnam1", "longnam2"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(data.skin_image[i].name, names[i]);
        EXPECT_EQ(data.skin_image[i].strips, 0);
        EXPECT_EQ(data.skin_image[i].fans, 2); // two faces of four corners a material
    }
    EXPECT_EQ(data.vertices(), 8);
    EXPECT_EQ(data.groups(), 1);
    EXPECT_EQ(data.frames(), 2);
}

} // namespace
