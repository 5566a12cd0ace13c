#include "tools/mapgen/level_faces.h"

#include "tools/mapgen/face_overlap.h"
#include "tools/mapgen/seam_vertices.h"
#include "tools/mapgen/vec3.h"
#include "tools/mapgen/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>

namespace mapgen {

namespace {

// A corner this close to a whole unit is on it: cuts along editor planes
// land there, and equal corners then share their vertex.
constexpr double VERTEX_SNAP = 0.01;
constexpr double LIGHT_STEP = 16.0; // texels between lightmap samples, where splits fall

bool drawn(const LevelBrush& brush)
{
    return brush.role == BrushRole::STRUCTURAL || brush.role == BrushRole::DETAIL ||
           brush.role == BrushRole::ILLUSIONARY || brush.role == BrushRole::LIQUID || brush.role == BrushRole::MOVER;
}

// A piece of a face in the cell it faces.
struct Landed {
    const LevelFace* face = nullptr;
    size_t brush = 0;
    int plane = 0; // as FacePiece counts it
    Winding winding;
};

// Appends each piece with its open cell, in the order the tree is walked.
void filter(const LevelBsp& bsp, uint32_t n, const Winding& w, const PlaneRef& ref, const Plane& plane,
            std::vector<std::pair<size_t, Winding>>& by_cell)
{
    if ((n & CHILD_CELL) != 0) {
        const size_t cell = n & ~CHILD_CELL;
        if (!bsp.cells[cell].solid) {
            by_cell.emplace_back(cell, w);
        }
        return;
    }
    const LevelNode& node = bsp.nodes[n];
    if (node.plane == ref.index) {
        filter(bsp, ref.opposite ? node.back : node.front, w, ref, plane, by_cell);
        return;
    }
    const Plane& split = bsp.planes.plane(node.plane);
    Winding front;
    Winding back;
    split_winding(w, split, front, back, ON_EPSILON);
    if (front.empty() && back.empty()) {
        filter(bsp, dot(plane.normal, split.normal) > 0.0 ? node.front : node.back, w, ref, plane, by_cell);
        return;
    }
    if (!front.empty()) {
        filter(bsp, node.front, front, ref, plane, by_cell);
    }
    if (!back.empty()) {
        filter(bsp, node.back, back, ref, plane, by_cell);
    }
}

void texel_range(const Winding& w, const Vec3& axis, double offset, double& lo, double& hi)
{
    lo = hi = dot(w.points[0], axis) + offset;
    for (const Vec3& p : w.points) {
        lo = std::min(lo, dot(p, axis) + offset);
        hi = std::max(hi, dot(p, axis) + offset);
    }
}

// Cuts the winding on lines of constant s or t (on the lightmap's sample
// grid) until it fits the limits.
void split_to_limits(const Winding& w, const TextureAxes& axes, std::vector<Winding>& out)
{
    for (int k = 0; k < 2; ++k) {
        const Vec3& axis = k == 0 ? axes.s_axis : axes.t_axis;
        const double offset = k == 0 ? axes.s_offset : axes.t_offset;
        const double len = length(axis);
        if (len == 0.0) {
            continue;
        }
        double lo = 0.0;
        double hi = 0.0;
        texel_range(w, axis, offset, lo, hi);
        if (hi - lo <= POLYGON_SPAN_MAX) {
            continue;
        }
        const double at = std::floor((lo + hi) / 2.0 / LIGHT_STEP) * LIGHT_STEP;
        const Plane cut{scale(axis, 1.0 / len), (at - offset) / len};
        Winding front;
        Winding back;
        split_winding(w, cut, front, back, 1e-6);
        if (!front.empty() && !back.empty()) {
            split_to_limits(front, axes, out);
            split_to_limits(back, axes, out);
            return;
        }
    }
    if (w.points.size() > POLYGON_CORNERS_DRAWN) {
        // Through the centre, across the line from the first corner to the middle one.
        const Vec3 c = winding_centre(w);
        Vec3 across = sub(w.points[w.points.size() / 2], w.points[0]);
        across = scale(across, 1.0 / length(across));
        Winding front;
        Winding back;
        split_winding(w, Plane{across, dot(across, c)}, front, back, 1e-6);
        split_to_limits(front, axes, out);
        split_to_limits(back, axes, out);
        return;
    }
    out.push_back(w);
}

double snapped(double v)
{
    const double whole = std::round(v);
    return std::fabs(v - whole) < VERTEX_SNAP ? whole + 0.0 : v;
}

// The pieces of a brush's faces with the open cells they land in, in face
// order; `backs` keeps the faces a see-through liquid shows inwards.
void land_brush_faces(const LevelModel& level, const std::vector<std::vector<Winding>>& windings, const LevelBsp& bsp,
                      const std::vector<std::vector<Winding>>& liquid_parts, size_t b,
                      std::vector<std::pair<size_t, Landed>>& out, std::deque<LevelFace>& backs)
{
    const LevelBrush& brush = level.brushes[b];
    if (!drawn(brush) || brush.role == BrushRole::MOVER) {
        return;
    }
    for (size_t i = 0; i < brush.faces.size(); ++i) {
        const LevelFace& f = brush.faces[i];
        if (f.look == FaceLook::HIDDEN || bsp.nodes.empty()) {
            continue;
        }
        const PlaneRef ref = bsp.planes.find(f.plane);
        // Only the cells the face lands in: a list of every cell for
        // each face is quadratic in a level of many small brushes.
        std::vector<std::pair<size_t, Winding>> landed;
        if (liquid_parts.empty()) {
            filter(bsp, 0, windings[b][i], ref, bsp.planes.plane(ref), landed);
        } else {
            for (const Winding& part : liquid_parts[i]) {
                filter(bsp, 0, part, ref, bsp.planes.plane(ref), landed);
            }
        }
        // A see-through liquid's surface shows from inside it too: where
        // the face borders open space, the same piece facing in lands in
        // the liquid's own cells (never where it lies on a wall).
        if (brush.role == BrushRole::LIQUID && brush.alpha < 255 && f.look == FaceLook::LIQUID && !landed.empty()) {
            backs.push_back(f);
            LevelFace& back = backs.back();
            back.plane = Plane{scale(f.plane.normal, -1.0), -f.plane.dist};
            const PlaneRef back_ref = bsp.planes.find(back.plane);
            for (const auto& piece : landed) {
                Winding turned = piece.second;
                std::reverse(turned.points.begin(), turned.points.end());
                std::vector<std::pair<size_t, Winding>> inside;
                filter(bsp, 0, turned, back_ref, bsp.planes.plane(back_ref), inside);
                for (auto& [c, w] : inside) {
                    out.push_back({c, {&back, b, back_ref.index * 2 + (back_ref.opposite ? 1 : 0), std::move(w)}});
                }
            }
        }
        // A detail brush's inside is solid cells: pieces in it or on it,
        // facing in, landed nowhere.
        for (auto& [c, w] : landed) {
            out.push_back({c, {&f, b, ref.index * 2 + (ref.opposite ? 1 : 0), std::move(w)}});
        }
    }
}

// A piece of a face cut to the limits: its corners snapped, and its texel
// range (of the corners before snapping).
struct LimitedPiece {
    std::vector<Point> corners;
    double s_lo = 0.0;
    double s_hi = 0.0;
    double t_lo = 0.0;
    double t_hi = 0.0;
};

void limited_pieces(const Winding& w, const TextureAxes& axes, std::vector<LimitedPiece>& out)
{
    std::vector<Winding> pieces;
    split_to_limits(w, axes, pieces);
    for (const Winding& piece : pieces) {
        LimitedPiece l;
        for (const Vec3& corner : piece.points) {
            l.corners.push_back(Point{snapped(corner[0]), snapped(corner[1]), snapped(corner[2])});
        }
        texel_range(piece, axes.s_axis, axes.s_offset, l.s_lo, l.s_hi);
        texel_range(piece, axes.t_axis, axes.t_offset, l.t_lo, l.t_hi);
        out.push_back(std::move(l));
    }
}

// Hashes a corner by its coordinates' bits (-0 as 0, as they compare).
struct PointHash {
    size_t operator()(const Point& p) const
    {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (const double c : p) {
            uint64_t bits = 0;
            const double v = c + 0.0;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return static_cast<size_t>(h);
    }
};

class SurfaceWriter {
public:
    SurfaceWriter(const LevelModel& level, const LevelBsp& bsp, SurfaceMap& out) : level_(level), bsp_(bsp), out_(out)
    {
        for (const LevelTexture& t : level.textures) {
            out_.textures.push_back({t.resource, t.name});
        }
    }

    // Room for `pieces` more polygons of `corners` corners in all.
    void reserve(size_t pieces, size_t corners)
    {
        out_.polygons.reserve(out_.polygons.size() + pieces);
        vertices_.reserve(vertices_.size() + corners);
    }

    void add(const LevelFace& f, const Winding& w, int cell)
    {
        std::vector<LimitedPiece> pieces;
        limited_pieces(w, f.axes, pieces);
        add_pieces(f, bsp_.planes.find(f.plane), pieces, cell);
    }

    // The pieces limited_pieces made of one of the face's windings; `ref`
    // the face's plane in the table.
    void add_pieces(const LevelFace& f, const PlaneRef& ref, const std::vector<LimitedPiece>& pieces, int cell)
    {
        const int face = face_index(f, ref);
        for (const LimitedPiece& piece : pieces) {
            SurfacePolygon p;
            p.face = face;
            p.cell = cell;
            for (const Point& v : piece.corners) {
                const auto found = vertices_.emplace(v, static_cast<int>(out_.vertices.size()));
                if (found.second) {
                    out_.vertices.push_back(v);
                }
                // Corners that snap together leave one.
                if (p.vertices.empty() || p.vertices.back() != found.first->second) {
                    p.vertices.push_back(found.first->second);
                }
            }
            while (p.vertices.size() > 1 && p.vertices.front() == p.vertices.back()) {
                p.vertices.pop_back();
            }
            if (p.vertices.size() < 3) {
                continue;
            }
            p.s_lo = piece.s_lo;
            p.s_hi = piece.s_hi;
            p.t_lo = piece.t_lo;
            p.t_hi = piece.t_hi;
            out_.polygons.push_back(std::move(p));
        }
    }

private:
    int patch_index(int texture, PatchKind kind)
    {
        const auto key = std::make_pair(texture, kind);
        const auto found = patches_.find(key);
        if (found != patches_.end()) {
            return found->second;
        }
        out_.patches.push_back(patch_line(texture, kind));
        return patches_[key] = static_cast<int>(out_.patches.size() - 1);
    }

    int face_index(const LevelFace& f, const PlaneRef& ref)
    {
        if (f.texture < 0 || static_cast<size_t>(f.texture) >= level_.textures.size()) {
            fallback_texture();
        }
        const int texture =
            f.texture >= 0 && static_cast<size_t>(f.texture) < level_.textures.size() ? f.texture : fallback_;
        const PatchKind kind = f.look == FaceLook::LIQUID && f.patch == PATCH_PLAIN ? PATCH_WARP : f.patch;
        const int patch = patch_index(texture, kind);
        const uint32_t flags = (ref.opposite ? FACE_FLAG_OPPOSITE : 0) | (f.look == FaceLook::SKY ? FACE_FLAG_SKY : 0);
        const auto key = std::make_tuple(ref.index, patch, flags, f.axes.s_axis, f.axes.s_offset, f.axes.t_axis,
                                         f.axes.t_offset);
        const auto found = faces_.find(key);
        if (found != faces_.end()) {
            return found->second;
        }
        SurfaceFace face;
        face.plane = ref.index;
        face.patch = patch;
        face.flags = flags;
        const Plane plane = bsp_.planes.plane(ref);
        face.normal = plane.normal;
        if (!face_mapping(plane, f.axes, face.origin, face.u_axis, face.v_axis)) {
            // Axes along the normal map nothing: one texel a unit on the plane.
            TextureAxes flat;
            flat.s_axis = std::fabs(plane.normal[2]) < 0.9 ? cross(plane.normal, Vec3{0, 0, 1}) : Vec3{1, 0, 0};
            flat.s_axis = scale(flat.s_axis, 1.0 / length(flat.s_axis));
            flat.t_axis = cross(plane.normal, flat.s_axis);
            face_mapping(plane, flat, face.origin, face.u_axis, face.v_axis);
        }
        out_.faces.push_back(face);
        return faces_[key] = static_cast<int>(out_.faces.size() - 1);
    }

    // Faces of no texture wear mapgen's own chequer.
    void fallback_texture()
    {
        if (fallback_ < 0) {
            fallback_ = static_cast<int>(out_.textures.size());
            out_.textures.push_back({"ostrel", "checker"});
        }
    }

    const LevelModel& level_;
    const LevelBsp& bsp_;
    SurfaceMap& out_;
    int fallback_ = -1;
    std::unordered_map<Point, int, PointHash> vertices_;
    std::map<std::pair<int, PatchKind>, int> patches_;
    std::map<std::tuple<int, int, uint32_t, Vec3, double, Vec3, double>, int> faces_;
};

} // namespace

bool face_mapping(const Plane& plane, const TextureAxes& axes, Vec3& origin, Vec3& u, Vec3& v)
{
    // The rows of the matrix are s, t and the normal; its inverse's columns
    // give u, v and, with the offsets and the distance, the origin.
    const Vec3& s = axes.s_axis;
    const Vec3& t = axes.t_axis;
    const Vec3& n = plane.normal;
    const Vec3 tn = cross(t, n);
    const double det = dot(s, tn);
    if (std::fabs(det) < 1e-9) {
        return false;
    }
    const Vec3 ns = cross(n, s);
    const Vec3 st = cross(s, t);
    u = scale(tn, 1.0 / det);
    v = scale(ns, 1.0 / det);
    origin = scale(add(add(scale(tn, -axes.s_offset), scale(ns, -axes.t_offset)), scale(st, plane.dist)), 1.0 / det);
    return true;
}

SurfaceMap build_level_surfaces(const LevelModel& level, const std::vector<std::vector<Winding>>& windings,
                                LevelBsp& bsp, std::vector<int>& model_polygons)
{
    SurfaceMap out;
    out.sky_resource = level.sky_resource.empty() ? "ostrel" : level.sky_resource;
    out.sky_name = level.sky_name.empty() ? "skyX" : level.sky_name;
    out.sky_box = level.sky_box;
    SurfaceWriter writer(level, bsp, out);

    // The brushes of one liquid cut one another's faces (its inside is no
    // solid cell that would drop them).
    std::map<int32_t, std::vector<size_t>> liquids;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        if (level.brushes[b].role == BrushRole::LIQUID) {
            liquids[level.brushes[b].contents].push_back(b);
        }
    }
    std::vector<std::vector<std::vector<Winding>>> liquid_parts(level.brushes.size());
    for (const auto& [contents, members] : liquids) {
        std::vector<std::vector<std::vector<Winding>>> parts = body_face_parts(level, windings, members);
        for (size_t k = 0; k < members.size(); ++k) {
            liquid_parts[members[k]] = std::move(parts[k]);
        }
    }

    // Each face's pieces, cell by cell, in brush and face order within a
    // cell: each brush's faces filtered on the workers, gathered in order.
    std::vector<std::vector<std::pair<size_t, Landed>>> landed_of(level.brushes.size());
    // See-through liquids' faces turned inwards, kept in place.
    std::vector<std::deque<LevelFace>> backs(level.brushes.size());
    WorkerPool pool;
    pool.run_ranges(level.brushes.size(), 16, [&](size_t begin, size_t end) {
        for (size_t b = begin; b < end; ++b) {
            land_brush_faces(level, windings, bsp, liquid_parts[b], b, landed_of[b], backs[b]);
        }
    });
    std::vector<std::vector<Landed>> by_cell(bsp.cells.size());
    for (std::vector<std::pair<size_t, Landed>>& landed : landed_of) {
        for (auto& [c, l] : landed) {
            by_cell[c].push_back(std::move(l));
        }
        std::vector<std::pair<size_t, Landed>>().swap(landed);
    }
    std::vector<int> model; // of each polygon: 0 the world, 1 + m mover m
    std::vector<std::pair<size_t, size_t>> cell_range(bsp.cells.size());
    // Faces of overlapping brushes that lie on one another land in the
    // same cell: each place is written once. Cell by cell on the workers.
    std::vector<std::vector<Uncovered>> lefts(bsp.cells.size());
    pool.run_ranges(bsp.cells.size(), 64, [&](size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c) {
            std::vector<FacePiece> pieces;
            for (const Landed& l : by_cell[c]) {
                pieces.push_back(
                    {l.plane, l.brush, face_rank(level.brushes[l.brush]), l.face->plane.normal, &l.winding});
            }
            lefts[c] = uncovered_parts(pieces);
        }
    });
    // Each piece cut to the limits on the workers; the vertices and faces
    // then numbered in order.
    std::vector<std::vector<std::vector<LimitedPiece>>> limited(bsp.cells.size());
    pool.run_ranges(bsp.cells.size(), 64, [&](size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c) {
            for (size_t k = 0; k < by_cell[c].size(); ++k) {
                const Landed& l = by_cell[c][k];
                if (lefts[c][k].whole) {
                    limited[c].emplace_back();
                    limited_pieces(l.winding, l.face->axes, limited[c].back());
                }
                for (const Winding& w : lefts[c][k].parts) {
                    limited[c].emplace_back();
                    limited_pieces(w, l.face->axes, limited[c].back());
                }
            }
        }
    });
    size_t pieces = 0;
    size_t corners = 0;
    for (const auto& of_cell : limited) {
        for (const std::vector<LimitedPiece>& of_winding : of_cell) {
            pieces += of_winding.size();
            for (const LimitedPiece& piece : of_winding) {
                corners += piece.corners.size();
            }
        }
    }
    writer.reserve(pieces, corners);
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        cell_range[c].first = out.polygons.size();
        size_t next = 0;
        for (size_t k = 0; k < by_cell[c].size(); ++k) {
            const Landed& l = by_cell[c][k];
            const size_t windings_of = (lefts[c][k].whole ? 1 : 0) + lefts[c][k].parts.size();
            for (size_t j = 0; j < windings_of; ++j) {
                // l.plane holds the face's plane as found when it landed.
                writer.add_pieces(*l.face, PlaneRef{l.plane / 2, l.plane % 2 != 0}, limited[c][next++],
                                  static_cast<int>(c));
            }
        }
        std::vector<std::vector<LimitedPiece>>().swap(limited[c]);
        std::vector<Uncovered>().swap(lefts[c]);
        cell_range[c].second = out.polygons.size();
    }
    model.assign(out.polygons.size(), 0);
    bsp.movers.assign(level.movers.size(), empty_bounds());
    for (size_t m = 0; m < level.movers.size(); ++m) {
        std::vector<size_t> members;
        for (size_t b = 0; b < level.brushes.size(); ++b) {
            const LevelBrush& brush = level.brushes[b];
            if (brush.role == BrushRole::MOVER && brush.mover == static_cast<int>(m)) {
                members.push_back(b);
            }
        }
        // The model's brushes cut one another where they overlap.
        const std::vector<std::vector<std::vector<Winding>>> parts = body_face_parts(level, windings, members);
        for (size_t k = 0; k < members.size(); ++k) {
            const LevelBrush& brush = level.brushes[members[k]];
            for (size_t i = 0; i < brush.faces.size(); ++i) {
                add_bounds(bsp.movers[m], windings[members[k]][i]);
                for (const Winding& w : parts[k][i]) {
                    if (brush.faces[i].look != FaceLook::HIDDEN) {
                        writer.add(brush.faces[i], w, -1);
                    }
                }
            }
        }
        if (bsp.movers[m].lo[0] > bsp.movers[m].hi[0]) {
            bsp.movers[m] = Box{}; // a mover of no brush
        }
        model.resize(out.polygons.size(), static_cast<int>(m + 1));
    }
    const std::vector<size_t> first = add_seam_vertices(out, model, POLYGON_CORNERS_DRAWN);
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        bsp.cells[c].first_polygon = static_cast<int>(first[cell_range[c].first]);
        bsp.cells[c].polygon_count = static_cast<int>(first[cell_range[c].second] - first[cell_range[c].first]);
    }
    // The world's count, then each mover's.
    model_polygons.assign(level.movers.size() + 1, 0);
    for (size_t p = 0; p < model.size(); ++p) {
        model_polygons[static_cast<size_t>(model[p])] += static_cast<int>(first[p + 1] - first[p]);
    }
    return out;
}

} // namespace mapgen
