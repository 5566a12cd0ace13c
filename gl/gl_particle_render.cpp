/*
 * Draws each live particle as one camera-facing textured triangle, built around its position from
 * the projection's right and down axes, coloured from its packed colour and faded by its
 * intensity. Far particles are stretched with depth so they keep a screen size, and very far ones
 * are skipped by a phase test. ParticleRender feeds its own array, count, intensity_base (as the
 * size) and blend flag into that routine. Its constructor's flags route it through the renderer's
 * transparent queue, and the GL state and generated spot texture are set before any triangle is
 * begun.
 */
#include "renderer/particle_render.h"
#include "renderer/poly_renderer.h"

#include "gl/gl_entity_draw.h"
#include "gl/gl_generated_textures.h"
#include "host/host_gl.h"
#include "renderer/screen_projection.h"

namespace {

constexpr int32_t SPOT_TEXTURE_BYTES = 512;
// A texture unit covers this many particle sizes near by, or pixels far away.
constexpr float PARTICLE_SPAN = 5.0f;
constexpr float PARTICLE_LIMIT = 32768.0f;
constexpr float DIM_ALPHA = 0.3f;

// Texture corners of every particle's triangle.
constexpr float corner_st[3][2] = {{-0.25f, 0.0f}, {1.25f, 0.0f}, {0.5f, 1.0f}};

} // namespace

void render_particle_system(const Particle* particles, int32_t count, float size, bool dim,
                            ScreenProjection& projection)
{
    // The negated comparison also turns away a NaN size.
    if (!projection.var_true(GPV_PARTICLES) || particles == nullptr || count < 1 || !(size > 0.0f)) {
        return;
    }
    // d = view depth x (world units a pixel at depth 1) / size: 1 where a
    // texture unit's world span is PARTICLE_SPAN pixels.
    const float k = static_cast<float>(projection.inv_sx) / size;
    // The view plane scaled by k, so plane_distance yields depth times k. Example: inv_sx 0.002,
    // size 2 gives k 0.001, and a particle 1500 deep gets d 1.5.
    const Plane depth = {{projection.view_plane.normal.x * k, projection.view_plane.normal.y * k,
                          projection.view_plane.normal.z * k},
                         projection.view_plane.d * k};
    const float alpha = (dim ? DIM_ALPHA : 1.0f) / size;
    // Corner offsets are centred on texture point (0.5, 0.5). Example: corner 0 lies -0.75 a along
    // right and -0.5 a along down.
    const float a = PARTICLE_SPAN * size;
    Vector offset[3];
    for (int i = 0; i < 3; ++i) {
        offset[i] = vec_combine({0.0f, 0.0f, 0.0f}, projection.right, a * (corner_st[i][0] - 0.5f), projection.down,
                                a * (corner_st[i][1] - 0.5f));
    }

    GLSys::set_culling(0);
    GLSys::set_texturing(2);
    GLSys::set_blending(1);
    GLSys::set_depth(5);
    // Static, so the generated texture's owner lives across calls and frames.
    static GLTextureOwner spot;
    spot.set_size(SPOT_TEXTURE_BYTES);
    if (bind_generated_texture(spot, PARTICLE_SPOT_SIZE, GLTEX_RGBA, particle_spot_texels) == 0) {
        return;
    }

    glBegin(GL_TRIANGLES);
    for (int32_t n = 0; n < count; ++n) {
        const Particle& p = particles[n];
        if (p.life <= 0) {
            continue;
        }
        const Vector at = {p.pos[0], p.pos[1], p.pos[2]};
        const float d = plane_distance(depth, at);
        float scale = 1.0f;
        if (d > 1.0f) {
            // With d 2, a phase of 20000 gives 40000, above the limit, and the particle is
            // skipped. Nearer than d 1, scale stays 1.
            if (static_cast<float>(p.phase) * d > PARTICLE_LIMIT) {
                continue;
            }
            scale = d;
        }
        // Low byte red, then green, then blue; alpha is intensity times (0.3 or 1) / size.
        const float colour[4] = {static_cast<float>(p.colour & 0xFFu) * (1.0f / 255.0f),
                                 static_cast<float>((p.colour >> 8) & 0xFFu) * (1.0f / 255.0f),
                                 static_cast<float>((p.colour >> 16) & 0xFFu) * (1.0f / 255.0f),
                                 p.intensity * alpha};
        glColor4fv(colour);
        for (int i = 0; i < 3; ++i) {
            // The precomputed corner offset, stretched by this particle's scale.
            const Vector v = vec_combine(at, offset[i], scale, offset[i], 0.0f);
            glTexCoord2fv(corner_st[i]);
            glVertex3fv(&v.x);
        }
    }
    glEnd();
    GLSys::report_errors("render_particle_system()");
}

ParticleRender::ParticleRender()
{
    RenderObject::entity_type = ENTITY_TYPE_SPRITE;
    // Blended without writing depth: ordered with the other see-through things.
    render_flags = RENDER_TRANSPARENT | RENDER_OCCLUSION_TEST;
}

void ParticleRender::draw(ScreenProjection& projection)
{
    // intensity_base serves as the size, setting both triangle span and alpha divisor.
    render_particle_system(particles, count, intensity_base, (flags & PARTICLE_BLEND) != 0, projection);
}

void ParticleRender::draw(PolyRenderer& renderer) { draw(*renderer.projection); }
