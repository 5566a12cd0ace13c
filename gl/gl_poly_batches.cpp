// The frame's plain surfaces drawn together: each texture's run of surfaces
// (and, lit, each run on one lightmap atlas page) as one draw of vertex
// arrays, the lightmap modulating the texture on a second texture unit, in
// place of a fan a polygon for each pass.
#include "renderer/poly_renderer.h"

#include "core/config_variable.h"
#include "gl/gl_bind.h"
#include "gl/gl_face_axes.h"
#include "host/host_gl.h"
#include "renderer/screen_projection.h"
#include "renderer/texture.h"
#include "world/view/algo_texture.h"

namespace {

constexpr int TEXTURE_UNIT = 0;
constexpr int LIGHTMAP_UNIT = 1;

// The environment of the lightmap's unit: the texture times the light, the
// light doubled as the modulating blend of the passes doubles it.
constexpr GLenum TEXTURE_ENV_COMBINE = 0x8570;  // GL_COMBINE
constexpr GLenum COMBINE_RGB = 0x8571;          // GL_COMBINE_RGB
constexpr GLenum COMBINE_ALPHA = 0x8572;        // GL_COMBINE_ALPHA
constexpr GLenum SOURCE0_RGB = 0x8580;          // GL_SOURCE0_RGB
constexpr GLenum SOURCE1_RGB = 0x8581;          // GL_SOURCE1_RGB
constexpr GLenum SOURCE0_ALPHA = 0x8588;        // GL_SOURCE0_ALPHA
constexpr GLenum PREVIOUS = 0x8578;             // GL_PREVIOUS
constexpr GLenum RGB_SCALE = 0x8573;            // GL_RGB_SCALE

// Chosen from V_OVERBRIGHT in flush_batches, while the lightmap unit is selected.
void set_lightmap_environment(bool doubled)
{
    if (!doubled) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        return;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, TEXTURE_ENV_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, SOURCE0_RGB, PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, SOURCE0_ALPHA, PREVIOUS);
    glTexEnvf(GL_TEXTURE_ENV, RGB_SCALE, 2.0f);
}

} // namespace

// Records that cannot join a batch (two-layer faces, no patch, an empty texture, or no readied
// lightmap) go to rest for the per-pass drawing.
void PolyRenderer::draw_batched(SurfaceRecord* const* list, int32_t count, bool lightmaps,
                                std::vector<SurfaceRecord*>& rest)
{
    rest.clear();
    batch_vertices_.clear();
    batch_indices_.clear();
    batches_.clear();
    // Set before the loop: ready_lightmap, called below, flushes pending batches when it recycles
    // a slot.
    batching_ = true;
    batch_lightmaps_ = lightmaps;
    // Lightmaps are written into their pages on the unit they are drawn from.
    gl_texture_manager.select_unit(lightmaps ? LIGHTMAP_UNIT : TEXTURE_UNIT);
    for (int32_t i = 0; i < count; ++i) {
        SurfaceRecord& record = *list[i];
        const MapPolygon& polygon = *record.ref.polygon;
        const MapFace& face = *polygon.face;
        AlgoTexture* const patch = face.patch;
        Texture* const texture = (face.flags & FACE_TWO_LAYERS) == 0 && patch != nullptr
                                     ? patch->update(projection->time)
                                     : nullptr;
        // ready_lightmap may flush and empty batches_ here, so the batch test below then starts a
        // new batch.
        if (texture == nullptr || texture->usize < 1 || texture->vsize < 1 ||
            (lightmaps && ready_lightmap(record) < 0)) {
            rest.push_back(&record);
            continue;
        }
        int s = -1;
        int32_t page = -1;
        LightmapMapping m;
        if (lightmaps) {
            const GLLightmapOwner& slot = polygon_data(&polygon)->slot;
            s = slot.size_id;
            page = GLLightmapManager::page_of(slot);
            m = lightmap_mapping(polygon);
        }
        const int32_t first_index = static_cast<int32_t>(batch_indices_.size());
        // Consecutive records sharing texture, lightmap class and page share one draw. Example:
        // A(T, page 0), B(T, page 0), C(T, page 1) make two batches. Unlit, s and page stay -1, so
        // only the texture splits.
        if (batches_.empty() || batches_.back().texture != texture || batches_.back().lightmap_class != s ||
            batches_.back().lightmap_page != page) {
            batches_.push_back(SurfaceBatch{texture, s, page, first_index, 0});
        }
        // Texture texels as the passes compute them, the same coordinates.
        const float su = static_cast<float>(patch->scroll_u) / 65536.0f;
        const float sv = static_cast<float>(patch->scroll_v) / 65536.0f;
        const float ku = 1.0f / static_cast<float>(texture->usize);
        const float kv = 1.0f / static_cast<float>(texture->vsize);
        const FaceAxes axes(face);
        const GLuint base = static_cast<GLuint>(batch_vertices_.size());
        // k walks the polygon from the record's fan start, wrapping, matching the order of
        // record.vertices. Example: count 5, first 3 gives k = 3, 4, 0, 1, 2.
        for (int32_t j = 0, k = record.first; j < record.count; ++j, k = k + 1 < record.count ? k + 1 : 0) {
            float u;
            float v;
            axes.texel(*polygon.vertices[k], u, v);
            const Vector& p = record.vertices[j];
            // Without lightmaps the last two coordinates come from a default mapping and are never
            // pointed at by flush_batches.
            batch_vertices_.push_back(
                BatchVertex{p.x, p.y, p.z, (u - su) * ku, (v - sv) * kv, (u - m.u0) * m.k, (v - m.v0) * m.k});
        }
        // The polygon's fan or ears, as triangles.
        const int32_t corners = 3 * (record.count - 2);
        for (int32_t j = 0; j < corners; ++j) {
            // Indices are offset by base, the record's first vertex in the shared array. Example:
            // a pentagon adds 9 indices.
            batch_indices_.push_back(base + static_cast<GLuint>(record.corner(j)));
        }
        batches_.back().count += corners;
    }
    flush_batches();
    // Cleared after the flush so ready_lightmap calls from the passes do not flush.
    batching_ = false;
    // The passes expect the texture unit selected.
    gl_texture_manager.select_unit(TEXTURE_UNIT);
}

void PolyRenderer::flush_batches()
{
    if (batches_.empty()) {
        return;
    }
    // The caller's active unit, restored at the end.
    const int unit = gl_texture_manager.unit();
    const bool lightmaps = batch_lightmaps_;
    const GLsizei stride = sizeof(BatchVertex);
    const BatchVertex* const v = batch_vertices_.data();
    glEnableClientState(GL_VERTEX_ARRAY);
    // All attributes interleave in batch_vertices_, so each pointer starts at its field of the
    // first vertex and shares one stride.
    glVertexPointer(3, GL_FLOAT, stride, &v->x);
    GLSys::client_active_texture(TEXTURE_UNIT);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, &v->s);
    if (lightmaps) {
        GLSys::client_active_texture(LIGHTMAP_UNIT);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, &v->ls);
        gl_texture_manager.select_unit(LIGHTMAP_UNIT);
        glEnable(GL_TEXTURE_2D);
        set_lightmap_environment(GLSys::variable(GLSys::V_OVERBRIGHT) != nullptr &&
                                 GLSys::variable(GLSys::V_OVERBRIGHT)->is_true());
    }
    gl_texture_manager.select_unit(TEXTURE_UNIT);
    GLSys::set_texturing(1);
    for (const SurfaceBatch& b : batches_) {
        // A batch whose texture fails to bind is skipped, its triangles left undrawn.
        if (b.texture->bind() == 0) {
            continue;
        }
        if (lightmaps) {
            gl_texture_manager.select_unit(LIGHTMAP_UNIT);
            // Back to the texture unit after, so the next batch's bind lands on unit 0.
            gl_lightmap_manager.bind_page(b.lightmap_class, b.lightmap_page);
            gl_texture_manager.select_unit(TEXTURE_UNIT);
        }
        glDrawElements(GL_TRIANGLES, b.count, GL_UNSIGNED_INT, batch_indices_.data() + b.first);
        ++stats.batches;
    }
    // Undoes the lightmap unit: modulate, texturing off, its coordinate array off, and the client
    // unit back to 0 so the next disable hits the texture unit's array.
    if (lightmaps) {
        gl_texture_manager.select_unit(LIGHTMAP_UNIT);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        GLSys::client_active_texture(TEXTURE_UNIT);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl_texture_manager.select_unit(unit);
    GLSys::report_errors("DrawElements from PolyRenderer::flush_batches()");
    // Emptied so a flush from inside draw_batched leaves the next record to begin a fresh batch.
    batch_vertices_.clear();
    batch_indices_.clear();
    batches_.clear();
}
