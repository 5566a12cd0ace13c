#include "tools/modelimport/mesh_simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <tuple>

namespace modelimport {

namespace {

// Each try aims this much lower than the last, when the vertices a normal
// splits still pass the form's.
constexpr float RETRY_SHARE = 0.9f;
constexpr int MAX_TRIES = 24;
// Any error is taken: the aim is the count.
constexpr float ANY_ERROR = 1.0f;
// The simplifier's time grows with the square of a polygon's corners (its
// fan's first corner joins them all): 65536 take about a second, a million
// minutes.
constexpr size_t SIMPLIFY_MAX_CORNERS = 65536;
// More generally with the sum, over its vertices, of the square of the
// triangles meeting at each: a file may repeat one triangle or hinge many on
// one edge, at as many places as it likes. The bound is what one triangle
// repeated 65536 times makes: seconds.
constexpr uint64_t SIMPLIFY_MAX_MEETINGS = 3 * uint64_t{65536} * 65536;

struct Corner {
    size_t face;
    size_t corner;
};

// The frames with the triangles of the first frame's corners given.
std::vector<ObjMesh> with_triangles(const std::vector<ObjMesh>& frames, const std::vector<Corner>& vertex,
                                    const std::vector<unsigned>& indices)
{
    std::vector<ObjMesh> out(frames.size());
    for (size_t m = 0; m < frames.size(); ++m) {
        // All but the polygons, which may be huge: each triangle takes its
        // polygon's material and smoothing alone, never a copy of its corners.
        const ObjMesh& in = frames[m];
        out[m].path = in.path;
        out[m].positions = in.positions;
        out[m].normals = in.normals;
        out[m].texcoords = in.texcoords;
        out[m].materials = in.materials;
        out[m].colours = in.colours;
        out[m].coloured = in.coloured;
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            const ObjFace& polygon = in.faces[vertex[indices[i]].face];
            ObjFace face;
            face.material = polygon.material;
            face.smoothing = polygon.smoothing;
            for (size_t k = 0; k < 3; ++k) {
                const Corner& c = vertex[indices[i + k]];
                face.corners.push_back(frames[m].faces[c.face].corners[c.corner]);
            }
            out[m].faces.push_back(std::move(face));
        }
    }
    return out;
}

} // namespace

bool simplify_mesh(std::vector<ObjMesh>& frames, const Placement& placement, Simplified& done, std::string& error)
{
    done = Simplified{};
    if (!model_counts(frames, placement, done.before, error)) {
        return false;
    }
    done.after = done.before;
    if (within_limits(done.before)) {
        return true;
    }
    const ObjMesh& mesh = frames.front();
    for (const ObjFace& face : mesh.faces) {
        if (face.corners.size() > SIMPLIFY_MAX_CORNERS) {
            error = mesh.path + ": a polygon of " + std::to_string(face.corners.size()) +
                    " corners; --simplify takes polygons of at most " + std::to_string(SIMPLIFY_MAX_CORNERS) +
                    ": cut it into smaller polygons (triangulate it) in the modelling program";
            return false;
        }
    }
    // A vertex of the simplifier: a corner's point, texture coordinates,
    // normal, material and smoothing group; the triangles fan out as the
    // model's do.
    const ObjMesh& first = frames.front();
    std::map<std::tuple<int, int, int, int, unsigned>, unsigned> vertex_of;
    std::vector<Corner> vertex;
    std::vector<float> positions;
    std::vector<unsigned> indices;
    for (size_t f = 0; f < first.faces.size(); ++f) {
        const ObjFace& face = first.faces[f];
        std::vector<unsigned> corner_vertex;
        for (size_t c = 0; c < face.corners.size(); ++c) {
            const ObjCorner& k = face.corners[c];
            const auto [at, added] = vertex_of.emplace(
                std::tuple(k.position, k.texcoord, k.normal, face.material, face.smoothing),
                static_cast<unsigned>(vertex.size()));
            if (added) {
                vertex.push_back({f, c});
                const auto& p = first.positions[static_cast<size_t>(k.position)];
                positions.insert(positions.end(), p.begin(), p.end());
            }
            corner_vertex.push_back(at->second);
        }
        for (size_t c = 1; c + 1 < corner_vertex.size(); ++c) {
            indices.insert(indices.end(), {corner_vertex[0], corner_vertex[c], corner_vertex[c + 1]});
        }
    }
    std::vector<uint64_t> meeting(vertex.size(), 0);
    for (const unsigned v : indices) {
        ++meeting[v];
    }
    uint64_t meetings = 0;
    for (const uint64_t m : meeting) {
        meetings += m * m;
    }
    if (meetings > SIMPLIFY_MAX_MEETINGS) {
        const size_t most = static_cast<size_t>(std::max_element(meeting.begin(), meeting.end()) - meeting.begin());
        char at[96];
        std::snprintf(at, sizeof at, "(%g %g %g)", static_cast<double>(positions[3 * most]),
                      static_cast<double>(positions[3 * most + 1]), static_cast<double>(positions[3 * most + 2]));
        error = mesh.path + ": too many triangles meet at shared points (" + std::to_string(meeting[most]) +
                " at " + at + ", the most) for --simplify, which would take hours: remove the repeated or " +
                "stacked triangles in the modelling program";
        return false;
    }
    const float scale = meshopt_simplifyScale(positions.data(), vertex.size(), 3 * sizeof(float));
    size_t target = std::min<size_t>(indices.size() / 3, MODEL_MAX_TRIANGLES);
    std::vector<unsigned> out(indices.size());
    for (int tries = 0; tries < MAX_TRIES && target > 0; ++tries) {
        float reached = 0.0f;
        const size_t kept = meshopt_simplify(out.data(), indices.data(), indices.size(), positions.data(),
                                             vertex.size(), 3 * sizeof(float), 3 * target, ANY_ERROR, 0, &reached);
        std::vector<ObjMesh> trial = with_triangles(frames, vertex, std::vector<unsigned>(out.begin(), out.begin() + kept));
        ModelCounts counts;
        if (!model_counts(trial, placement, counts, error)) {
            return false;
        }
        done.after = counts;
        done.error = reached;
        done.error_units = reached * scale * placement.scale;
        if (within_limits(counts)) {
            frames = std::move(trial);
            return true;
        }
        if (kept / 3 > target) {
            break; // the seams hold it: a lower aim would not be reached either
        }
        const float share = std::min(RETRY_SHARE, static_cast<float>(MODEL_MAX_VERTICES) /
                                                      static_cast<float>(std::max(counts.vertices, 1)));
        target = static_cast<size_t>(static_cast<float>(std::min(target, kept / 3)) * share);
    }
    return true;
}

std::string simplified_text(const Simplified& done)
{
    char error[96];
    std::snprintf(error, sizeof error, "%.2f%% of its size (%.3g units)", 100.0 * done.error,
                  static_cast<double>(done.error_units));
    return "simplified from " + std::to_string(done.before.vertices) + " vertices and " +
           std::to_string(done.before.triangles) + " triangles to " + std::to_string(done.after.vertices) +
           " vertices and " + std::to_string(done.after.triangles) + " triangles; the largest error " + error;
}

} // namespace modelimport
