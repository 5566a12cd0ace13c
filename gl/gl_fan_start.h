#pragma once
// The triangles a polygon is drawn as. Every polygon is drawn as one fan
// from its first vertex. A polygon a compiler wrote may turn a corner
// slightly inward (the loader warns that it is not convex): only a fan from
// a vertex that sees every edge covers it exactly, so such starts are taken
// when there are any. Among those, a start whose fan holds a thin sliver is
// avoided by taking the start whose triangles have the largest product of
// areas. The map polygon keeps its own order (the software program and the
// server share it); the OpenGL renderer rotates its copy. A polygon with
// corners turned inward on several sides may have no such start: it is cut
// into ears instead.
#include "core/vector.h"

#include <cstdint>
#include <vector>

// Candidates whose products lie within this share of each other tie, so
// that float rounding of a symmetric polygon does not move its start.
constexpr double FAN_START_TIE = 1e-5;
// A fan triangle turns against the winding when the sine between its normal
// and the polygon's is below minus this.
constexpr double FAN_TURN_TOLERANCE = 1e-6;

// For each start s whose fan fits (or each start, when none does), the
// product over the fan's triangles (s, s+k, s+k+1) of |(v[s+k] - v[s]) x
// (v[s+k+1] - v[s])|; the start of the largest product, the first of those
// that tie. 0 for fewer than four vertices, for
// a polygon all of whose fans hold a degenerate triangle, and for vertices
// that are not numbers.
int32_t choose_fan_start(const Vector* const* vertices, int32_t count);

// Whether the fan from some vertex covers the polygon exactly (true for
// fewer than four vertices).
bool some_fan_fits(const Vector* const* vertices, int32_t count);

// The polygon cut into count - 2 triangles, three indices into vertices
// each, wound as the polygon: ears cut off in turn, the first that fits
// from vertex 0 on each time, so that the same polygon is always cut the
// same way. They cover a simple polygon exactly once, whatever its shape.
// Empty for fewer than three vertices.
std::vector<int32_t> cut_ears(const Vector* const* vertices, int32_t count);
