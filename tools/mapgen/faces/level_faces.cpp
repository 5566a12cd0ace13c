#include "tools/mapgen/faces/level_faces.h"

#include "tools/mapgen/faces/face_overlap.h"
#include "tools/mapgen/common/first_seen.h"
#include "tools/mapgen/faces/seam_vertices.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>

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

// Mixes a number's bits into a hash (-0 as 0, as they compare).
uint64_t mix(uint64_t h, double c)
{
    uint64_t bits = 0;
    const double v = c + 0.0;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

struct PointHash {
    size_t operator()(const Point& p) const
    {
        return static_cast<size_t>(mix(mix(mix(0x9E3779B97F4A7C15ull, p[0]), p[1]), p[2]));
    }
};

// What the polygons of one face share: their face line in the files.
struct FaceKey {
    int plane = 0;   // in the table; the flags tell the side
    int texture = 0; // one past the level's own: mapgen's chequer
    PatchKind kind = PATCH_PLAIN;
    uint32_t flags = 0;
    TextureAxes axes;
    bool operator==(const FaceKey& o) const
    {
        return plane == o.plane && texture == o.texture && kind == o.kind && flags == o.flags &&
               axes.s_axis == o.axes.s_axis && axes.s_offset == o.axes.s_offset && axes.t_axis == o.axes.t_axis &&
               axes.t_offset == o.axes.t_offset;
    }
};

struct FaceKeyHash {
    size_t operator()(const FaceKey& k) const
    {
        uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(k.plane)) << 32 | static_cast<uint32_t>(k.texture)) *
                     0x9E3779B97F4A7C15ull;
        h = mix(h, static_cast<double>(static_cast<int>(k.kind) * 65536 + static_cast<int>(k.flags)));
        for (const double c : {k.axes.s_axis[0], k.axes.s_axis[1], k.axes.s_axis[2], k.axes.s_offset, k.axes.t_axis[0],
                               k.axes.t_axis[1], k.axes.t_axis[2], k.axes.t_offset}) {
            h = mix(h, c);
        }
        return static_cast<size_t>(h);
    }
};

FaceKey face_key(const LevelModel& level, const LevelFace& f, const PlaneRef& ref)
{
    FaceKey key;
    key.plane = ref.index;
    key.texture = f.texture >= 0 && static_cast<size_t>(f.texture) < level.textures.size()
                      ? f.texture
                      : static_cast<int>(level.textures.size());
    key.kind = f.look == FaceLook::LIQUID && f.patch == PATCH_PLAIN ? PATCH_WARP : f.patch;
    key.flags = (ref.opposite ? FACE_FLAG_OPPOSITE : 0) | (f.look == FaceLook::SKY ? FACE_FLAG_SKY : 0);
    key.axes = f.axes;
    return key;
}

// The windings of a run of cells, or of a mover, cut to the limits: their
// faces and corners in a row, numbered with those of the other runs.
struct PieceRun {
    std::vector<FaceKey> faces; // of each winding
    std::vector<int> cells;     // of each winding
    std::vector<uint32_t> pieces_of; // of each winding
    std::vector<uint32_t> corners_of; // of each piece
    std::vector<std::array<double, 4>> spans; // of each piece: s_lo, s_hi, t_lo, t_hi
    std::vector<Point> corners;

    void add(const FaceKey& face, int cell, const std::vector<LimitedPiece>& pieces)
    {
        faces.push_back(face);
        cells.push_back(cell);
        pieces_of.push_back(static_cast<uint32_t>(pieces.size()));
        for (const LimitedPiece& piece : pieces) {
            corners_of.push_back(static_cast<uint32_t>(piece.corners.size()));
            spans.push_back({piece.s_lo, piece.s_hi, piece.t_lo, piece.t_hi});
            corners.insert(corners.end(), piece.corners.begin(), piece.corners.end());
        }
    }

    // The run's polygons, given the numbers of its faces and corners.
    // Corners that snap together leave one; a piece left with fewer than
    // three corners is dropped (its corners keep their numbers).
    void polygons(const std::vector<uint32_t>& face_numbers, const std::vector<uint32_t>& corner_numbers,
                  std::vector<SurfacePolygon>& out) const
    {
        size_t piece = 0;
        size_t corner = 0;
        for (size_t w = 0; w < faces.size(); ++w) {
            for (uint32_t k = 0; k < pieces_of[w]; ++k, ++piece) {
                SurfacePolygon p;
                p.face = static_cast<int>(face_numbers[w]);
                p.cell = cells[w];
                for (uint32_t i = 0; i < corners_of[piece]; ++i, ++corner) {
                    const int v = static_cast<int>(corner_numbers[corner]);
                    if (p.vertices.empty() || p.vertices.back() != v) {
                        p.vertices.push_back(v);
                    }
                }
                while (p.vertices.size() > 1 && p.vertices.front() == p.vertices.back()) {
                    p.vertices.pop_back();
                }
                if (p.vertices.size() < 3) {
                    continue;
                }
                p.s_lo = spans[piece][0];
                p.s_hi = spans[piece][1];
                p.t_lo = spans[piece][2];
                p.t_hi = spans[piece][3];
                out.push_back(std::move(p));
            }
        }
    }
};

// Cells a run holds: enough for its numbering to be worth a hand-out.
constexpr size_t RUN_CELLS = 256;

// The face lines, in the order their keys were first seen; a texture and
// patch line each as a face first needs it. The faces' mappings are worked
// out on the workers.
void add_faces(const LevelModel& level, const LevelBsp& bsp, const std::vector<FaceKey>& keys, WorkerPool& pool,
               SurfaceMap& out)
{
    for (const LevelTexture& t : level.textures) {
        out.textures.push_back({t.resource, t.name});
    }
    std::map<std::pair<int, PatchKind>, int> patches;
    const size_t first = out.faces.size();
    out.faces.resize(first + keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        const FaceKey& key = keys[k];
        if (static_cast<size_t>(key.texture) == out.textures.size()) {
            // Faces of no texture wear mapgen's own chequer.
            out.textures.push_back({"ostrel", "checker"});
        }
        const auto found = patches.try_emplace({key.texture, key.kind}, static_cast<int>(out.patches.size()));
        if (found.second) {
            out.patches.push_back(patch_line(key.texture, key.kind));
        }
        out.faces[first + k].patch = found.first->second;
    }
    pool.run_ranges(keys.size(), 1024, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const FaceKey& key = keys[k];
            SurfaceFace& face = out.faces[first + k];
            face.plane = key.plane;
            face.flags = key.flags;
            const Plane plane = bsp.planes.plane(PlaneRef{key.plane, (key.flags & FACE_FLAG_OPPOSITE) != 0});
            face.normal = plane.normal;
            if (!face_mapping(plane, key.axes, face.origin, face.u_axis, face.v_axis)) {
                // Axes along the normal map nothing: one texel a unit on the plane.
                TextureAxes flat;
                flat.s_axis = std::fabs(plane.normal[2]) < 0.9 ? cross(plane.normal, Vec3{0, 0, 1}) : Vec3{1, 0, 0};
                flat.s_axis = scale(flat.s_axis, 1.0 / length(flat.s_axis));
                flat.t_axis = cross(plane.normal, flat.s_axis);
                face_mapping(plane, flat, face.origin, face.u_axis, face.v_axis);
            }
        }
    });
}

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
    {
        std::vector<size_t> landed_in(bsp.cells.size(), 0);
        for (const std::vector<std::pair<size_t, Landed>>& landed : landed_of) {
            for (const auto& [c, l] : landed) {
                ++landed_in[c];
            }
        }
        for (size_t c = 0; c < by_cell.size(); ++c) {
            by_cell[c].reserve(landed_in[c]);
        }
    }
    for (std::vector<std::pair<size_t, Landed>>& landed : landed_of) {
        for (auto& [c, l] : landed) {
            by_cell[c].push_back(std::move(l));
        }
    }
    pool.run_ranges(landed_of.size(), 256, [&](size_t begin, size_t end) {
        for (size_t b = begin; b < end; ++b) {
            std::vector<std::pair<size_t, Landed>>().swap(landed_of[b]);
        }
    });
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
    // Each piece cut to the limits on the workers, in runs of cells; then
    // the faces and vertices numbered in the order they are first seen.
    const size_t cell_runs = (bsp.cells.size() + RUN_CELLS - 1) / RUN_CELLS;
    std::vector<PieceRun> runs(cell_runs + level.movers.size());
    pool.run(cell_runs, [&](size_t r) {
        std::vector<LimitedPiece> limited;
        for (size_t c = r * RUN_CELLS; c < bsp.cells.size() && c < (r + 1) * RUN_CELLS; ++c) {
            for (size_t k = 0; k < by_cell[c].size(); ++k) {
                const Landed& l = by_cell[c][k];
                // l.plane holds the face's plane as found when it landed.
                const FaceKey key = face_key(level, *l.face, PlaneRef{l.plane / 2, l.plane % 2 != 0});
                if (lefts[c][k].whole) {
                    limited.clear();
                    limited_pieces(l.winding, l.face->axes, limited);
                    runs[r].add(key, static_cast<int>(c), limited);
                }
                for (const Winding& w : lefts[c][k].parts) {
                    limited.clear();
                    limited_pieces(w, l.face->axes, limited);
                    runs[r].add(key, static_cast<int>(c), limited);
                }
            }
            std::vector<Landed>().swap(by_cell[c]);
            std::vector<Uncovered>().swap(lefts[c]);
        }
    });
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
        std::vector<LimitedPiece> limited;
        for (size_t k = 0; k < members.size(); ++k) {
            const LevelBrush& brush = level.brushes[members[k]];
            for (size_t i = 0; i < brush.faces.size(); ++i) {
                add_bounds(bsp.movers[m], windings[members[k]][i]);
                for (const Winding& w : parts[k][i]) {
                    const LevelFace& f = brush.faces[i];
                    if (f.look != FaceLook::HIDDEN) {
                        limited.clear();
                        limited_pieces(w, f.axes, limited);
                        runs[cell_runs + m].add(face_key(level, f, bsp.planes.find(f.plane)), -1, limited);
                    }
                }
            }
        }
        if (bsp.movers[m].lo[0] > bsp.movers[m].hi[0]) {
            bsp.movers[m] = Box{}; // a mover of no brush
        }
    }
    std::vector<std::vector<FaceKey>> face_keys(runs.size());
    std::vector<std::vector<Point>> corner_keys(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        face_keys[r].swap(runs[r].faces);
        corner_keys[r].swap(runs[r].corners);
    }
    FirstSeenIndex<FaceKey, FaceKeyHash> face_index;
    const std::vector<std::vector<uint32_t>> face_numbers = face_index.build(pool, face_keys);
    add_faces(level, bsp, face_index.distinct(), pool, out);
    std::vector<std::vector<uint32_t>> corner_numbers;
    {
        FirstSeenIndex<Point, PointHash> vertex_index;
        corner_numbers = vertex_index.build(pool, corner_keys);
        out.vertices = vertex_index.distinct();
    }
    std::vector<std::vector<SurfacePolygon>> run_polygons(runs.size());
    pool.run(runs.size(), [&](size_t r) {
        runs[r].faces.swap(face_keys[r]);
        runs[r].polygons(face_numbers[r], corner_numbers[r], run_polygons[r]);
        std::vector<FaceKey>().swap(runs[r].faces);
        std::vector<Point>().swap(corner_keys[r]);
    });
    std::vector<size_t> run_first(runs.size() + 1, 0);
    for (size_t r = 0; r < runs.size(); ++r) {
        run_first[r + 1] = run_first[r] + run_polygons[r].size();
    }
    out.polygons.resize(run_first[runs.size()]);
    pool.run(runs.size(), [&](size_t r) {
        std::move(run_polygons[r].begin(), run_polygons[r].end(),
                  out.polygons.begin() + static_cast<std::ptrdiff_t>(run_first[r]));
        std::vector<SurfacePolygon>().swap(run_polygons[r]);
    });
    // The world's polygons come in cell order.
    std::vector<std::pair<size_t, size_t>> cell_range(bsp.cells.size());
    {
        size_t p = 0;
        for (size_t c = 0; c < bsp.cells.size(); ++c) {
            cell_range[c].first = p;
            while (p < run_first[cell_runs] && out.polygons[p].cell == static_cast<int>(c)) {
                ++p;
            }
            cell_range[c].second = p;
        }
    }
    std::vector<int> model(out.polygons.size(), 0); // of each polygon: 0 the world, 1 + m mover m
    for (size_t m = 0; m < level.movers.size(); ++m) {
        std::fill(model.begin() + static_cast<std::ptrdiff_t>(run_first[cell_runs + m]),
                  model.begin() + static_cast<std::ptrdiff_t>(run_first[cell_runs + m + 1]), static_cast<int>(m + 1));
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
