#include "tools/mapgen/faces/surface_map.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace mapgen {

namespace {

// Textures of texgen, and the patches over them: the plain look of each
// surface kind, then a warping and a scrolling one.
enum { TEXTURE_BRICK, TEXTURE_NOISE, TEXTURE_CHECKER };
enum { PATCH_INDEX_FLOOR, PATCH_INDEX_CEILING, PATCH_INDEX_WALLS, PATCH_INDEX_WARP, PATCH_INDEX_SCROLL };

constexpr int WARP_SINE = 1;
constexpr double WARP_WAVELENGTH = 32.0;
constexpr double WARP_AMPLITUDE = 3.0;
constexpr double WARP_SPEED = 2.0;
constexpr double SCROLL_SPEED = 16.0; // texels a second

int patch_index(Surface surface, PatchKind kind)
{
    switch (kind) {
    case PATCH_WARP:
        return PATCH_INDEX_WARP;
    case PATCH_SCROLL:
        return PATCH_INDEX_SCROLL;
    default:
        return surface == SURFACE_FLOOR ? PATCH_INDEX_FLOOR
                                        : surface == SURFACE_CEILING ? PATCH_INDEX_CEILING : PATCH_INDEX_WALLS;
    }
}

Point unit(int axis, double length = 1.0)
{
    Point p{};
    p[static_cast<size_t>(axis)] = length;
    return p;
}

// Axes in world units a texel (a texel's column grows along u, its row along
// v) with which the image reads as painted, not mirrored, from the side the
// face faces (facing: +1 or -1 along its axis): on a wall its top up and its
// left on the viewer's left; a floor's top toward +y, a ceiling's toward -y,
// upright to one who faces +y and looks down or up.
void texture_axes(int axis, double facing, double scale, SurfaceFace& f)
{
    const double step = 1.0 / scale;
    if (axis == 2) {
        f.u_axis = unit(0, step);
        f.v_axis = unit(1, -facing * step);
        return;
    }
    // The viewer looks against the facing; their right is up x facing.
    f.u_axis = axis == 0 ? unit(1, facing * step) : unit(0, -facing * step);
    f.v_axis = unit(2, -step);
}

// The patch line a surface draws with: its own texture or, for none, the
// generator's texture of its kind; an equal line is shared.
class PatchTable {
public:
    explicit PatchTable(SurfaceMap& out) : out_(out) {}
    int patch(Surface surface, PatchKind kind, const SurfaceTexture& texture)
    {
        if (texture.name.empty()) {
            return patch_index(surface, kind);
        }
        PatchLine line = out_.patches[static_cast<size_t>(patch_index(surface, kind))];
        line.texture = texture_index(texture.name);
        const auto same = [&line](const PatchLine& p) {
            return p.texture == line.texture && p.speed_u == line.speed_u && p.speed_v == line.speed_v &&
                   p.mode == line.mode && p.warp == line.warp;
        };
        const auto found = std::find_if(out_.patches.begin(), out_.patches.end(), same);
        if (found != out_.patches.end()) {
            return static_cast<int>(found - out_.patches.begin());
        }
        out_.patches.push_back(line);
        return static_cast<int>(out_.patches.size() - 1);
    }

private:
    int texture_index(const std::string& name)
    {
        const size_t slash = name.find('/');
        const TextureName wanted{name.substr(0, slash), name.substr(slash + 1)};
        for (size_t i = 0; i < out_.textures.size(); ++i) {
            if (out_.textures[i].resource == wanted.resource && out_.textures[i].name == wanted.name) {
                return static_cast<int>(i);
            }
        }
        out_.textures.push_back(wanted);
        return static_cast<int>(out_.textures.size() - 1);
    }

    SurfaceMap& out_;
};

} // namespace

PatchLine patch_line(int texture, PatchKind kind)
{
    switch (kind) {
    case PATCH_WARP:
        return PatchLine{texture, 0.0, 0.0, WARP_SINE, {WARP_WAVELENGTH, WARP_AMPLITUDE, WARP_SPEED, 0.0}};
    case PATCH_SCROLL:
        return PatchLine{texture, SCROLL_SPEED, 0.0, 0, {}};
    default:
        return PatchLine{texture, 0.0, 0.0, 0, {}};
    }
}

SurfaceMap build_surfaces(const RoomModel& model, const BspMap& map)
{
    SurfaceMap out;
    out.textures = {{"ostrel", "brick"}, {"ostrel", "noise"}, {"ostrel", "checker"}};
    out.patches.resize(5);
    out.patches[PATCH_INDEX_FLOOR].texture = TEXTURE_NOISE;
    out.patches[PATCH_INDEX_CEILING].texture = TEXTURE_CHECKER;
    out.patches[PATCH_INDEX_WALLS].texture = TEXTURE_BRICK;
    out.patches[PATCH_INDEX_WARP] = patch_line(TEXTURE_NOISE, PATCH_WARP);
    out.patches[PATCH_INDEX_SCROLL] = patch_line(TEXTURE_CHECKER, PATCH_SCROLL);
    out.sky_resource = "ostrel";
    out.sky_name = "skyX";
    out.sky_box = model.sky_box;
    PatchTable patches(out);

    std::map<Point, int> vertex_index;
    std::map<std::tuple<int, bool, int, uint32_t, double>, int> face_index;
    const auto add = [&](const WallPolygon& w, int patch, uint32_t flags, double scale) {
        const int axis = map.planes.entries()[static_cast<size_t>(w.plane)].axis;
        const double coord = map.planes.entries()[static_cast<size_t>(w.plane)].coord;
        const auto key = std::make_tuple(w.plane, w.opposite, patch, flags, scale);
        auto found = face_index.find(key);
        if (found == face_index.end()) {
            SurfaceFace f;
            f.plane = w.plane;
            f.patch = patch;
            f.flags = flags;
            f.origin = unit(axis, coord);
            f.normal = unit(axis, w.opposite ? -1.0 : 1.0);
            texture_axes(axis, w.opposite ? -1.0 : 1.0, scale, f);
            found = face_index.emplace(key, static_cast<int>(out.faces.size())).first;
            out.faces.push_back(f);
        }
        const SurfaceFace& face = out.faces[static_cast<size_t>(found->second)];
        SurfacePolygon p;
        p.face = found->second;
        p.cell = w.cell;
        for (size_t c = 0; c < 4; ++c) {
            const auto v = vertex_index.emplace(w.corners[c], static_cast<int>(out.vertices.size()));
            if (v.second) {
                out.vertices.push_back(w.corners[c]);
            }
            p.vertices.push_back(v.first->second);
            double s = 0.0;
            double t = 0.0;
            for (size_t k = 0; k < 3; ++k) {
                s += (w.corners[c][k] - face.origin[k]) * face.u_axis[k] * scale * scale;
                t += (w.corners[c][k] - face.origin[k]) * face.v_axis[k] * scale * scale;
            }
            p.s_lo = c == 0 ? s : std::min(p.s_lo, s);
            p.s_hi = c == 0 ? s : std::max(p.s_hi, s);
            p.t_lo = c == 0 ? t : std::min(p.t_lo, t);
            p.t_hi = c == 0 ? t : std::max(p.t_hi, t);
        }
        out.polygons.push_back(p);
    };
    const auto surface_of = [&](const WallPolygon& w) {
        const int axis = map.planes.entries()[static_cast<size_t>(w.plane)].axis;
        return axis != 2 ? SURFACE_WALLS : w.opposite ? SURFACE_CEILING : SURFACE_FLOOR;
    };
    for (const WallPolygon& w : map.polygons) {
        const Surface surface = surface_of(w);
        const RoomLook& look = model.looks[static_cast<size_t>(map.cells[static_cast<size_t>(w.cell)].room)];
        // A block wears its own texture where it names one, else the room's,
        // never the room's sky or motion: that belongs to the room's own surfaces.
        const int dress = w.block >= 0 ? model.blocks[static_cast<size_t>(w.block)].dress : -1;
        const SurfaceTexture* own = dress >= 0 ? &model.block_textures[static_cast<size_t>(dress)][surface] : nullptr;
        const PatchKind kind = w.block >= 0 ? PATCH_PLAIN : look.patch[surface];
        const SurfaceTexture& texture = own != nullptr && !own->name.empty() ? *own : look.textures[surface];
        add(w, patches.patch(surface, kind, texture),
            (w.opposite ? FACE_FLAG_OPPOSITE : 0) | (kind == PATCH_SKY ? FACE_FLAG_SKY : 0), texture.scale);
    }
    // Movers are chequered all over, to stand out from the walls, unless they
    // name textures of their own. Six walls a mover, in the model's order.
    for (size_t i = 0; i < map.mover_walls.size(); ++i) {
        const WallPolygon& w = map.mover_walls[i];
        const SurfaceTexture& texture = model.mover_textures[i / 6][surface_of(w)];
        const int patch = texture.name.empty() ? PATCH_INDEX_CEILING : patches.patch(surface_of(w), PATCH_PLAIN, texture);
        add(w, patch, w.opposite ? FACE_FLAG_OPPOSITE : 0, texture.scale);
    }
    return out;
}

} // namespace mapgen
