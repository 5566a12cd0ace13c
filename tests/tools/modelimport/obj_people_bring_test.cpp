// The OBJ files people bring from other programs and machines: indices the
// file lacks (one past 2^32 once wrapped onto a point), material names with
// spaces, image paths of the machine the model was made on, lines and points
// beside polygons, coordinates too large, text files of other model forms,
// too many materials; and the reader's own notes said with file and line.
#include "model_import_fixture.h"
#include "tools/import/image_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
const std::string TEXTURED = TRIANGLE + "vt 0 0\nvt 1 0\nvt 0 1\n";

TEST_F(ModelImport, FilesThatCantBeAModelAreRefusedWithTheirLineOrForm)
{
    const struct {
        const char* why;
        std::string obj;
        std::string error; // a part of it
    } cases[] = {
        {"an index past 2^32, which once wrapped onto point 4", TRIANGLE + "v 0 0 1\nf 4294967300 2 3\n",
         "line 5: '4294967300' names point 4294967300, but the file has 4 points"},
        {"an index past 2^31", TRIANGLE + "f 1 2 2147483650\n",
         "line 4: '2147483650' names point 2147483650, but the file has 3 points"},
        {"an index counted back past the first point", TRIANGLE + "f -4 1 2\n",
         "line 4: '-4' names point -4, but the file has 3 points"},
        {"a texture coordinate the file lacks", TEXTURED + "f 1/1 2/2 3/9\n",
         "line 7: '3/9' names texture coordinate 9, but the file has 3 texture coordinates"},
        {"a normal the file lacks", TRIANGLE + "vn 0 0 1\nf 1//1 2//1 3//2\n",
         "line 5: '3//2' names normal 2, but the file has 1 normal"},
        {"an index ahead of every point", "f 1 2 3\n" + TRIANGLE + "f 1 2 5\n",
         "line 5: '5' names point 5, but the file has 3 points"},
        {"a coordinate beyond a float", "v 0 0 1e308\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         "line 1: '1e308' is too large for a model's coordinate"},
        {"PLY", "ply\nformat ascii 1.0\nelement vertex 3\n", "it looks like a PLY model; modelimport reads OBJ"},
        {"ASCII STL", "solid cube\n  facet normal 0 0 1\n    outer loop\n",
         "it looks like an ASCII STL model; modelimport reads OBJ"},
        {"OFF", "OFF\n3 1 0\n0 0 0\n", "it looks like an OFF model; modelimport reads OBJ"},
        {"COLLADA", "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"x\" version=\"1.4.1\">\n",
         "it looks like a COLLADA model; modelimport reads OBJ"},
        {"glTF", "{\n  \"asset\": {\"version\": \"2.0\"},\n  \"meshes\": []\n}\n",
         "it looks like a glTF model; modelimport reads OBJ"},
        {"ASCII FBX", "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n",
         "it looks like an ASCII FBX model; modelimport reads OBJ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(import({source("m.obj", c.obj)}, "m"));
        EXPECT_NE(error_.find(c.error), std::string::npos) << error_;
        EXPECT_TRUE(nothing_written());
    }
}

TEST_F(ModelImport, TooManyMaterialsNameAWayThrough)
{
    source("m.mtl", materials_mtl(12));
    std::string obj = "mtllib m.mtl\n";
    for (int i = 0; i < 12; ++i) {
        obj += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\nv " + std::to_string(i) +
               " 0 1\nusemtl m" + std::to_string(i) + "\nf -3 -2 -1\n";
    }
    EXPECT_FALSE(import({source("m.obj", obj)}, "many"));
    EXPECT_NE(error_.find("12 materials; a model holds at most 10 skins, one a material: join materials in the "
                          "modelling program"),
              std::string::npos)
        << error_;
    EXPECT_NE(error_.find("save the model as several OBJ files"), std::string::npos) << error_;
}

// Its name whole, spaces and all: once cut to "Material", which no file
// defined, and the model went grey.
TEST_F(ModelImport, MaterialNamesWithSpacesAreTakenWhole)
{
    source("m.mtl", "newmtl Material\nKd 0 0 1\nnewmtl Material  Two\nKd 1 0 0\n");
    ASSERT_TRUE(import({source("m.obj", "mtllib m.mtl\n" + TRIANGLE + "usemtl Material Two\nf 1 2 3\n")}, "spaces"))
        << error_;
    EXPECT_TRUE(warnings_.empty()) << warnings_[0];
    LoadedModel m;
    load(m, "spaces");
    EXPECT_TRUE(red_skin(m)) << "the skin is Material Two's red, not Material's blue";
}

// An image path of the machine the model was made on takes the file of its
// last name, in any letter case, beside the material file or the model, with
// a warning that names both.
TEST_F(ModelImport, ImagePathsOfAnotherMachineTakeTheirLastNameBeside)
{
    using namespace image_fixture;
    tree_.make_dir("src/mtl");
    const auto red = make_image(16, 16, [](int, int) { return rgba(220, 20, 10); });
    ASSERT_FALSE(write_image(tree_, "src/crate", Format::Png, red).empty());
    ASSERT_FALSE(write_image(tree_, "src/mtl/wood", Format::Png, red).empty());
    const struct {
        const char* mtllib;
        const char* map_kd;
        const char* took;
    } cases[] = {
        {"m.mtl", "C:\\Users\\artist\\Documents\\crate.png", "src/crate.png"},
        {"m.mtl", "D:\\models\\textures\\CRATE.PNG", "src/crate.png"},
        {"m.mtl", "/home/artist/models/crate.png", "src/crate.png"},
        {"mtl/m.mtl", "C:\\work\\wood.png", "src/mtl/wood.png"},
        {"mtl/m.mtl", "/Users/artist/crate.png", "src/crate.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map_kd);
        source(c.mtllib, std::string("newmtl a\nmap_Kd ") + c.map_kd + "\n");
        ASSERT_TRUE(import({source("w.obj", std::string("mtllib ") + c.mtllib + "\nusemtl a\n" + TEXTURED +
                                                "f 1/1 2/2 3/3\n")},
                           "far"))
            << error_;
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_EQ(warnings_[0], std::string("the image '") + c.map_kd + "' is not on this machine; took " +
                                    tree_.path(c.took) + ", of its last name");
        LoadedModel m;
        load(m, "far");
        EXPECT_TRUE(red_skin(m)) << "the skin is the red image";
    }
}

// What a model leaves out is said, with the file and the line, in words:
// the reader's own note of a polygon of two corners was "." on a line alone.
TEST_F(ModelImport, WhatIsLeftOutIsSaidWithFileLineAndWords)
{
    const std::string path = source("m.obj", TRIANGLE + "f 1 2 3\nl 1 2\nl 2 3\np 1\nf 1 2\n");
    ASSERT_TRUE(import({path}, "left")) << error_;
    const std::vector<std::string> expected = {
        path + ", line 8: 'f 1 2' has 2 corners; a polygon has 3 or more: it is left out",
        path + ": 2 lines (l) and 1 point (p) are left out: a model is made of its polygons (f)",
    };
    EXPECT_EQ(warnings_, expected);
}

} // namespace
