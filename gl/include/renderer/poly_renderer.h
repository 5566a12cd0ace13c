#pragma once
// The OpenGL program's polygon renderer. It keeps the software renderer's
// interface and its screen-space culling (the clip tree and the scan-line
// gaps) but draws nothing while polygons arrive: each visible polygon
// becomes a record of the frame, copied into fixed pools, and the end of the
// frame draws the records in passes, each polygon one triangle fan, or its
// ears where no fan covers it (flat
// colours, textures, second layers, lightmaps, bumps, wire frame), then the
// entities and, farthest first, the transparent surfaces and entities.
//
// What this program adds to a polygon of the world (the map's and its
// models') lies beside it here, since the map polygon is shared with the
// server and the software program: its lightmap slot in the OpenGL lightmap
// cache and the vertex its fan starts from (or its ears), chosen at map load. A lightmap
// is lit by the shared light_surface code and uploaded only when its slot is
// new or its lighting signature changed.
//
// The pools grow to what the busiest frame so far needed and are reused:
// nothing is allocated in a frame like the ones before it, and no polygon
// is dropped for want of room. Only a polygon that is drawn takes vertices.
// What is still dropped (a polygon of more corners than a block of the
// vertex pool, or anything once memory runs out) is counted and printed.
#include "gl/gl_bump_images.h"
#include "gl/gl_lightmap_manager.h"
#include "world/map_polygon.h"
#include "world/view/bcp_tree.h"
#include "world/view/clip_gaps.h"
#include "world/view/depth_order.h"
#include "world/view/polygon_flags.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

class ClientWorld;
class Texture;
class ConfigVariable;
class RenderObject;
class ScreenProjection;

constexpr int32_t GL_POLY_BCP_NODES = 1024;
// What the pools hold at first. A frame that needs more makes them grow,
// once: a level of many polygons in view draws them all.
constexpr int32_t GL_POLY_VERTICES = 4096; // vertices a block of the vertex pool
constexpr int32_t GL_POLY_SURFACES = 4096;
constexpr int32_t GL_POLY_TRANSPARENTS = 1024;
constexpr int32_t GL_POLY_ENTITIES = 1024;
constexpr int32_t GL_LIGHTMAP_SIDE = 32; // the largest lightmap, texels a side
// Lightmap slots of each size class for a map without a PVS to size them by.
constexpr int32_t GL_DEFAULT_LIGHTMAPS[LMAP_SIZES] = {512, 1024, 2048};

enum GLPolyVariable {
    GLV_CLIPCONE,
    GLV_CLIPRASTER,
    GLV_FLAT,
    GLV_CELLS,
    GLV_DYNALIGHTS,
    GLV_TRIANGLES,
    GLV_BUMPS,
    GLV_ANIMATEBUMPS,
    GLV_SORTTEXTURES,
    GLV_POLYCOUNT,
    GLV_POLYORDER,
    GLV_ENTITYCOUNT,
    GLV_COUNT
};

// The passes over the surface lists, as each record draws itself.
enum GLPass { GLP_FLAT, GLP_LIGHTMAP, GLP_BUMP, GLP_WIRE, GLP_TEXTURE, GLP_OVERLAY };

// One polygon of the frame: the traversal's reference and its vertices in
// world space (a model's polygons moved by the model's matrix), starting at
// the polygon's fan start.
struct SurfaceRecord {
    PolygonRef ref;
    const Vector* vertices = nullptr; // into the vertex pool
    int32_t count = 0;
    int32_t first = 0; // the map polygon's vertex that vertices[0] is
    // A polygon no fan covers: count - 2 triangles, three indices into
    // vertices each, drawn in place of the fan. Null for a fan.
    const int32_t* ears = nullptr;

    // The vertex at corner j of the record's triangles (3 (count - 2)
    // corners): its ears', or its fan's from vertices[0].
    int32_t corner(int32_t j) const
    {
        if (ears != nullptr) {
            return ears[j];
        }
        return j % 3 == 0 ? 0 : j / 3 + j % 3;
    }
};

// An entry of the transparent list: a surface or an entity.
struct TransparentEntry {
    SurfaceRecord* surface;
    RenderObject* entity;
    DepthKey key;
};

// What this program keeps of a polygon of the world beside the map
// polygon: the lightmap slot of a lit one (with its size class), whether
// its lightmap was last built with moving lights, which must be taken off
// again when they leave, and the vertex its fan starts from or, when no
// fan covers it, where its triangles start in the renderer's list of ears.
struct GLPolygonData {
    GLLightmapOwner slot;
    bool lit_by_lights = false;
    int32_t fan_start = 0;
    int32_t ears = -1;
};

// Lightmap coordinates of a polygon's point of face texel (u, v) on its
// slot's atlas page: ((u - u0) k, (v - v0) k).
struct LightmapMapping {
    float u0 = 0.0f;
    float v0 = 0.0f;
    float k = 0.0f;
};

// A vertex of the frame's batched surfaces: its place, its texture's
// coordinates and its lightmap's.
struct BatchVertex {
    float x, y, z;
    float s, t;
    float ls, lt;
};

// Triangles of the frame's surfaces drawn with one texture and one lightmap
// page (none for unlit surfaces): indices [first, first + count).
struct SurfaceBatch {
    Texture* texture;
    int lightmap_class;
    int32_t lightmap_page;
    int32_t first;
    int32_t count;
};

// Records in blocks of a fixed size: growing moves no record, so that the
// lists may point at them.
template <typename T, int32_t BLOCK>
class BlockPool {
public:
    // Record i, the pool grown to hold it; null without memory.
    T* at(int32_t i)
    {
        const size_t b = static_cast<size_t>(i / BLOCK);
        while (blocks_.size() <= b) {
            T* const block = new (std::nothrow) T[BLOCK];
            if (block == nullptr) {
                return nullptr;
            }
            blocks_.emplace_back(block);
        }
        return &blocks_[b][i % BLOCK];
    }
    const T& operator[](int32_t i) const { return blocks_[static_cast<size_t>(i / BLOCK)][i % BLOCK]; }
    void free() { blocks_.clear(); }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
};

struct GLPolyStats {
    int32_t total = 0;
    int32_t facing = 0;
    int32_t rasterized = 0;
    int32_t rendered = 0;
    int32_t lightmaps_rendered = 0;
    int32_t lightmaps_updated = 0;
    int32_t lightmaps_built = 0; // lit again by build_lightmap, uploaded or not
    int32_t entities[7] = {};
    int32_t dropped = 0; // polygons and entities no pool could take
    int32_t batches = 0; // draws of batched surfaces
};

class PolyRenderer {
public:
    PolyRenderer() = default;
    virtual ~PolyRenderer() { close(); }
    PolyRenderer(const PolyRenderer&) = delete;
    PolyRenderer& operator=(const PolyRenderer&) = delete;

    // 1, or 0 when memory or a variable is missing; needs GL started.
    int init(ScreenProjection* projection);
    void close();
    // After a change of the window's size.
    void set_resolution();
    void begin_frame();
    // block = the object's transform (the world's when object is null).
    void set_transform(TransformBlock& block, const Matrix* object) const;
    void add_polygon(const PolygonRef& ref, uint32_t flags);
    void add_entity(RenderObject* entity);
    // Queues an entity that is drawn with the transparent surfaces.
    void add_transparent(RenderObject* entity);
    void end_frame();
    void print_stats() const;

    bool screen_covered() const { return gaps.covered() || bcp.covered(); }
    const Plane& side_plane(int i) const;
    // The world renderer binds a world: each polygon's fan start, lightmap
    // slots for its lit polygons, and the lightmap cache sized from its PVS.
    void prepare_world(ClientWorld& world);
    void release_world();

    // Lightmap statistics over the PVS: counts of the current cell and the
    // maxima over all cells, per size class.
    void reset_lightmap_counts();
    void count_lightmap(const MapPolygon& polygon);
    void update_lightmap_maxima();
    // Both size the lightmap cache: the maxima, or, without a PVS, the defaults.
    void clear_lightmap_maxima();
    void report_lightmap_maxima();

    // This program's data of a polygon of the bound world, null for others.
    GLPolygonData* polygon_data(const MapPolygon* polygon) const;
    // The vertex the polygon's fan starts from: 0 outside the bound world.
    int32_t fan_start(const MapPolygon* polygon) const;
    // The triangles of a polygon of the bound world that no fan covers
    // (count - 2, three vertex indices each); null for all others.
    const int32_t* ears(const MapPolygon* polygon) const;
    // The frame's opaque records so far, in arrival order.
    int32_t surface_count() const { return active_surfaces_; }
    const SurfaceRecord& surface(int32_t i) const { return surface_pool_[i]; }
    // After end_frame: the lit and the unlit records in the order drawn.
    int32_t lit_count() const { return lit_count_; }
    const SurfaceRecord& lit(int32_t i) const { return *lit_[static_cast<size_t>(i)]; }
    int32_t unlit_count() const { return unlit_count_; }
    const SurfaceRecord& unlit(int32_t i) const { return *unlit_[static_cast<size_t>(i)]; }
    // Lights the reference's polygon into the upload buffer; the signature.
    uint32_t build_lightmap(const PolygonRef& ref);

    // The bump images' texture, uploaded by the first bump pass.
    const GLTextureOwner& bump_texture() const { return bump_owner_; }

    bool var_true(GLPolyVariable v) const;
    int32_t var_int(GLPolyVariable v) const;

    ScreenProjection* projection = nullptr;
    int32_t frame_number = 0;
    int pass = GLP_FLAT;
    BcpTree bcp;
    ClipGaps gaps;
    uint32_t sky_seen = 0;
    GLPolyStats stats;
    int32_t lightmap_counts[LMAP_SIZES] = {};
    int32_t lightmap_maxima[LMAP_SIZES] = {};
    ConfigVariable* vars[GLV_COUNT] = {};
    // One texel a lightmap texel (the lightmap with its padding column and
    // row), the light doubled into 0..254.
    uint32_t lightmap_upload[(GL_LIGHTMAP_SIDE + 1) * (GL_LIGHTMAP_SIDE + 1)] = {};

private:
    // The point's screen place in 16.16; false at or behind the eye.
    bool project_point(const Vector& v, int32_t& x, int32_t& y) const;
    bool raster_visible(const Vector* vertices, int32_t count, uint32_t flags);
    bool entity_visible(const RenderObject& entity);
    // An entity that asks for the occlusion test and fails it.
    bool entity_hidden(const RenderObject* entity);
    // False when the list is full: the item is dropped and counted.
    bool queue_transparent(SurfaceRecord* surface, RenderObject* entity, float depth);
    void size_lightmap_cache(const int32_t slots[LMAP_SIZES]);
    // Room for count vertices, in the current block of the vertex pool or
    // the next; null when the pool cannot grow. Taken by take_vertices.
    Vector* vertex_room(int32_t count);
    void take_vertices(int32_t count) { vertex_used_ += count; }
    // Room in the lists for one more surface, entity or transparent item:
    // false when they are full and cannot grow.
    bool room_for_surface();
    bool room_for_entity();
    bool room_for_transparent();
    void draw_opaque();
    void draw_list(SurfaceRecord* const* list, int32_t count);
    void draw_record(SurfaceRecord& record);
    void draw_textured(SurfaceRecord& record);
    void draw_flat(const SurfaceRecord& record);
    void draw_lightmapped(SurfaceRecord& record);
    // Makes the record's lightmap current in its slot, its page bound: the
    // slot activation's result, -1 when it has none.
    int ready_lightmap(const SurfaceRecord& record);
    LightmapMapping lightmap_mapping(const MapPolygon& polygon) const;
    // The list's surfaces with their texture (and, with lightmaps, their
    // lightmap on a second texture unit) in few draws of vertex arrays;
    // those it can't take (two layers, no texture, no lightmap slot) are
    // left in rest for the passes.
    void draw_batched(SurfaceRecord* const* list, int32_t count, bool lightmaps, std::vector<SurfaceRecord*>& rest);
    void flush_batches();
    void draw_bumps(const SurfaceRecord& record);
    bool draw_texture_layer(const SurfaceRecord& record, bool second);
    // The record's fan, or its ears, as the one shape it is drawn as.
    void draw_fan(const SurfaceRecord& record);
    void build_bumps(float x, float y, float z);

    // The pools of the frame. Records point at their vertices and the lists
    // at the records, so neither pool moves what it holds when it grows.
    std::vector<std::unique_ptr<Vector[]>> vertex_blocks_;
    size_t vertex_block_ = 0;  // the block in use
    int32_t vertex_used_ = 0;  // vertices taken from it
    BlockPool<SurfaceRecord, GL_POLY_SURFACES> surface_pool_;
    int32_t active_surfaces_ = 0;
    BlockPool<SurfaceRecord, GL_POLY_TRANSPARENTS> transparent_pool_;
    int32_t active_transparents_ = 0;
    // The lists of the frame, in arrival order until end_frame puts them in
    // the order they are drawn.
    std::unique_ptr<SurfaceRecord*[]> lit_;
    int32_t lit_count_ = 0;
    std::unique_ptr<SurfaceRecord*[]> unlit_;
    int32_t unlit_count_ = 0;
    std::unique_ptr<RenderObject*[]> entities_;
    int32_t entity_count_ = 0;
    std::unique_ptr<TransparentEntry[]> transparents_;
    int32_t transparent_count_ = 0;
    // The lists' lengths: the surfaces' two as long as the surface pool.
    int32_t surface_room_ = 0;
    int32_t entity_room_ = 0;
    int32_t transparent_room_ = 0;
    int32_t polygon_limit_ = 0;
    // The clipped copy of a polygon for the tests, and its screen points:
    // grown to the largest polygon met (five planes add five vertices).
    std::vector<Vector> test_vertices_;
    std::vector<const Vector*> test_pointers_;
    std::vector<int32_t> screen_points_;

    // The bound world's polygons and their data.
    MapPolygon* world_polygons_ = nullptr;
    int32_t world_polygon_count_ = 0;
    std::unique_ptr<GLPolygonData[]> polygon_data_;
    std::vector<int32_t> ears_;

    // The batched surfaces of the frame, grown to the largest frame met.
    std::vector<BatchVertex> batch_vertices_;
    std::vector<GLuint> batch_indices_;
    std::vector<SurfaceBatch> batches_;
    bool batching_ = false;
    bool batch_lightmaps_ = false;
    std::vector<SurfaceRecord*> rest_unlit_;
    std::vector<SurfaceRecord*> rest_lit_;

    BumpField bump_field_;
    BumpImages bump_images_;
    GLTextureOwner bump_owner_;
};
