#pragma once
// Where a point of a face lies in the face's texture, for the texture
// coordinates that the OpenGL program's surface draws give each vertex.
#include "world/map_polygon.h"

constexpr float LIGHT_TEXEL_SPAN = 16.0f; // texture texels a lightmap texel spans

// Texture texels of a point of a face: the point is origin + u U + v V
// (+ some normal), so u = (p - origin) . (V x N) / |N|^2 with N = U x V, and
// v likewise with N x U.
struct FaceAxes {
    Vector origin;
    Vector du;
    Vector dv;

    explicit FaceAxes(const MapFace& face) : origin(face.origin)
    {
        Vector n;
        vec_cross(face.u_axis, face.v_axis, n);
        const float nn = vec_dot(n, n);
        const float k = nn > 0.0f ? 1.0f / nn : 0.0f;
        vec_cross(face.v_axis, n, du);
        vec_cross(n, face.u_axis, dv);
        du = Vector{du.x * k, du.y * k, du.z * k};
        dv = Vector{dv.x * k, dv.y * k, dv.z * k};
    }
    void texel(const Vector& p, float& u, float& v) const
    {
        Vector d = p;
        vec_sub(d, origin);
        u = vec_dot(d, du);
        v = vec_dot(d, dv);
    }
};
