/*
 * Builds a mesh model design from one or more OBJ frames. lay_out checks each frame's indices and
 * shape against the first and turns and scales each frame's points. It picks a table normal for
 * each corner in each frame, then merges corners into vertices keyed by their point and every
 * frame's normal. model_counts stops after lay_out; build_design goes on to check the limits and
 * warn of concave or split polygons. It then writes each polygon as a reversed fan with texel
 * coordinates into its skin, and quantises every frame to 8 bits an axis while gathering the box
 * and radius for the meta-model.
 */
#include "tools/modelimport/model_build.h"

#include "world/mesh_normals.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace modelimport {

namespace {

using Vec = std::array<float, 3>;

// Far beyond any world, and small enough that a frame's box and its 8-bit
// step stay finite.
constexpr float MAX_COORDINATE = 1e30f;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec turned(const Vec& v, const Placement& p)
{
    // Swapping y and z alone would mirror the model, so x is negated to keep the axes
    // right-handed: (1, 2, 3) becomes (-1, 3, 2). Z-up input passes unchanged.
    return p.y_up ? Vec{-v[0], v[2], v[1]} : v;
}

const Vec& corner_point(const ObjFace& face, size_t i, const std::vector<Vec>& points)
{
    // The index wraps, so i equal to the corner count gives the first corner again; convex relies
    // on this for the turns at its last two corners.
    return points[static_cast<size_t>(face.corners[i % face.corners.size()].position)];
}

// A polygon's area-weighted normal, the sum over the fan from its first
// corner (differences keep far-off models precise): counter-clockwise
// corners seen from the front give a normal toward the viewer.
Vec face_normal(const ObjFace& face, const std::vector<Vec>& points)
{
    Vec n = {0, 0, 0};
    const Vec& origin = corner_point(face, 0, points);
    for (size_t i = 1; i + 1 < face.corners.size(); ++i) {
        // Each fan triangle's cross product is twice its area, hence the 0.5. E.g. the square
        // (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives (0,0,0.5) from each of its two triangles,
        // summing to (0,0,1), its area along +z.
        const Vec c = cross(sub(corner_point(face, i, points), origin), sub(corner_point(face, i + 1, points), origin));
        for (int j = 0; j < 3; ++j) {
            n[j] += 0.5f * c[j];
        }
    }
    return n;
}

// Every corner's normal number in one frame: the file's normal where it gives
// one, else the polygons of the corner's smoothing group that share its point
// averaged, else the polygon's own.
std::vector<int> corner_normals(const ObjMesh& mesh, const std::vector<Vec>& points, const Placement& placement)
{
    std::vector<Vec> faces;
    // Keyed by smoothing group and point: the sums of unnormalised polygon normals, so a larger
    // polygon weighs more in the average that a smooth corner gets.
    std::map<std::pair<unsigned, int>, Vec> smooth;
    for (const ObjFace& face : mesh.faces) {
        faces.push_back(face_normal(face, points));
        // Smoothing group 0 means none: such polygons neither add to the sums nor read from them.
        if (face.smoothing != 0) {
            for (const ObjCorner& c : face.corners) {
                Vec& sum = smooth[{face.smoothing, c.position}];
                for (int j = 0; j < 3; ++j) {
                    sum[j] += faces.back()[j];
                }
            }
        }
    }
    std::vector<int> out;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const ObjFace& face = mesh.faces[f];
        for (const ObjCorner& c : face.corners) {
            Vec n = faces[f];
            // A file normal wins over smoothing. It is only turned, not scaled, since
            // nearest_normal ignores length.
            if (c.normal >= 0) {
                n = turned(mesh.normals[static_cast<size_t>(c.normal)], placement);
            } else if (face.smoothing != 0) {
                const Vec& sum = smooth[{face.smoothing, c.position}];
                // A sum that cancels to zero, as with two opposite polygons on one point, falls
                // back to the polygon's own normal.
                n = length(sum) > 0.0f ? sum : n;
            }
            // The output runs polygon by polygon, corner by corner; lay_out indexes it with a
            // running corner counter in the same order.
            out.push_back(nearest_normal(n));
        }
    }
    return out;
}

bool check_indices(const ObjMesh& mesh, std::string& error)
{
    // -1 is none; an index past the end, or below -1, names what the file lacks.
    const auto lacks = [](int index, size_t given) { return static_cast<size_t>(static_cast<long>(index) + 1) > given; };
    for (const ObjFace& face : mesh.faces) {
        for (const ObjCorner& c : face.corners) {
            // A position has no 'none' value, so any negative position index fails.
            if (c.position < 0 || static_cast<size_t>(c.position) >= mesh.positions.size() ||
                lacks(c.normal, mesh.normals.size()) || lacks(c.texcoord, mesh.texcoords.size())) {
                error = mesh.path + ": a polygon names a point, normal or texture coordinate the file lacks";
                return false;
            }
        }
    }
    return true;
}

// Whether every corner of the polygon turns the same way as the whole: a fan
// from the first corner covers such a polygon exactly.
bool convex(const ObjFace& face, const std::vector<Vec>& points)
{
    const Vec n = face_normal(face, points);
    const size_t k = face.corners.size();
    // A triangle never enters the loop (k > 3) and counts as convex. Otherwise the turn at each
    // corner, from the edge in to the edge out, is compared with the whole normal. A negative dot
    // marks a reflex corner; collinear corners give 0 and pass.
    for (size_t i = 0; k > 3 && i < k; ++i) {
        const Vec& a = corner_point(face, i, points);
        const Vec& b = corner_point(face, i + 1, points);
        const Vec turn = cross(sub(b, a), sub(corner_point(face, i + 2, points), b));
        if (turn[0] * n[0] + turn[1] * n[1] + turn[2] * n[2] < 0.0f) {
            return false;
        }
    }
    return true;
}

// A later frame must hold the first one's points and polygons.
bool same_shape(const ObjMesh& first, const ObjMesh& later, std::string& error)
{
    // Only the counts and each corner's position index must match; normal and texture indices may
    // differ between frames.
    bool same = first.positions.size() == later.positions.size() && first.faces.size() == later.faces.size();
    for (size_t f = 0; same && f < first.faces.size(); ++f) {
        const auto& a = first.faces[f].corners;
        const auto& b = later.faces[f].corners;
        same = a.size() == b.size();
        for (size_t c = 0; same && c < a.size(); ++c) {
            same = a[c].position == b[c].position;
        }
    }
    if (!same) {
        error = later.path + ": its points or polygons differ from " + first.path +
                "'s; every frame needs the same, only moved";
    }
    return same;
}

// Texel coordinates of a polygon's corners on its skin. The renderers do not
// repeat a skin, so a polygon lying wholly on a repeat of the image is moved
// back onto the image; one that spans several is held to its edges.
std::vector<std::array<float, 2>> corner_texels(const ObjMesh& mesh, const ObjFace& face, const SkinSize& skin,
                                                bool& clamped)
{
    std::vector<std::array<float, 2>> st;
    for (const ObjCorner& c : face.corners) {
        // A corner with no texture coordinates takes the image's centre.
        if (c.texcoord < 0) {
            st.push_back({0.5f, 0.5f});
        } else {
            const auto& t = mesh.texcoords[static_cast<size_t>(c.texcoord)];
            st.push_back({t[0], 1.0f - t[1]}); // OBJ counts v up from the image's foot
        }
    }
    for (int axis = 0; axis < 2; ++axis) {
        float lo = st[0][axis];
        float hi = lo;
        for (const auto& p : st) {
            lo = std::min(lo, p[axis]);
            hi = std::max(hi, p[axis]);
        }
        constexpr float slack = 1e-4f;
        // For each axis, shift is the whole repeat holding the lowest coordinate. E.g. s from 2.2
        // to 2.7 shifts by 2 to 0.2–0.7. A span from 0.8 to 1.3 would still end beyond 1 after
        // shifting, so it is kept unshifted, flagged and clamped. The slack lets 1.0 count as the
        // end of the repeat below it.
        const float shift = std::floor(lo + slack);
        for (auto& p : st) {
            float v = hi - shift <= 1.0f + slack ? p[axis] - shift : p[axis];
            if (v < -slack || v > 1.0f + slack) {
                clamped = true;
            }
            p[axis] = std::clamp(v, 0.0f, 1.0f);
        }
    }
    for (auto& p : st) {
        // Scaling happens after the clamp, so each texel lies within 0 and the skin's width or
        // height.
        p[0] *= static_cast<float>(skin.width);
        p[1] *= static_cast<float>(skin.height);
    }
    return st;
}

tools::ModelFrame quantised_frame(const std::vector<Vec>& points, const std::vector<int>& vertex_point,
                                  const std::vector<int>& vertex_normal)
{
    tools::ModelFrame frame;
    Vec lo = points[static_cast<size_t>(vertex_point[0])];
    Vec hi = lo;
    for (const int p : vertex_point) {
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], points[static_cast<size_t>(p)][j]);
            hi[j] = std::max(hi[j], points[static_cast<size_t>(p)][j]);
        }
    }
    for (int j = 0; j < 3; ++j) {
        frame.origin[j] = lo[j];
        // The 256 steps of an axis span this frame's box of used vertices. A flat axis gets scale
        // 0, and every vertex quantises to 0 there.
        frame.scale[j] = (hi[j] - lo[j]) / 255.0f;
    }
    for (size_t v = 0; v < vertex_point.size(); ++v) {
        const Vec& p = points[static_cast<size_t>(vertex_point[v])];
        uint32_t q[3] = {};
        for (int j = 0; j < 3; ++j) {
            // E.g. a box from 0 to 10 gives a step of 10/255, so a point at 2 stores about 51. The
            // min keeps a rounding at the top of the box within 255.
            q[j] = frame.scale[j] > 0.0f ? static_cast<uint32_t>(std::lround((p[j] - lo[j]) / frame.scale[j])) : 0;
            q[j] = std::min<uint32_t>(q[j], 255);
        }
        // The fourth value is the vertex's normal number in this frame.
        frame.points.push_back({q[0], q[1], q[2], static_cast<uint32_t>(vertex_normal[v])});
    }
    return frame;
}

} // namespace

int nearest_normal(const std::array<float, 3>& direction)
{
    int best = 5; // +z
    float best_dot = -2.0f;
    const float len = length(direction);
    // A zero or NaN length fails `len > 0` and returns the +z default before dividing.
    if (len <= 0.0f) {
        return best;
    }
    for (int i = 0; i < MESH_NORMALS; ++i) {
        const Vector& n = mesh_normals[i];
        // Dividing by the length makes the dot a cosine, so the entry nearest in angle wins.
        // Starting at -2, below any cosine, lets the first entry always win first. Only a strictly
        // larger dot replaces the best, so ties keep the lower number.
        const float dot = (n.x * direction[0] + n.y * direction[1] + n.z * direction[2]) / len;
        if (dot > best_dot) {
            best_dot = dot;
            best = i;
        }
    }
    return best;
}

namespace {

// The model's points, normals and vertices, before its polygons and frames are written.
struct Layout {
    std::vector<std::vector<Vec>> points; // a frame's, in the engine's axes and units
    std::vector<std::vector<int>> normals; // a frame's normal number of each corner
    // For each vertex, the first frame's point index it stands on.
    std::vector<int> vertex_point;
    // For each corner of the first frame, in polygon order, its vertex number.
    std::vector<int> corner_vertex;
    ModelCounts counts;
};

bool lay_out(const std::vector<ObjMesh>& frames, const Placement& placement, Layout& layout, std::string& error)
{
    const ObjMesh& first = frames.front();
    for (const ObjMesh& m : frames) {
        // Every frame is checked, the first against itself too, before any point is turned, so no
        // error arrives partway through the work.
        if (!check_indices(m, error) || !same_shape(first, m, error)) {
            return false;
        }
    }
    layout = Layout{};
    for (const ObjMesh& m : frames) {
        std::vector<Vec> p;
        for (const Vec& v : m.positions) {
            const Vec t = turned(v, placement);
            p.push_back({t[0] * placement.scale, t[1] * placement.scale, t[2] * placement.scale});
            // Written as a negated <=, so a NaN coordinate fails as well as a huge one.
            if (!(std::fabs(p.back()[0]) <= MAX_COORDINATE && std::fabs(p.back()[1]) <= MAX_COORDINATE &&
                  std::fabs(p.back()[2]) <= MAX_COORDINATE)) {
                error = m.path + ": a point lies beyond the range of numbers a model holds";
                return false;
            }
        }
        layout.normals.push_back(corner_normals(m, p, placement));
        layout.points.push_back(std::move(p));
    }
    // A vertex is a point with one normal in every frame.
    std::map<std::vector<int>, int> vertex_of;
    size_t corner = 0;
    std::vector<bool> point_used(first.positions.size(), false);
    for (const ObjFace& face : first.faces) {
        // A fan of k corners has k - 2 triangles: a pentagon counts 3.
        layout.counts.triangles += static_cast<int>(face.corners.size()) - 2;
        for (const ObjCorner& c : face.corners) {
            // E.g. a point on a hard edge whose corners get normals 5 and 12 in frame 0 makes the
            // keys {p, 5} and {p, 12}, and so two vertices. Corners that agree in every frame
            // share one vertex, numbered in the order first met.
            std::vector<int> key = {c.position};
            for (const auto& n : layout.normals) {
                key.push_back(n[corner]);
            }
            const auto [at, added] = vertex_of.emplace(key, static_cast<int>(layout.vertex_point.size()));
            if (added) {
                layout.vertex_point.push_back(c.position);
            }
            point_used[static_cast<size_t>(c.position)] = true;
            layout.corner_vertex.push_back(at->second);
            ++corner;
        }
    }
    layout.counts.vertices = static_cast<int>(layout.vertex_point.size());
    // Only points some polygon uses are counted, so build_design can tell whether vertices
    // outnumber them because points were split.
    layout.counts.points = static_cast<int>(std::count(point_used.begin(), point_used.end(), true));
    return true;
}

} // namespace

bool model_counts(const std::vector<ObjMesh>& frames, const Placement& placement, ModelCounts& counts,
                  std::string& error)
{
    Layout layout;
    if (!lay_out(frames, placement, layout, error)) {
        return false;
    }
    // Only the counts leave; the layout is dropped, and build_design lays it out again.
    counts = layout.counts;
    return true;
}

bool within_limits(const ModelCounts& counts)
{
    return counts.vertices <= MODEL_MAX_VERTICES && counts.triangles <= MODEL_MAX_TRIANGLES;
}

bool build_design(const std::vector<ObjMesh>& frames, const std::vector<int>& face_skin,
                  const std::vector<SkinSize>& skins, const Placement& placement, tools::ModelDesign& design,
                  ModelExtent& extent, std::vector<std::string>& warnings, std::string& error)
{
    const ObjMesh& first = frames.front();
    Layout layout;
    if (!lay_out(frames, placement, layout, error)) {
        return false;
    }
    const auto& points = layout.points;
    const auto& normals = layout.normals;
    const auto& vertex_point = layout.vertex_point;
    const auto& corner_vertex = layout.corner_vertex;
    const int vertices = layout.counts.vertices;
    const int triangles = layout.counts.triangles;
    const int points_used = layout.counts.points;
    static const std::string SIMPLIFY = ": --simplify reduces it to fit";
    if (vertices > MODEL_MAX_VERTICES) {
        // Say where the vertices come from only when points were split.
        const std::string split = vertices > points_used ? " (" + std::to_string(points_used) +
                                                                " points, split where their normals differ)"
                                                          : "";
        error = first.path + ": " + std::to_string(vertices) + " vertices" + split + "; a model holds at most " +
                std::to_string(MODEL_MAX_VERTICES) + SIMPLIFY;
        return false;
    }
    if (triangles > MODEL_MAX_TRIANGLES) {
        error = first.path + ": " + std::to_string(triangles) + " triangles; a model holds at most " +
                std::to_string(MODEL_MAX_TRIANGLES) + SIMPLIFY;
        return false;
    }
    // Convexity is judged on the first frame's points only.
    const auto concave = std::count_if(first.faces.begin(), first.faces.end(),
                                       [&](const ObjFace& face) { return !convex(face, points[0]); });
    if (concave > 0) {
        warnings.push_back(first.path + ": " + std::to_string(concave) +
                           " polygons are not convex; each goes out as a fan from its first corner, which "
                           "draws them wrong: cut them into triangles in the modelling program");
    }
    if (vertices > points_used) {
        warnings.push_back(first.path + ": " + std::to_string(points_used) + " points became " +
                           std::to_string(vertices) +
                           " vertices: a vertex holds one normal, so points on hard edges were split");
    }

    design.skins.clear();
    for (const SkinSize& s : skins) {
        design.skins.push_back({s.width, s.height, {}});
    }
    bool clamped = false;
    size_t corner = 0;
    for (size_t f = 0; f < first.faces.size(); ++f) {
        const ObjFace& face = first.faces[f];
        // face_skin needs one entry per polygon of the first frame, each a valid index into skins.
        const size_t skin = static_cast<size_t>(face_skin[f]);
        const auto texels = corner_texels(first, face, skins[skin], clamped);
        // Reversed from the first corner on: OBJ fronts turn counter-clockwise.
        tools::ModelPolygon fan;
        const size_t k = face.corners.size();
        for (size_t i = 0; i < k; ++i) {
            // c = (k - i) % k runs 0, k-1, ..., 1. The first corner stays first and the rest
            // reverse, turning counter-clockwise into clockwise: a quad's corners 0, 1, 2, 3 go
            // out as 0, 3, 2, 1.
            const size_t c = (k - i) % k;
            fan.corners.push_back({static_cast<uint32_t>(corner_vertex[corner + c]), texels[c][0], texels[c][1]});
        }
        design.skins[skin].polygons.push_back(fan);
        // corner is the running index into corner_vertex, kept in lay_out's order.
        corner += k;
    }
    if (clamped) {
        warnings.push_back(first.path +
                           ": some polygons span more than one repeat of their image; a skin does not repeat, so "
                           "their texture coordinates were held to its edges");
    }

    // One set and one group, each given the full vertex count.
    design.sets = {{{0}, static_cast<uint32_t>(vertices)}};
    design.groups = {{0, static_cast<uint32_t>(vertices)}};
    design.vertices.assign(static_cast<size_t>(vertices), {0, 0});
    design.frames.clear();
    extent = ModelExtent{};
    // The box starts at a used point rather than the origin, so a model far from the origin gets
    // its own bounds. The box and the radius both span every frame.
    Vec lo = points[0][static_cast<size_t>(vertex_point[0])];
    Vec hi = lo;
    for (size_t f = 0; f < frames.size(); ++f) {
        // Corners of one vertex share their normal in every frame, by lay_out's key, so a later
        // write never changes an earlier one.
        std::vector<int> vertex_normal(static_cast<size_t>(vertices), 0);
        for (size_t c = 0; c < corner_vertex.size(); ++c) {
            vertex_normal[static_cast<size_t>(corner_vertex[c])] = normals[f][c];
        }
        design.frames.push_back(quantised_frame(points[f], vertex_point, vertex_normal));
        for (const int p : vertex_point) {
            const Vec& v = points[f][static_cast<size_t>(p)];
            // The radius is measured from the origin, not from the box's centre.
            extent.radius = std::max(extent.radius, length(v));
            for (int j = 0; j < 3; ++j) {
                lo[j] = std::min(lo[j], v[j]);
                hi[j] = std::max(hi[j], v[j]);
            }
        }
    }
    for (int j = 0; j < 3; ++j) {
        // Only half the box's side is kept; the box need not be centred on the origin.
        extent.half[j] = 0.5f * (hi[j] - lo[j]);
    }
    return true;
}

} // namespace modelimport
