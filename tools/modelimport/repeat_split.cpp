#include "tools/modelimport/repeat_split.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace modelimport {

namespace {

// Texture coordinates this close to a whole number lie on it.
constexpr float SLACK = 1e-4f;
// A polygon over more repeats than this is held whole: its pieces alone
// would pass the form's triangles.
constexpr long MAX_PIECES = MODEL_MAX_TRIANGLES;
// Repeats are counted only as far out as a float still tells them apart;
// coordinates beyond (or no numbers) count as that far.
constexpr float FAR_REPEAT = 16777216.0f;

using Uv = std::array<float, 2>;

// A corner of a piece, in every frame. A point cut on a line knows the line's
// ends (the file's corners, or points cut before it), so that every later cut
// of a part of the same line at the same place finds the same point.
struct Ref {
    std::vector<ObjCorner> frame;
    Uv uv = {};
    int id = -1;
    bool original = false;
    std::pair<int, int> edge = {-1, -1}; // the ends of the line it was cut on
};

using Key = std::tuple<int, int, int, int>;

class Cutter {
public:
    explicit Cutter(std::vector<ObjMesh>& frames) : frames_(frames) {}

    // A corner of the file, numbered once.
    void number(Ref& r)
    {
        const ObjCorner& c = r.frame[0];
        const auto [at, added] = corners_.emplace(std::tuple(c.position, c.texcoord, c.normal), next_id_);
        next_id_ += added ? 1 : 0;
        r.id = at->second;
        r.original = true;
    }

    // The corner where the edge from a to b crosses the line of `axis` at k.
    // The edge may be a part of a longer line, cut before: the point is
    // named by that line's ends.
    Ref between(const Ref& a, const Ref& b, int axis, int k)
    {
        const auto ends_in = [](const Ref& made, const Ref& corner) {
            return !made.original && (made.edge.first == corner.id || made.edge.second == corner.id);
        };
        std::pair<int, int> ends = {a.id, b.id};
        if (ends_in(a, b)) {
            ends = a.edge;
        } else if (ends_in(b, a)) {
            ends = b.edge;
        } else if (!a.original && !b.original && a.edge == b.edge) {
            ends = a.edge;
        }
        const Key key{std::min(ends.first, ends.second), std::max(ends.first, ends.second), axis, k};
        if (const auto found = made_.find(key); found != made_.end()) {
            return found->second;
        }
        const float t = (static_cast<float>(k) - a.uv[axis]) / (b.uv[axis] - a.uv[axis]);
        Ref r;
        r.id = next_id_++;
        r.edge = ends;
        r.uv = {a.uv[0] + t * (b.uv[0] - a.uv[0]), a.uv[1] + t * (b.uv[1] - a.uv[1])};
        r.uv[axis] = static_cast<float>(k);
        for (size_t f = 0; f < frames_.size(); ++f) {
            ObjMesh& m = frames_[f];
            const ObjCorner& ca = a.frame[f];
            const ObjCorner& cb = b.frame[f];
            ObjCorner c;
            c.position = static_cast<int>(m.positions.size());
            m.positions.push_back(lerp(m.positions[static_cast<size_t>(ca.position)],
                                       m.positions[static_cast<size_t>(cb.position)], t));
            if (m.colours.size() + 1 == m.positions.size()) {
                m.colours.push_back(lerp(m.colours[static_cast<size_t>(ca.position)],
                                         m.colours[static_cast<size_t>(cb.position)], t));
                m.coloured.push_back(m.coloured[static_cast<size_t>(ca.position)] ||
                                     m.coloured[static_cast<size_t>(cb.position)]);
            }
            c.texcoord = static_cast<int>(m.texcoords.size());
            m.texcoords.push_back({r.uv[0], r.uv[1]});
            if (ca.normal >= 0 && cb.normal >= 0) {
                c.normal = static_cast<int>(m.normals.size());
                m.normals.push_back(
                    lerp(m.normals[static_cast<size_t>(ca.normal)], m.normals[static_cast<size_t>(cb.normal)], t));
            }
            r.frame.push_back(c);
        }
        made_.emplace(key, r);
        return r;
    }

private:
    template <size_t N>
    static std::array<float, N> lerp(const std::array<float, N>& a, const std::array<float, N>& b, float t)
    {
        std::array<float, N> out;
        for (size_t j = 0; j < N; ++j) {
            out[j] = a[j] + t * (b[j] - a[j]);
        }
        return out;
    }

    std::vector<ObjMesh>& frames_;
    std::map<std::tuple<int, int, int>, int> corners_;
    int next_id_ = 0;
    std::map<Key, Ref> made_;
};

// The part of the polygon on one side of the line of `axis` at k.
std::vector<Ref> clip(const std::vector<Ref>& poly, int axis, int k, bool above, Cutter& cut)
{
    // Above 0 inside, below 0 outside, 0 on the line.
    const auto side = [&](const Ref& r) {
        const float d = r.uv[axis] - static_cast<float>(k);
        return above ? d : -d;
    };
    std::vector<Ref> out;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Ref& a = poly[i];
        const Ref& b = poly[(i + 1) % poly.size()];
        if (side(a) >= 0.0f) {
            out.push_back(a);
        }
        if ((side(a) < 0.0f && side(b) > 0.0f) || (side(a) > 0.0f && side(b) < 0.0f)) {
            out.push_back(cut.between(a, b, axis, k));
        }
    }
    return out;
}

bool same(const Ref& a, const Ref& b)
{
    return a.frame[0].position == b.frame[0].position && a.frame[0].texcoord == b.frame[0].texcoord;
}

int whole_repeat(float line) { return static_cast<int>(std::fmax(-FAR_REPEAT, std::fmin(line, FAR_REPEAT))); }

// The whole repeats the polygon reaches on an axis: [first, last).
std::pair<int, int> repeats(const std::vector<Ref>& poly, int axis)
{
    float lo = poly[0].uv[axis];
    float hi = lo;
    for (const Ref& r : poly) {
        lo = std::min(lo, r.uv[axis]);
        hi = std::max(hi, r.uv[axis]);
    }
    return {whole_repeat(std::floor(lo + SLACK)), whole_repeat(std::ceil(hi - SLACK))};
}

// The polygon cut into one piece a repeat, on each axis in turn.
std::vector<std::vector<Ref>> pieces(const std::vector<Ref>& poly, Cutter& cut)
{
    std::vector<std::vector<Ref>> out = {poly};
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<std::vector<Ref>> next;
        for (const auto& p : out) {
            const auto [first, last] = repeats(p, axis);
            if (last - first <= 1) {
                next.push_back(p);
                continue;
            }
            for (int k = first; k < last; ++k) {
                std::vector<Ref> piece = clip(clip(p, axis, k, true, cut), axis, k + 1, false, cut);
                std::vector<Ref> kept;
                for (const Ref& r : piece) {
                    if (kept.empty() || !same(kept.back(), r)) {
                        kept.push_back(r);
                    }
                }
                while (kept.size() > 1 && same(kept.front(), kept.back())) {
                    kept.pop_back();
                }
                if (kept.size() >= 3) {
                    next.push_back(std::move(kept));
                }
            }
        }
        out = std::move(next);
    }
    return out;
}

bool has_image(const ObjMesh& mesh, const ObjFace& face)
{
    return face.material >= 0 && static_cast<size_t>(face.material) < mesh.materials.size() &&
           !mesh.materials[static_cast<size_t>(face.material)].diffuse_image.empty();
}

// The polygons that span repeats and can be cut.
std::vector<size_t> spanning(const ObjMesh& mesh, int& all)
{
    std::vector<size_t> out;
    all = 0;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const ObjFace& face = mesh.faces[f];
        if (!has_image(mesh, face)) {
            continue;
        }
        std::vector<Ref> poly;
        for (const ObjCorner& c : face.corners) {
            if (c.texcoord < 0 || static_cast<size_t>(c.texcoord) >= mesh.texcoords.size()) {
                poly.clear();
                break;
            }
            poly.push_back({{c}, mesh.texcoords[static_cast<size_t>(c.texcoord)]});
        }
        if (poly.empty()) {
            continue;
        }
        const auto u = repeats(poly, 0);
        const auto v = repeats(poly, 1);
        const long span_u = static_cast<long>(u.second) - u.first;
        const long span_v = static_cast<long>(v.second) - v.first;
        if (span_u > 1 || span_v > 1) {
            ++all;
            if (span_u * span_v <= MAX_PIECES) {
                out.push_back(f);
            }
        }
    }
    return out;
}

// The frames with the first `count` of the polygons cut, or fewer: the cuts
// stop at the first polygon whose pieces would take the model's `triangles`
// past the form's, since no more polygons can then fit, and `count` says how
// many were cut. The work so stays within the form's triangles.
std::vector<ObjMesh> cut_frames(const std::vector<ObjMesh>& frames, const std::vector<size_t>& faces, size_t& count,
                                long triangles)
{
    std::vector<ObjMesh> out = frames;
    Cutter cut(out);
    std::vector<std::vector<std::vector<ObjFace>>> replaced(count); // a polygon's pieces, a frame's
    for (size_t i = 0; i < count; ++i) {
        const size_t f = faces[i];
        std::vector<Ref> poly;
        for (size_t c = 0; c < frames[0].faces[f].corners.size(); ++c) {
            Ref r;
            for (const ObjMesh& m : frames) {
                r.frame.push_back(m.faces[f].corners[c]);
            }
            r.uv = frames[0].texcoords[static_cast<size_t>(r.frame[0].texcoord)];
            cut.number(r);
            poly.push_back(std::move(r));
        }
        // Each repeat the polygon crosses holds a piece of a triangle or more.
        const auto u = repeats(poly, 0);
        const auto v = repeats(poly, 1);
        const long whole = static_cast<long>(poly.size()) - 2;
        const long least = std::max(static_cast<long>(u.second) - u.first, static_cast<long>(v.second) - v.first);
        if (triangles - whole + least > MODEL_MAX_TRIANGLES) {
            count = i;
            break;
        }
        const std::vector<std::vector<Ref>> cut_pieces = pieces(poly, cut);
        long added = -whole;
        for (const auto& piece : cut_pieces) {
            added += static_cast<long>(piece.size()) - 2;
        }
        if (triangles + added > MODEL_MAX_TRIANGLES) {
            count = i;
            break;
        }
        triangles += added;
        replaced[i].resize(frames.size());
        for (const auto& piece : cut_pieces) {
            for (size_t m = 0; m < frames.size(); ++m) {
                ObjFace face = frames[m].faces[f];
                face.corners.clear();
                for (const Ref& r : piece) {
                    face.corners.push_back(r.frame[m]);
                }
                replaced[i][m].push_back(std::move(face));
            }
        }
    }
    for (size_t m = 0; m < frames.size(); ++m) {
        std::vector<ObjFace> faces_out;
        size_t next = 0;
        for (size_t f = 0; f < frames[m].faces.size(); ++f) {
            if (next < count && faces[next] == f) {
                faces_out.insert(faces_out.end(), replaced[next][m].begin(), replaced[next][m].end());
                ++next;
            } else {
                faces_out.push_back(frames[m].faces[f]);
            }
        }
        out[m].faces = std::move(faces_out);
        // Texture coordinates are the first frame's.
        out[m].texcoords = out[0].texcoords;
    }
    return out;
}

} // namespace

bool split_repeats(std::vector<ObjMesh>& frames, const Placement& placement, RepeatSplit& done, std::string& error)
{
    done = RepeatSplit{};
    ModelCounts counts;
    if (!model_counts(frames, placement, counts, error)) {
        return false;
    }
    const std::vector<size_t> faces = spanning(frames[0], done.polygons);
    if (faces.empty() || !within_limits(counts)) {
        return true;
    }
    // Whether the first n polygons cut keep the model within the form; n
    // comes down to those cut before the triangles ran out.
    const auto fits = [&](size_t& n, std::vector<ObjMesh>& out) {
        const size_t wanted = n;
        out = cut_frames(frames, faces, n, counts.triangles);
        ModelCounts c;
        return n == wanted && model_counts(out, placement, c, error) && within_limits(c);
    };
    std::vector<ObjMesh> best;
    size_t cut = faces.size();
    if (fits(cut, best)) {
        done.split = static_cast<int>(faces.size());
        frames = std::move(best);
        return true;
    }
    // The most polygons, in the order of the file, whose pieces fit: no more
    // than were cut before the triangles ran out.
    size_t lo = 0;
    size_t hi = std::min(faces.size(), cut + 1);
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        size_t reached = mid;
        std::vector<ObjMesh> trial;
        if (fits(reached, trial)) {
            lo = mid;
            best = std::move(trial);
        } else {
            hi = std::min(mid, reached + 1);
        }
    }
    if (lo > 0) {
        done.split = static_cast<int>(lo);
        frames = std::move(best);
    }
    error.clear();
    return true;
}

} // namespace modelimport
