// Mesh drawing: our cube, lit, against the silhouette of its corners from
// many sides (every triangle of every strip must face the camera for the
// silhouette to be whole), the light fold, the view cone, blending between
// frames and between groups, hanging groups, and the perspective path.
#include "cube_outline.h"
#include "renderer/mesh_object.h"
#include "tools/models/model_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Every test gets a 160×120 view, opened after the outline fixture's own setup.
class MeshDrawTest : public CubeOutlineTest {
protected:
    void SetUp() override
    {
        CubeOutlineTest::SetUp();
        start(160, 120);
    }

    // The name must resolve (set_name returns 1), and attaching must leave a loaded model behind
    // it.
    void attach(const char* resource, const char* name)
    {
        ASSERT_EQ(model_.set_name(resource, name), 1);
        mesh_.attach(&model_, projection_);
        ASSERT_NE(model_.model, nullptr);
    }
    // A model of our own under models/t, with the cube's skin.
    void attach_design(const tools::ModelDesign& d, const char* name)
    {
        // The skin is written under the design's skin_pattern name, so the text model and its skin
        // must agree on that name.
        tree_.write("kavrin/models/t/" + std::string(name) + ".txt", tools::model_text(d));
        tree_.write("kavrin/models/t/" + d.skin_pattern + ".cmt", tools::cmt_bytes(tools::model_skin(0)));
        attach("t", name);
    }
    // The camera at the world origin looking along +z, x right, y down.
    void camera_identity()
    {
        // Identity view with extents 1 by 0.75, the same 4:3 shape as the 160×120 window.
        // begin_frame must come before clear_window.
        mat_identity(view_.view);
        view_.set_extents(1.0f, 0.75f);
        projection_.begin_frame(view_);
        projection_.clear_window();
    }
    // Reads from the shared mesh_vertex buffer, which the next draw overwrites.
    static Vector position(int32_t v) { return {mesh_vertex[v].x, mesh_vertex[v].y, mesh_vertex[v].z}; }

    MeshModel model_;
    MeshObject mesh_;
    EntityLink link_ = {};
};

} // namespace

TEST_F(MeshDrawTest, TheLitCubeCoversItsSilhouetteFromEverySide)
{
    attach("demo", "cube");
    mesh_.set_skin(0x808080);
    LampData lamp;
    lamp.set_colour(0xFFC080);
    LightSource light(ENTITY_TYPE_LAMP_LIGHT);
    light.set_range(3.0f);
    light.set_intensity(1.0f);
    light.set_lamp(&lamp);
    light.set_position({60, -40, 50}, {0, 0, 1});
    // The mesh's light list holds this one light; the second field is left null.
    link_ = {&light, nullptr};
    mesh_.light_list_a = &link_;
    const Vector eyes[] = {{80, 10, 20}, {-70, 40, -30}, {5, -90, 60}, {60, 60, 60}, {-50, -50, 70}, {30, 0, -85}};
    // Six eyes around the cube, each looking at the origin, so strips are seen with every winding.
    for (const Vector& eye : eyes) {
        SCOPED_TRACE(testing::Message() << "eye " << eye.x << " " << eye.y << " " << eye.z);
        look(eye, {0, 0, 0});
        mesh_.draw(projection_);
        // Only the pixels on the edge are left to the rounding of the corners.
        const OutlineMatch m = match_cube_outline(0.01, [&](int32_t x, int32_t y) {
            EXPECT_GT(projection_.depth_rows[y][x], 0) << x << "," << y;
        });
        EXPECT_GT(m.inside, 500);
        EXPECT_EQ(m.wrong, 0);
    }
}

TEST_F(MeshDrawTest, LightsFoldIntoOneVectorAChannel)
{
    Matrix view;
    mat_identity(view);
    LampData plain;
    plain.set_intensity(0.5f);
    plain.set_colour(0x0000FF);
    LampData halved = plain;
    halved.lamp_type = LAMP_WAVE;
    // Reach 100, 50 away along +x: f = 50 x 1.28 = 64.
    auto light = [](const LampData* lamp, uint32_t colour, float x, float focus = 0.0f, float dir = -1.0f) {
        LightSource l;
        l.set_range(1.0f);
        l.set_intensity(1.0f);
        l.set_colour(colour);
        l.set_lamp(const_cast<LampData*>(lamp));
        l.set_kind(std::bit_cast<uint32_t>(focus));
        l.set_position({x, 0, 0}, {dir, 0, 0});
        return l;
    };
    struct Case {
        const char* why;
        uint32_t ambient;
        LightSource light;
        bool lamp_list;
        float facing;  // red light of a vertex facing the light
        float away;    // and of one facing away
    } cases[] = {
        {"no light, no ambient: the floor", 0, light(nullptr, 0, 500), false, 256, 256},
        {"ambient alone", 0x000040, light(nullptr, 0, 500), false, 8192, 8192},
        {"a red light: 60 % along, 40 % everywhere", 0, light(nullptr, 0xFF, 50), false, 16320, 256},
        {"ambient and light together, capped", 0x0000FF, light(nullptr, 0xFF, 50), false, 32512, 32640 + 6528 - 9792},
        {"a light exactly at its reach counts for nothing", 0x000040, light(nullptr, 0xFF, 100), false, 8192, 8192},
        {"a light beyond its reach is skipped", 0x000040, light(nullptr, 0xFF, 100.5f), false, 8192, 8192},
        {"a lamp scales by its intensity", 0, light(&plain, 0, 50), false, 8160, 256},
        {"a lamp of type 1 halves", 0, light(&halved, 0, 50), false, 4080, 256},
        {"but not on the lamp list", 0, light(&halved, 0, 50), true, 8160, 256},
        {"the lamp list skips a light without lamp", 0x000040, light(nullptr, 0xFF, 50), true, 8192, 8192},
        {"a spot pointing at the mesh", 0, light(nullptr, 0xFF, 50, 0.5f), false, 16320, 256},
        {"a spot pointing away is skipped", 0, light(nullptr, 0xFF, 50, 0.5f, 1.0f), false, 256, 256},
        {"a light at the centre lights every side alike", 0, light(nullptr, 0xFF, 0), false, 13056, 13056},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MeshLightVector v[3];
        mesh_light_start(v, c.ambient);
        mesh_light_add(v, c.light, view, {0, 0, 0}, c.lamp_list);
        // A tolerance of 0.5 covers float rounding of the sums.
        EXPECT_NEAR(mesh_vertex_light(v[0], {1, 0, 0}), c.facing, 0.5f);
        EXPECT_NEAR(mesh_vertex_light(v[0], {-1, 0, 0}), c.away, 0.5f);
        EXPECT_EQ(mesh_vertex_light(v[1], {1, 0, 0}), 256.0f) << "green stays dark";
    }
}

TEST_F(MeshDrawTest, WithLightingOffEveryVertexHasTheMiddleLight)
{
    attach("demo", "cube");
    mesh_.set_skin(0xFFFFFF);
    set("R_Lighting", false);
    look({80, 10, 20}, {0, 0, 0});
    mesh_.draw(projection_);
    for (int32_t v = 0; v < 24; ++v) {
        // Only vertices whose w has no sign bit set, meaning they were projected, are checked.
        if (!std::signbit(mesh_vertex[v].w)) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(mesh_vertex[v].light[k], MESH_LIGHT_UNLIT);
            }
        }
    }
}

TEST_F(MeshDrawTest, TheViewConeDecidesWhichVerticesAreProjected)
{
    tools::ModelDesign d;
    d.skin_pattern = "coneskn0";
    // A 32×32 skin with two triangles, one set over vertex 0 and one group, over four vertices and
    // one frame.
    d.skins.push_back({32, 32, {{false, {{0, 0, 0}, {1, 16, 0}, {2, 0, 16}}}, {false, {{3, 0, 0}, {1, 16, 0}, {2, 0, 16}}}}});
    d.sets.push_back({{0}, 4});
    d.groups.push_back({0, 4});
    d.vertices.assign(4, {0, 0});
    tools::ModelFrame f;
    f.origin[2] = 1.0f;
    // (4, 0, 1) lies on the cone's edge, (5, 0, 1) outside it, (0, 0, 0) is the eye.
    f.points = {{4, 0, 0, 5}, {0, 2, 0, 5}, {2, 2, 0, 5}, {5, 0, 0, 5}};
    d.frames.push_back(f);
    // A copy whose frame sits at the eye, with vertex 3 exactly at the eye.
    tools::ModelDesign at_eye = d;
    at_eye.frames[0].origin[2] = 0.0f;
    at_eye.frames[0].points[3] = {0, 0, 0, 5};

    attach_design(d, "cone");
    camera_identity();
    mesh_.draw(projection_);
    // A vertex on the cone's edge is projected and gets w = 2^32. Its screen x is the centre plus
    // 4 × xscale in fixed point, because x/z = 4.
    EXPECT_EQ(mesh_vertex[0].w, static_cast<float>(std::ldexp(1.0, 32))) << "on the edge: projected";
    EXPECT_EQ(mesh_vertex[0].sx, projection_.centre_x_fixed + static_cast<int32_t>(std::lrint(4 * projection_.xscale_fixed)));
    EXPECT_TRUE(std::signbit(mesh_vertex[3].w)) << "outside";
    // Outside the cone, w holds -1 rather than a projection.
    EXPECT_EQ(mesh_vertex[3].w, -1.0f) << "the cone value";

    MeshModel eye_model;
    // The eye model reuses the "coneskn0" skin already written by attach_design.
    tree_.write("kavrin/models/t/eye.txt", tools::model_text(at_eye));
    ASSERT_EQ(eye_model.set_name("t", "eye"), 1);
    MeshObject eye;
    eye.attach(&eye_model, projection_);
    projection_.clear_window();
    // This draw overwrites mesh_vertex, so the check below reads the eye model's vertex 3.
    eye.draw(projection_);
    EXPECT_TRUE(std::signbit(mesh_vertex[3].w)) << "the eye is inside the cone but nowhere on the screen";
}

TEST_F(MeshDrawTest, PosesBlendFramesAndBlendedSetsAverageTheirGroups)
{
    attach("demo", "figure");
    camera_identity();
    const int32_t vertices = model_.model->vertices;
    // Sets group 0 to blend f1 toward f2 by t, draws, and copies mesh_vertex before the next draw
    // reuses it.
    auto draw_pose = [&](int32_t f1, int32_t f2, float t) {
        mesh_.set_pose(0, f1, f2, t);
        mesh_.draw(projection_);
        return std::vector<MeshVertex>(mesh_vertex, mesh_vertex + vertices);
    };
    const std::vector<MeshVertex> upright = draw_pose(0, 0, 0.0f);
    const std::vector<MeshVertex> leaning = draw_pose(1, 1, 0.0f);
    const std::vector<MeshVertex> t0 = draw_pose(0, 1, 0.0f);
    const std::vector<MeshVertex> t1 = draw_pose(0, 1, 1.0f);
    const std::vector<MeshVertex> half = draw_pose(0, 1, 0.5f);
    for (int32_t v = 0; v < vertices; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(t0[v].x, upright[v].x);
        EXPECT_EQ(t0[v].z, upright[v].z);
        EXPECT_EQ(t1[v].x, leaning[v].x);
        EXPECT_EQ(t1[v].z, leaning[v].z);
        // At t = 0.5 each x is the mean of the two frames, within float rounding.
        EXPECT_NEAR(half[v].x, 0.5f * (upright[v].x + leaning[v].x), 1e-3f);
    }
    // The head hangs on the neck in every pose; the arm on the shoulder.
    const std::vector<MeshVertex> crouching = draw_pose(2, 2, 0.0f);
    // Vertex 26 keeps its offset from the neck, and vertex 50 from the shoulder, in all three
    // poses.
    for (const auto* pose : {&upright, &leaning, &crouching}) {
        EXPECT_NEAR((*pose)[26].z - (*pose)[tools::FIGURE_NECK].z, upright[26].z - upright[tools::FIGURE_NECK].z, 1e-4f);
        EXPECT_NEAR((*pose)[50].x - (*pose)[tools::FIGURE_SHOULDER].x, upright[50].x - upright[tools::FIGURE_SHOULDER].x, 1e-4f);
    }
    // The joint lies halfway between the body's share and the arm's share.
    const MeshData& m = *model_.model;
    const MeshFrame& body = m.frame[2];
    const MeshFramePoint& b = body.first[26];
    const MeshFrame& arm = m.frame[tools::FIGURE_ARM_DOWN];
    const MeshFramePoint& a = arm.first[24];
    const Vector shoulder = {crouching[tools::FIGURE_SHOULDER].x, crouching[tools::FIGURE_SHOULDER].y,
                             crouching[tools::FIGURE_SHOULDER].z};
    // A stored point decodes as origin + scale × point. The arm's share is also offset by the
    // shoulder's drawn position.
    const float body_x = body.origin.x + body.scale.x * b.x;
    const float arm_x = shoulder.x + arm.origin.x + arm.scale.x * a.x;
    EXPECT_NEAR(crouching[tools::FIGURE_JOINT].x, 0.5f * (body_x + arm_x), 1e-3f);
    const float body_z = body.origin.z + body.scale.z * b.z;
    const float arm_z = shoulder.z + arm.origin.z + arm.scale.z * a.z;
    EXPECT_NEAR(crouching[tools::FIGURE_JOINT].z, 0.5f * (body_z + arm_z), 1e-3f);

    // Other groups take their own frames; a frame of another group is drawn
    // as the group's first.
    mesh_.set_pose(2, tools::FIGURE_ARM_RAISED, tools::FIGURE_ARM_RAISED, 0.0f);
    const std::vector<MeshVertex> raised = draw_pose(2, 2, 0.0f);
    EXPECT_GT(std::fabs(raised[53].x - crouching[53].x), 10.0f);
    // Frames 0 and 99 do not belong to group 2. The group falls back to its first frame, which
    // matches the crouching draw.
    mesh_.set_pose(2, 0, 99, 0.5f);
    const std::vector<MeshVertex> foreign = draw_pose(2, 2, 0.0f);
    EXPECT_EQ(foreign[53].x, crouching[53].x);
}

TEST_F(MeshDrawTest, ThePerspectivePathUsesNoSetUpRecords)
{
    attach("demo", "cube");
    mesh_.set_skin(0x808080);
    for (const bool persp : {false, true}) {
        SCOPED_TRACE(persp ? "R_Perspmesh" : "affine");
        set("R_Perspmesh", persp);
        // Fills the set-up records with 0xAB. The affine path overwrites the first byte, and the
        // perspective path leaves it untouched.
        std::memset(static_cast<void*>(mesh_setup), 0xAB, sizeof mesh_setup);
        look({80, 10, 20}, {0, 0, 0});
        mesh_.draw(projection_);
        EXPECT_GT(drawn_pixels(), 500);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(mesh_setup)[0] == 0xAB, persp);
    }
}

TEST_F(MeshDrawTest, AMeshWithoutModelOrWithABrokenOneDrawsNothing)
{
    look({80, 10, 20}, {0, 0, 0});
    mesh_.draw(projection_);
    tree_.write("kavrin/models/t/broken.txt", "textualModel,version004\n1\n");
    // The broken text still names a model, so set_name succeeds. The failure comes when the model
    // itself is loaded.
    ASSERT_EQ(model_.set_name("t", "broken"), 1);
    mesh_.attach(&model_, projection_);
    mesh_.draw(projection_);
    EXPECT_EQ(drawn_pixels(), 0);
    // The load error is logged twice, once for attach and once for draw, so a failed load is
    // retried rather than remembered.
    EXPECT_EQ(capture_.count("Mesh: Can't load model 't:broken'"), 2) << "tried again at every touch";
}
