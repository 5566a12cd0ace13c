// The drawing side of the OpenGL polygon renderer: the passes over the
// frame's surface lists, every polygon one triangle fan (or its ears) in immediate mode,
// and the lightmaps lit and uploaded on the way.
#include "renderer/poly_renderer.h"

#include "core/kassert.h"
#include "gl/gl_bind.h"
#include "gl/gl_face_axes.h"
#include "host/host_gl.h"
#include "renderer/light_block.h"
#include "renderer/screen_projection.h"
#include "renderer/texture.h"
#include "world/view/algo_texture.h"
#include "world/view/light_surface.h"

#include <algorithm>

namespace {

constexpr float BUMP_SCALE = 0.078125f; // bump texels a texture texel
constexpr GLubyte UNTEXTURED_GREY = 0x80; // what the software program shows for textures that are off

// The texture of a layer at the projection's time, bound; null when there
// is none to draw.
Texture* bind_layer(AlgoTexture* patch, int32_t time)
{
    if (patch == nullptr) {
        return nullptr;
    }
    Texture* const texture = patch->update(time);
    if (texture == nullptr || texture->usize < 1 || texture->vsize < 1 || texture->bind() == 0) {
        return nullptr;
    }
    return texture;
}

// The record as one fan, or as triangles where it has ears: vertex(i) gives
// the record's vertex i to GL at each corner.
template <typename Vertex>
void draw_shape(const SurfaceRecord& record, Vertex vertex)
{
    if (record.ears == nullptr) {
        glBegin(GL_TRIANGLE_FAN);
        for (int32_t i = 0; i < record.count; ++i) {
            vertex(i);
        }
    } else {
        glBegin(GL_TRIANGLES);
        for (int32_t j = 0; j < 3 * (record.count - 2); ++j) {
            vertex(record.corner(j));
        }
    }
    glEnd();
}

// A record's fan with texture coordinates from its polygon's own vertices:
// s = (u - u0) k, t = (v - v0) k' in the face's texels.
void draw_mapped_fan(const SurfaceRecord& record, float u0, float ku, float v0, float kv, const char* site)
{
    const MapPolygon& polygon = *record.ref.polygon;
    const FaceAxes axes(*polygon.face);
    draw_shape(record, [&](int32_t i) {
        float u;
        float v;
        axes.texel(*polygon.vertices[(record.first + i) % record.count], u, v);
        glTexCoord2f((u - u0) * ku, (v - v0) * kv);
        glVertex3fv(&record.vertices[i].x);
    });
    GLSys::report_errors(site);
}

} // namespace

void PolyRenderer::draw_list(SurfaceRecord* const* list, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        draw_record(*list[i]);
    }
}

void PolyRenderer::draw_opaque()
{
    GLSys::set_culling(0);
    GLSys::set_depth(2);
    GLSys::set_texturing(1);
    GLSys::set_blending(0);
    if (var_true(GLV_FLAT)) {
        pass = GLP_FLAT;
        GLSys::set_texturing(0);
        draw_list(unlit_.get(), unlit_count_);
        draw_list(lit_.get(), lit_count_);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    const bool textured = projection->var_true(GPV_TEXTURE);
    const bool lighting = projection->var_true(GPV_LIGHTING);
    // With two texture units the plain surfaces go in batches, lit ones
    // with their lightmaps at once; the passes draw what is left (second
    // layers, surfaces without a texture or a lightmap slot).
    SurfaceRecord* const* unlit = unlit_.get();
    int32_t unlit_count = unlit_count_;
    SurfaceRecord* const* lit = lit_.get();
    int32_t lit_count = lit_count_;
    if (textured && GLSys::has_multitexture()) {
        draw_batched(unlit_.get(), unlit_count_, false, rest_unlit_);
        draw_batched(lit_.get(), lit_count_, lighting, rest_lit_);
        unlit = rest_unlit_.data();
        unlit_count = static_cast<int32_t>(rest_unlit_.size());
        lit = rest_lit_.data();
        lit_count = static_cast<int32_t>(rest_lit_.size());
    }
    if (!textured) {
        // Without textures the faces are one grey, as in the software
        // program: the lightmap pass lights it where lighting is on; the
        // unlit faces, and all of them with lighting off, stay this grey,
        // not whatever the frame before left there.
        pass = GLP_WIRE;
        GLSys::set_texturing(0);
        glColor3ub(UNTEXTURED_GREY, UNTEXTURED_GREY, UNTEXTURED_GREY);
        draw_list(unlit_.get(), unlit_count_);
        if (!lighting) {
            draw_list(lit_.get(), lit_count_);
        }
        GLSys::set_texturing(1);
    }
    if (textured) {
        pass = GLP_TEXTURE;
        draw_list(unlit, unlit_count);
        draw_list(lit, lit_count);
        // Second layers go over lit faces too: the software program draws
        // both layers of every face that has two, lit or not.
        pass = GLP_OVERLAY;
        GLSys::set_blending(1);
        glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
        draw_list(unlit, unlit_count);
        draw_list(lit, lit_count);
    }
    if (lighting) {
        pass = GLP_LIGHTMAP;
        GLSys::set_blending(textured ? 2 : 0);
        draw_list(lit, lit_count);
        if (var_true(GLV_BUMPS)) {
            pass = GLP_BUMP;
            GLSys::set_blending(2);
            draw_list(lit_.get(), lit_count_);
        }
    }
    if (var_true(GLV_TRIANGLES)) {
        pass = GLP_WIRE;
        GLSys::set_polygon_mode(1);
        GLSys::set_depth(0);
        GLSys::set_texturing(0);
        GLSys::set_blending(0);
        glColor3f(0.8f, 1.0f, 0.6f);
        draw_list(lit_.get(), lit_count_);
        GLSys::set_polygon_mode(2);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    GLSys::report_errors("Color4f from PolyRenderer::draw_opaque()");
}

void PolyRenderer::draw_record(SurfaceRecord& record)
{
    switch (pass) {
    case GLP_FLAT:
        draw_flat(record);
        break;
    case GLP_LIGHTMAP:
        draw_lightmapped(record);
        break;
    case GLP_BUMP:
        draw_bumps(record);
        break;
    case GLP_WIRE:
        draw_fan(record);
        break;
    case GLP_TEXTURE:
        draw_texture_layer(record, false);
        break;
    case GLP_OVERLAY:
        if ((record.ref.polygon->face->flags & FACE_TWO_LAYERS) != 0) {
            draw_texture_layer(record, true);
        }
        break;
    default:
        break;
    }
}

void PolyRenderer::draw_fan(const SurfaceRecord& record)
{
    draw_shape(record, [&record](int32_t i) { glVertex3fv(&record.vertices[i].x); });
    GLSys::report_errors("End from PolyRenderer::draw_fan()");
}

void PolyRenderer::draw_flat(const SurfaceRecord& record)
{
    const MapPolygon& polygon = *record.ref.polygon;
    uint32_t n = 0;
    switch (var_int(GLV_CELLS)) {
    case 0:
        n = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&polygon) >> 4);
        break;
    case 1:
        n = static_cast<uint32_t>(polygon.cell);
        break;
    case 2:
        n = static_cast<uint32_t>(polygon.cell_pvs_offset);
        break;
    default:
        break;
    }
    glColor3ub(static_cast<GLubyte>(13 * n + 67), static_cast<GLubyte>(23 * n + 43), static_cast<GLubyte>(42 * n + 12));
    draw_fan(record);
}

bool PolyRenderer::draw_texture_layer(const SurfaceRecord& record, bool second)
{
    const MapPolygon& polygon = *record.ref.polygon;
    const MapFace& face = *polygon.face;
    AlgoTexture* const patch = second ? face.second_patch : face.patch;
    const Texture* const texture = bind_layer(patch, projection->time);
    if (texture == nullptr) {
        return false;
    }
    const float su = static_cast<float>(patch->scroll_u) / 65536.0f;
    const float sv = static_cast<float>(patch->scroll_v) / 65536.0f;
    draw_mapped_fan(record, su, 1.0f / static_cast<float>(texture->usize), sv,
                    1.0f / static_cast<float>(texture->vsize), "End from PolyRenderer::draw_texture_layer()");
    return true;
}

void PolyRenderer::draw_textured(SurfaceRecord& record)
{
    GLSys::set_culling(0);
    GLSys::set_depth(5);
    GLSys::set_texturing(1);
    GLSys::set_blending(1);
    draw_texture_layer(record, false);
}

uint32_t PolyRenderer::build_lightmap(const PolygonRef& ref)
{
    const MapPolygon& polygon = *ref.polygon;
    K_ASSERT(polygon.samples);
    light_surface(ref, projection->time);
    ++stats.lightmaps_built;
    const GLPolygonData* data = polygon_data(&polygon);
    const int32_t side = data != nullptr && data->slot.size_id >= 0
                             ? GLLightmapManager::side(data->slot.size_id)
                             : GL_LIGHTMAP_SIDE;
    const int32_t w = polygon.lightmap.width;
    const int32_t h = polygon.lightmap.height;
    // The padding column and row that the lighting leaves beyond the
    // lightmap go up too, for the filter at its far edges.
    const int32_t uw = std::min(w + 1, side);
    const int32_t uh = std::min(h + 1, side);
    uint32_t signature = 0;
    uint32_t i = 0;
    for (int32_t r = 0; r < uh; ++r) {
        for (int32_t c = 0; c < uw; ++c) {
            const uint32_t texel = surface_light_block[r * LIGHT_BLOCK_SIZE + c];
            if (r < h && c < w) {
                signature ^= texel << (i % 8);
                ++i;
            }
            // Light bytes are at most 127: doubling carries into no neighbour.
            lightmap_upload[r * uw + c] = texel << 1;
        }
    }
    return signature;
}

int PolyRenderer::ready_lightmap(const SurfaceRecord& record)
{
    const MapPolygon& polygon = *record.ref.polygon;
    GLPolygonData* const lightmap = polygon_data(&polygon);
    if (lightmap == nullptr || lightmap->slot.size_id < 0) {
        return -1;
    }
    GLLightmapOwner* const slot = &lightmap->slot;
    const int r = slot->activate();
    if (r < 0) {
        return -1;
    }
    // Lights moving about are taken in while R_Dynalights holds; a lightmap
    // built with them is built again once they are gone, or it would keep
    // their light.
    PolygonRef ref = record.ref;
    const bool lights = (ref.list_a != nullptr || ref.list_b != nullptr) && var_true(GLV_DYNALIGHTS);
    if (!lights) {
        ref.list_a = nullptr;
        ref.list_b = nullptr;
    }
    const bool rebuild = lights || lightmap->lit_by_lights || (polygon.lamp_count > 0 && var_true(GLV_DYNALIGHTS));
    bool upload = false;
    if (r == 0) {
        const uint32_t signature = build_lightmap(ref);
        slot->stamp = signature;
        slot->uploaded = signature;
        lightmap->lit_by_lights = lights;
        upload = true;
    } else if (rebuild) {
        const uint32_t signature = build_lightmap(ref);
        slot->stamp = signature;
        lightmap->lit_by_lights = lights;
        upload = slot->take_stamp(signature) != 0;
    }
    // The slot may have been taken from a lightmap this frame drew with:
    // what is waiting to be drawn goes first, while the slot still holds it.
    if (gl_lightmap_manager.take_recycled() && batching_) {
        flush_batches();
        gl_lightmap_manager.bind_page(*slot);
    }
    if (upload) {
        const int32_t side = GLLightmapManager::side(slot->size_id);
        gl_lightmap_manager.write(*slot, lightmap_upload, std::min(polygon.lightmap.width + 1, side),
                                  std::min(polygon.lightmap.height + 1, side));
        GLSys::report_errors("TexSubImage2D from PolyRenderer::draw_lightmapped()");
        ++stats.lightmaps_updated;
    }
    ++stats.lightmaps_rendered;
    return r;
}

LightmapMapping PolyRenderer::lightmap_mapping(const MapPolygon& polygon) const
{
    // Lightmap texel c is centred on texel s0 + 16 c of the texture, and
    // lies at page texel x + c.
    const GLLightmapOwner& slot = polygon_data(&polygon)->slot;
    int32_t x;
    int32_t y;
    gl_lightmap_manager.place(slot, x, y);
    LightmapMapping m;
    m.k = 1.0f / (static_cast<float>(GL_LIGHTMAP_PAGE) * LIGHT_TEXEL_SPAN);
    m.u0 = static_cast<float>(polygon.s0) - 0.5f * LIGHT_TEXEL_SPAN - LIGHT_TEXEL_SPAN * static_cast<float>(x);
    m.v0 = static_cast<float>(polygon.t0) - 0.5f * LIGHT_TEXEL_SPAN - LIGHT_TEXEL_SPAN * static_cast<float>(y);
    return m;
}

void PolyRenderer::draw_lightmapped(SurfaceRecord& record)
{
    if (ready_lightmap(record) < 0) {
        return;
    }
    const LightmapMapping m = lightmap_mapping(*record.ref.polygon);
    draw_mapped_fan(record, m.u0, m.k, m.v0, m.k, "End from PolyRenderer::draw_lightmapped()");
}

void PolyRenderer::draw_bumps(const SurfaceRecord& record)
{
    bump_owner_.set_size(BUMP_SIZE * BUMP_SIZE);
    const int r = bump_owner_.activate();
    if (r < 0) {
        return;
    }
    if (r == 0) {
        const uint8_t* levels[BUMP_LEVELS];
        bump_images_.level_pointers(levels);
        const void* chain[BUMP_LEVELS];
        std::copy(levels, levels + BUMP_LEVELS, chain);
        GLSys::send_mipmaps(chain, BUMP_SIZE, BUMP_SIZE, GLTEX_LIGHTMAP);
    }
    draw_mapped_fan(record, 0.0f, BUMP_SCALE, 0.0f, BUMP_SCALE, "End from PolyRenderer::draw_bumps()");
}
