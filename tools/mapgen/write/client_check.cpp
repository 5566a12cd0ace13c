/*
 * Reads back the client files the generator wrote and compares each value with the data it was
 * written from. The textures, patches, info, geometry and lights files are text, read through
 * Lines; lightmap.bin is read as chunks of bytes. check_client_files runs the text chain on one
 * thread and the lightmap on another. Every check stops at its first difference, leaving a message
 * in its error string.
 */
#include "tools/mapgen/write/client_check.h"

#include "tools/mapgen/write/check_lines.h"
#include "tools/mapgen/common/worker_pool.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace mapgen {

namespace {

// A file that is not there reads as empty text, so its Lines fails on the header.
std::string text_of(const MapFiles& files, const char* name)
{
    const MapFile* const f = files.find(name);
    return f != nullptr ? std::string(f->bytes.begin(), f->bytes.end()) : std::string();
}

// The file holds floats, so each coordinate is narrowed to float and compared exactly. A double
// that is not exactly a float still matches the float it rounds to.
bool same_point(const float* v, const Point& p)
{
    return v[0] == static_cast<float>(p[0]) && v[1] == static_cast<float>(p[1]) && v[2] == static_cast<float>(p[2]);
}

// Reads the next line as three floats and compares them with p. A line that does not scan is noted
// as unread.
bool point_line(Lines& in, const Point& p)
{
    float v[3];
    return in.scan("%f %f %f", 3, v, v + 1, v + 2) && in.expect(same_point(v, p), "a point differs");
}

// The line's whitespace-separated integers; false when something else
// stands on it, or nothing.
bool line_ints(const char* line, std::vector<long long>& out)
{
    // For example, "3 0 5" gives {3, 0, 5} and true; a blank line, or "3 x", gives false.
    out.clear();
    for (;;) {
        while (std::isspace(static_cast<unsigned char>(*line)) != 0) {
            ++line;
        }
        if (*line == '\0') {
            return !out.empty();
        }
        char* end = nullptr;
        // With base 10, end equal to line means no digits stood there, so the first word that is
        // not an integer fails the line.
        const long long v = std::strtoll(line, &end, 10);
        if (end == line) {
            return false;
        }
        out.push_back(v);
        line = end;
    }
}

// The geometry file is read in this order: the header, six counts, a line per model, the vertices,
// c[2] lines that are skipped, four lines a face, and a line a polygon. Nothing may follow.
bool check_geometry(const SurfaceMap& s, const std::vector<int>& model_polygons, const std::string& text,
                    uint32_t map_id, std::string& error)
{
    Lines in(text, "textualGeometry,version005", map_id, error);
    int c[6] = {};
    for (int& v : c) {
        if (!in.scan("%d", 1, &v)) {
            return false;
        }
    }
    const int polygons = static_cast<int>(s.polygons.size());
    size_t corners = 0;
    for (const SurfacePolygon& p : s.polygons) {
        corners += p.vertices.size();
    }
    // The third count is not compared with any data; it only says how many lines follow the
    // vertices unread.
    if (!in.expect(c[0] == static_cast<int>(model_polygons.size()) && c[1] == static_cast<int>(s.vertices.size()) && c[3] == static_cast<int>(s.faces.size()) &&
                       c[4] == polygons && c[5] == static_cast<int>(corners),
                   "counts differ")) {
        return false;
    }
    // Only the fourth field of a model's line is compared, against that model's polygon count.
    for (const int count : model_polygons) {
        int model[4] = {};
        if (!in.scan("%d %d %d %d", 4, model, model + 1, model + 2, model + 3) ||
            !in.expect(model[3] == count, "a model's polygons differ")) {
            return false;
        }
    }
    // Vertex lines are checked on the workers. An empty string reports the line as unreadable; any
    // other string is the message.
    if (!in.scan_lines(s.vertices.size(), [&s](size_t i, const char* line) -> const char* {
            float v[3];
            if (std::sscanf(line, "%f %f %f", v, v + 1, v + 2) != 3) {
                return "";
            }
            return same_point(v, s.vertices[i]) ? nullptr : "a point differs";
        })) {
        return false;
    }
    std::string unused;
    // These lines are taken whole and their text is not compared.
    for (int i = 0; i < c[2]; ++i) {
        if (!in.text(unused)) {
            return false;
        }
    }
    // Each face spans four lines: plane, patch and flags, then its origin, u axis and v axis as
    // points.
    for (const SurfaceFace& f : s.faces) {
        int v[3] = {};
        if (!in.scan("%d %d %d", 3, v, v + 1, v + 2) ||
            !in.expect(v[0] == f.plane && v[1] == f.patch && static_cast<uint32_t>(v[2]) == f.flags, "a face differs") ||
            !point_line(in, f.origin) || !point_line(in, f.u_axis) || !point_line(in, f.v_axis)) {
            return false;
        }
    }
    // A polygon line holds the face, the vertex count, and then two integers a vertex. Only the
    // first of each pair is compared. For example, a triangle gives 2 + 2 × 3 = 8 integers, with
    // vertices at positions 2, 4 and 6.
    if (!in.scan_lines(s.polygons.size(), [&s](size_t i, const char* line) -> const char* {
            std::vector<long long> v;
            if (!line_ints(line, v)) {
                return "a line of integers does not read back";
            }
            const SurfacePolygon& p = s.polygons[i];
            if (!(v.size() == 2 + 2 * p.vertices.size() && v[0] == p.face &&
                  v[1] == static_cast<long long>(p.vertices.size()))) {
                return "a polygon differs";
            }
            for (size_t k = 0; k < p.vertices.size(); ++k) {
                if (v[2 + 2 * k] != p.vertices[k]) {
                    return "a polygon's vertex differs";
                }
            }
            return nullptr;
        })) {
        return false;
    }
    return in.at_end();
}

// Walks lightmap.bin's chunks in order: each must be the one expected.
class Chunks {
public:
    explicit Chunks(const std::vector<uint8_t>& b) : b_(b) {}
    // A chunk is a 4-byte id, a little-endian length, then the data, padded to a multiple of 4.
    // For example, a length of 37 moves the cursor 8 + 40 bytes. A wrong id leaves the cursor
    // where it was.
    bool next(const char* id, size_t& data, size_t& length)
    {
        if (at_ + 8 > b_.size() || std::memcmp(b_.data() + at_, id, 4) != 0) {
            return false;
        }
        length = le32(b_, at_ + 4);
        data = at_ + 8;
        at_ = data + ((length + 3) & ~size_t{3});
        // The cursor has already moved past the chunk when this reports data running past the end.
        return data + length <= b_.size();
    }

private:
    const std::vector<uint8_t>& b_;
    // The walk starts after the 4-byte file magic.
    size_t at_ = 4;
};

bool check_lightmap(const Lightmaps& l, const std::vector<uint8_t>& b, uint32_t map_id, std::string& error)
{
    const auto fail = [&error](const std::string& why) {
        error = "lightmap.bin: " + why;
        return false;
    };
    Chunks chunks(b);
    size_t head = 0;
    size_t pold = 0;
    size_t xlat = 0;
    size_t rlmd = 0;
    size_t length = 0;
    // The chunks must come in exactly this order, and HEAD must be 36 bytes long. Chunks after
    // RLMD are not looked at.
    if (b.size() < 4 || std::memcmp(b.data(), "LIMP", 4) != 0 || !chunks.next("HEAD", head, length) || length != 36 ||
        !chunks.next("POLD", pold, length) || !chunks.next("XLAT", xlat, length) ||
        !chunks.next("RLMD", rlmd, length)) {
        return fail("the chunks differ");
    }
    // Only header words 0 to 3 and word 6 are compared. The others are not read.
    if (le32(b, head) != 1 || le32(b, head + 4) != map_id || le32(b, head + 8) != l.polygons.size() ||
        le32(b, head + 12) != l.colours.size() || le32(b, head + 24) != static_cast<uint32_t>(l.lamp_count)) {
        return fail("the header differs");
    }
    // XLAT holds three bytes for each colour, in order.
    for (size_t i = 0; i < l.colours.size(); ++i) {
        if (std::memcmp(b.data() + xlat + 3 * i, l.colours[i].data(), 3) != 0) {
            return fail("colour " + std::to_string(i) + " differs");
        }
    }
    size_t at = pold;
    // Each word read moves the cursor 4 bytes. Past the end, le32 answers all ones, which matches
    // no expected value.
    const auto word = [&b, &at]() {
        const uint32_t v = le32(b, at);
        at += 4;
        return v;
    };
    for (size_t p = 0; p < l.polygons.size(); ++p) {
        const PolygonLightmap& lm = l.polygons[p];
        const std::string which = "polygon " + std::to_string(p);
        const uint32_t v = word();
        // An unlit polygon is a single zero word.
        if (!lm.lit) {
            if (v != 0) {
                return fail(which + " has a lightmap");
            }
            continue;
        }
        // A lit polygon starts with its layer count plus one, then its s and t texel ranges.
        if (v != lm.layers.size() + 1 || word() != static_cast<uint32_t>(lm.s0) || word() != static_cast<uint32_t>(lm.s1) ||
            word() != static_cast<uint32_t>(lm.t0) || word() != static_cast<uint32_t>(lm.t1)) {
            return fail(which + " has another texel range");
        }
        if (lm.width > LIGHTMAP_SIDE_MAX || lm.height > LIGHTMAP_SIDE_MAX) {
            return fail(which + "'s lightmap has more than 32 samples a side");
        }
        // One word for each row of the lightmap is skipped unread.
        at += 4 * static_cast<size_t>(lm.height);
        const uint32_t colour = word();
        // Sample offsets count from the start of the RLMD data.
        const size_t data = rlmd + word();
        if (colour != static_cast<uint32_t>(lm.first_colour) || data + lm.samples.size() > b.size() ||
            std::memcmp(b.data() + data, lm.samples.data(), lm.samples.size()) != 0) {
            return fail(which + "'s samples differ");
        }
        for (const LampLayer& layer : lm.layers) {
            const uint32_t lamp = word();
            const size_t layer_data = rlmd + word();
            if (lamp != static_cast<uint32_t>(layer.lamp) || layer_data + layer.samples.size() > b.size() ||
                std::memcmp(b.data() + layer_data, layer.samples.data(), layer.samples.size()) != 0) {
                return fail(which + "'s lamp layer differs");
            }
        }
    }
    // A cursor past the end shows that a word was read beyond the file.
    return at <= b.size() ? true : fail("POLD ends early");
}

// Each light is three lines taken unread, then its position, then range and intensity, then lamp
// and colour.
bool check_lights(const std::vector<Light>& lights, const std::string& text, uint32_t map_id, std::string& error)
{
    Lines in(text, "textualLights,version010", map_id, error);
    int n = 0;
    if (!in.scan("%d", 1, &n) || !in.expect(n == static_cast<int>(lights.size()), "the light count differs")) {
        return false;
    }
    std::string unused;
    for (const Light& l : lights) {
        float f[4] = {};
        int lc[4] = {};
        if (!in.text(unused) || !in.text(unused) || !in.text(unused) || !point_line(in, l.position) ||
            !in.scan("%f %f %f %f", 4, f, f + 1, f + 2, f + 3) ||
            !in.expect(f[0] * 4.0f == static_cast<float>(l.range) && f[1] == 1.0f &&
                           f[3] == static_cast<float>(l.intensity),
                       "a light's range or intensity differs") ||
            !in.scan("%d %d %d %d", 4, lc, lc + 1, lc + 2, lc + 3) ||
            !in.expect(lc[0] == l.lamp && lc[1] == l.colour[0] && lc[2] == l.colour[1] && lc[3] == l.colour[2],
                       "a light's lamp or colour differs")) {
            return false;
        }
    }
    return in.at_end();
}

bool check_small_files(const SurfaceMap& s, const MapFiles& files, uint32_t map_id, std::string& error)
{
    // The textures and patches files allow '#' lines before the header; info.txt does not.
    Lines textures(text_of(files, "textures.txt"), "textualTextures,version001", map_id, error, true);
    int n = 0;
    if (!textures.scan("%d", 1, &n) || !textures.expect(n == static_cast<int>(s.textures.size()), "texture count")) {
        return false;
    }
    for (const TextureName& t : s.textures) {
        std::string line;
        if (!textures.text(line) || !textures.expect(line == t.resource + " " + t.name, "a texture differs")) {
            return false;
        }
    }
    Lines patches(text_of(files, "patches.txt"), "textualPatches,version001", map_id, error, true);
    // The textures file is checked for trailing lines only after the patches file has been split.
    if (!textures.at_end() || !patches.scan("%d", 1, &n) ||
        !patches.expect(n == static_cast<int>(s.patches.size()), "patch count")) {
        return false;
    }
    for (const PatchLine& p : s.patches) {
        int t = 0;
        int mode = 0;
        float f[6] = {};
        if (!patches.scan("%d %f %f %d %f %f %f %f", 8, &t, f, f + 1, &mode, f + 2, f + 3, f + 4, f + 5) ||
            !patches.expect(t == p.texture && mode == p.mode && f[0] == static_cast<float>(p.speed_u) &&
                                f[2] == static_cast<float>(p.warp[0]),
                            "a patch differs")) {
            return false;
        }
    }
    Lines info(text_of(files, "info.txt"), "textualInfo,version002", map_id, error);
    unsigned flags = 0;
    std::string sky;
    // The first info line is hex flags, 1 exactly when there is a sky box. The next line is the
    // sky's resource and name.
    return patches.at_end() && info.scan("0x%x", 1, &flags) && info.text(sky) &&
           info.expect(flags == (s.sky_box ? 1u : 0u) && sky == s.sky_resource + " " + s.sky_name, "the sky differs") &&
           info.at_end();
}

} // namespace

bool check_client_files(const std::vector<Light>& lights, const std::vector<int>& model_polygons,
                        const SurfaceMap& surfaces, const Lightmaps& lightmaps, uint32_t map_id, const MapFiles& files,
                        std::string& error)
{
    const MapFile* const lightmap = files.find("lightmap.bin");
    // The text files and the lightmap read back at once; the first failure
    // in that order is the one told.
    std::string errors[2];
    bool passed[2] = {false, false};
    WorkerPool pool(2);
    // Each job writes only its own slot of errors and passed. The pool's extra thread and the
    // caller can therefore run both at once.
    pool.run(2, [&](size_t k) {
        std::string& e = errors[k];
        passed[k] = k == 0 ? check_small_files(surfaces, files, map_id, e) &&
                                 check_geometry(surfaces, model_polygons, text_of(files, "geometry.txt"), map_id, e) &&
                                 check_lights(lights, text_of(files, "lights.txt"), map_id, e)
                           : lightmap != nullptr && check_lightmap(lightmaps, lightmap->bytes, map_id, e);
    });
    // The text chain comes first, so its failure is told even when the lightmap also failed.
    for (size_t k = 0; k < 2; ++k) {
        if (!passed[k]) {
            error = errors[k];
            return false;
        }
    }
    return true;
}

} // namespace mapgen
