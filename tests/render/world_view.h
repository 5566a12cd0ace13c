#pragma once
// A generated map loaded by the world loader into a ClientWorld and drawn by
// the BSP renderer on a memory video mode; the map's files (and the textures
// they name) are written into the scratch base directory "kavrin".
#include "core/share_manager.h"
#include "core/sine_table.h"
#include "core/view_frame.h"
#include "world/view/bsp_renderer.h"
#include "world/view/client_world.h"
#include "renderer/screen_manager.h"
#include "renderer/screen_projection.h"
#include "support/print_capture.h"
#include "support/screen_fixture.h"
#include "tools/mapgen/mapgen.h"
#include "tools/viewer/camera_pose.h"
#include "world/shared_map.h"
#include "world/volume_set.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

inline std::string source_file(const std::string& relative)
{
    const char* const root = std::getenv("OSTREL_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class WorldView : public ScreenBase {
protected:
    void SetUp() override
    {
        ScreenBase::SetUp();
        capture_.show_all();
        saved_sine_ = sine_table;
        ASSERT_EQ(sine_.init(4096), 1);
        sine_table = &sine_;
        ASSERT_EQ(share_.register_type(MAP_SHARE_ID, SharedMap::create), 1);
        ASSERT_EQ(share_.register_type(VOLUME_SHARE_ID, VolumeSet::create), 1);
    }

    void TearDown() override
    {
        renderer_.clear_world();
        if (world_.screen != nullptr) {
            world_.detach_screen();
        }
        world_.close_map();
        renderer_.close();
        projection_.shutdown();
        screen_.shutdown();
        sine_table = saved_sine_;
        ScreenBase::TearDown();
    }

    // The generator's files of a description, written under maps/<name>.
    mapgen::MapFiles write_map(const std::string& name, const std::string& description)
    {
        mapgen::MapFiles files;
        std::string error;
        EXPECT_TRUE(mapgen::generate_map(description, files, error)) << error;
        write_files(name, files);
        return files;
    }
    void write_files(const std::string& name, const mapgen::MapFiles& files)
    {
        std::string error;
        EXPECT_TRUE(mapgen::write_map_directory(files, tree_.path("kavrin/maps/" + name), error)) << error;
        EXPECT_TRUE(mapgen::write_map_textures(files, tree_.path("kavrin"), error)) << error;
    }
    mapgen::MapFiles write_source_map(const std::string& name)
    {
        return write_map(name, source_file("tools/mapgen/maps/" + name + ".rooms"));
    }

    int load(const std::string& name)
    {
        identifier_ = 0;
        return load_world(world_, &share_, ("maps/" + name).c_str(), &identifier_);
    }

    // Opens the renderer on a w x h memory mode and binds the loaded world.
    void start_view(int32_t w, int32_t h)
    {
        mode_ = std::make_unique<MemoryVideoMode>(w, h, 1, w + 3);
        ASSERT_EQ(screen_.init(mode_.get(), "backgrnd", "loading", "small.fnt"), 1);
        ASSERT_EQ(projection_.init(&screen_), 1);
        ASSERT_EQ(renderer_.init(&projection_), 1);
        world_.attach_screen(&projection_);
        renderer_.set_world(&world_);
    }

    void set(const char* name, const char* value)
    {
        ConfigVariable* v = cvar_list->find(name);
        ASSERT_NE(v, nullptr) << name;
        v->set_string(value);
    }

    // One frame from the pose; the window is first filled with `fill`.
    void draw(const Vector& position, float yaw, float pitch, uint32_t fill = 0)
    {
        ViewFrame view;
        set_camera(view, position, yaw, pitch);
        projection_.set_time(ticks_);
        projection_.begin_frame(view);
        projection_.clear_window();
        for (int32_t y = 0; y < projection_.ysize; ++y) {
            std::fill_n(projection_.window_pixels + projection_.line_offset[y], projection_.xsize, fill);
        }
        renderer_.draw_world();
    }

    std::vector<uint32_t> frame() const
    {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < projection_.ysize; ++y) {
            const uint32_t* row = projection_.window_pixels + projection_.line_offset[y];
            out.insert(out.end(), row, row + projection_.xsize);
        }
        return out;
    }

    // The polygon whose span covers each pixel, null for none.
    std::vector<const MapPolygon*> span_polygons() const
    {
        const int32_t w = projection_.xsize;
        std::vector<const MapPolygon*> out(static_cast<size_t>(w * projection_.ysize), nullptr);
        const EdgeList& edges = renderer_.edges;
        for (int32_t i = 0; i < edges.active_surfaces; ++i) {
            const Surface& s = edges.surfaces()[i];
            for (const Span* span = s.spans; span != nullptr; span = span->next) {
                for (int32_t x = span->x; x < span->x + span->count; ++x) {
                    out[static_cast<size_t>(span->y * w + x)] = s.ref.polygon;
                }
            }
        }
        return out;
    }

    bool is_sky(const MapPolygon* p) const
    {
        return p >= world_.sky_polygons && p < world_.sky_polygons + world_.sky_polygon_count;
    }

    // The nearest world polygon facing the camera along the pixel's ray; null for none.
    const MapPolygon* cast(int32_t px, int32_t py) const
    {
        const ScreenProjection& p = projection_;
        // The renderer samples a pixel at its top left corner: scan line y
        // covers [y, y + 1) and its spans start where the edges cross y.
        const double dx = (px - p.centre_x) / p.xscale;
        const double dy = (py - p.centre_y) / p.yscale;
        double d[3];
        for (int k = 0; k < 3; ++k) {
            d[k] = (&p.forward.x)[k] + dx * (&p.right.x)[k] + dy * (&p.down.x)[k];
        }
        const double o[3] = {p.position.x, p.position.y, p.position.z};
        const MapPolygon* best = nullptr;
        double best_t = 1e30;
        for (int32_t i = 0; i < world_.polygon_count; ++i) {
            const MapPolygon& poly = world_.polygons[i];
            const Plane& pl = *poly.plane;
            const double n[3] = {pl.normal.x, pl.normal.y, pl.normal.z};
            const double dist = n[0] * o[0] + n[1] * o[1] + n[2] * o[2] + pl.d;
            const double along = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
            if (dist <= 0.0 || along >= 0.0) {
                continue;
            }
            const double t = -dist / along;
            if (t >= best_t) {
                continue;
            }
            const double x[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
            bool inside = true;
            for (int32_t k = 0; k < poly.vertex_count && inside; ++k) {
                const Vector& a = *poly.vertices[k];
                const Vector& b = *poly.vertices[(k + 1) % poly.vertex_count];
                const double e[3] = {double{b.x} - a.x, double{b.y} - a.y, double{b.z} - a.z};
                const double r[3] = {x[0] - a.x, x[1] - a.y, x[2] - a.z};
                const double c[3] = {e[1] * r[2] - e[2] * r[1], e[2] * r[0] - e[0] * r[2], e[0] * r[1] - e[1] * r[0]};
                // Clockwise seen from the front: the inside lies where e x r points against the normal.
                inside = c[0] * n[0] + c[1] * n[1] + c[2] * n[2] <= 0.0;
            }
            if (inside) {
                best = &poly;
                best_t = t;
            }
        }
        return best;
    }

    PrintCapture capture_;
    SineTable sine_;
    SineTable* saved_sine_ = nullptr;
    ShareManager share_;
    ClientWorld world_;
    uint32_t identifier_ = 0;
    std::unique_ptr<MemoryVideoMode> mode_;
    ScreenManager screen_;
    ScreenProjection projection_;
    BspRenderer renderer_;
    int32_t ticks_ = 0;
};
