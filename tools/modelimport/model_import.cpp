/*
 * Runs a whole import. It checks the name, frame count, scale and rate, reads each OBJ, simplifies
 * when asked, splits repeats, makes the skins from the first frame and builds the design. Only
 * then does it write the skins, the model text and the meta-model into BASE/models. No file is
 * written until those steps and the skin name check have passed, but a failing write leaves the
 * files written before it. import_model wraps all this and passes the new warnings and the error
 * through shown.
 */
#include "tools/modelimport/model_import.h"

#include "tools/fsys/write_bytes.h"
#include "tools/modelimport/mesh_simplify.h"
#include "tools/modelimport/model_skins.h"
#include "tools/modelimport/obj_text.h"
#include "tools/modelimport/repeat_split.h"
#include "tools/models/model_writer.h"
#include "tools/tmm/tmm_writer.h"

#include <filesystem>
#include <fstream>

namespace modelimport {

namespace {

constexpr uint32_t META_BLEND = 0x1; // objects of the model blend between frames

bool valid_name(const std::string& name, std::string& error)
{
    // Only ASCII letters, digits, '_' and '-' pass, so a name can hold no path separator or dot.
    if (name.empty() || name.size() > static_cast<size_t>(NAME_MAX_LENGTH)) {
        error = "the name '" + name + "' has " + std::to_string(name.size()) + " characters; a name has 1 to " +
                std::to_string(NAME_MAX_LENGTH);
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        if (!plain) {
            error = "the name '" + name + "' may hold only letters, digits, '_' and '-'";
            return false;
        }
    }
    return true;
}

tmm::Model meta_model(const ModelExtent& extent, int frames, float rate)
{
    tmm::Model m;
    m.size = {extent.half[0], extent.half[1], extent.half[2]};
    m.collision_size = m.size;
    m.radius = extent.radius;
    m.poses = 1;
    // A single file gives one pose with no cycle. Several give one cycle showing each frame for
    // 1/rate seconds, e.g. 0.1 s at rate 10, with blending between frames.
    if (frames > 1) {
        tmm::Cycle cycle;
        for (int f = 0; f < frames; ++f) {
            cycle.frames.push_back({f, 1.0 / rate});
        }
        m.cycles = {cycle};
        m.flags = META_BLEND;
    }
    return m;
}

bool write_text(const std::filesystem::path& path, const std::string& text, std::string& error)
{
    if (!tools::write_bytes(path.c_str(), std::vector<uint8_t>(text.begin(), text.end()))) {
        error = "can't write " + path.string();
        return false;
    }
    return true;
}

std::string counted(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The skin name pattern a model text names: its third line that is no
// comment; empty for a file that is no mesh model.
std::string pattern_of(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // Reads until three non-comment lines are found. An empty line counts as one; a line starting
    // with '#' is skipped. A trailing CR is dropped so CRLF files match the header.
    for (std::string line; lines.size() < 3 && std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] != '#') {
            lines.push_back(line);
        }
    }
    // Only a file whose first counted line is the version header gives a pattern; anything else
    // gives empty, which skins_are_free ignores.
    return lines.size() == 3 && lines[0] == "textualModel,version004" ? lines[2] : std::string();
}

// Another model of the base whose skins are files of the same names as
// these (a pattern's last character is the skin's digit): writing them would
// change that model's look. False with `error` naming it.
bool skins_are_free(const std::filesystem::path& models, const std::string& name, const std::string& pattern,
                    std::string& error)
{
    std::error_code listed;
    // If the folder cannot be listed, as before the first model is made, the iterator is empty and
    // the check passes.
    for (const auto& entry : std::filesystem::directory_iterator(models, listed)) {
        const std::filesystem::path& path = entry.path();
        // The model being written is skipped, so importing again under the same name overwrites
        // its own skins.
        if (path.extension() != ".txt" || path.stem() == name) {
            continue;
        }
        const std::string other = pattern_of(path);
        // Patterns are compared without their last character, the skin digit: a pattern 'ABC0'
        // clashes with any other model whose pattern is 'ABC' and one more character.
        if (!other.empty() && other.substr(0, other.size() - 1) == pattern.substr(0, pattern.size() - 1)) {
            error = "the skins of '" + name + "' would be " + (models / pattern).string() +
                    ".cmt, ..., which are the skins of the model '" + path.stem().string() + "' (" + path.string() +
                    "): skins take the first " + std::to_string(NAME_MAX_LENGTH - 1) +
                    " characters of a model's name; give one whose first " + std::to_string(NAME_MAX_LENGTH - 1) +
                    " characters differ";
            return false;
        }
    }
    return true;
}

} // namespace

std::string skin_pattern(const std::string& name)
{
    // The name is cut to NAME_MAX_LENGTH - 1 characters and given a '0', the place where
    // import_files puts each skin's digit.
    return name.substr(0, static_cast<size_t>(NAME_MAX_LENGTH - 1)) + "0";
}

namespace {

// Skins give the first frame's polygons texture coordinates of their own: the
// later frames take them too.
void share_texture_coordinates(std::vector<ObjMesh>& frames)
{
    // Each later frame takes the first frame's texture table and each matching corner's index.
    // Both loops stop at the shorter frame, so frames of differing shape are not read past their
    // end; lay_out's shape check rejects them later.
    for (size_t m = 1; m < frames.size(); ++m) {
        frames[m].texcoords = frames[0].texcoords;
        for (size_t f = 0; f < frames[m].faces.size() && f < frames[0].faces.size(); ++f) {
            auto& corners = frames[m].faces[f].corners;
            for (size_t c = 0; c < corners.size() && c < frames[0].faces[f].corners.size(); ++c) {
                corners[c].texcoord = frames[0].faces[f].corners[c].texcoord;
            }
        }
    }
}

bool import_files(const ImportJob& job, std::vector<std::string>& warnings, std::vector<std::string>& written,
                  std::string& error)
{
    if (!valid_name(job.name, error)) {
        return false;
    }
    // The frame count comes from the source files, so the name and count are checked before any
    // file is read.
    if (job.sources.empty() || job.sources.size() > static_cast<size_t>(MODEL_MAX_FRAMES)) {
        error = std::to_string(job.sources.size()) + " model files; a model takes 1 to " +
                std::to_string(MODEL_MAX_FRAMES) + " frames";
        return false;
    }
    // Written as negated > so NaN fails too; a job need not come from parse_arguments.
    if (!(job.placement.scale > 0.0f) || !(job.rate > 0.0f)) {
        error = "the scale and the rate must be above 0";
        return false;
    }
    std::vector<ObjMesh> frames(job.sources.size());
    for (size_t i = 0; i < job.sources.size(); ++i) {
        if (!read_obj(job.sources[i], frames[i], warnings, error)) {
            return false;
        }
    }
    if (job.simplify) {
        Simplified done;
        if (!simplify_mesh(frames, job.placement, done, error)) {
            return false;
        }
        // simplify_mesh also returns true when its tries run out or the seams stop it, so the
        // result is checked here.
        if (!within_limits(done.after)) {
            error = frames[0].path + ": " + simplified_text(done) + ", still beyond what a model holds (" +
                    std::to_string(MODEL_MAX_VERTICES) + " vertices, " + std::to_string(MODEL_MAX_TRIANGLES) +
                    " triangles)";
            return false;
        }
        // Only a real reduction is reported: a mesh already within the limits comes back with
        // before equal to after.
        if (done.after.triangles < done.before.triangles) {
            warnings.push_back(frames[0].path + ": " + simplified_text(done));
        }
    }
    RepeatSplit split;
    if (!split_repeats(frames, job.placement, split, error)) {
        return false;
    }
    ModelSkins skins;
    tools::ModelDesign design;
    ModelExtent extent;
    // Skins are made from the first frame only.
    if (!make_skins(frames[0], skins, warnings, error)) {
        return false;
    }
    // This must follow make_skins and precede build_design, so every frame carries the first
    // frame's texture coordinates.
    share_texture_coordinates(frames);
    if (!build_design(frames, skins.face_skin, skin_sizes(skins), job.placement, design, extent, warnings, error)) {
        return false;
    }
    design.skin_pattern = skin_pattern(job.name);

    const std::filesystem::path models = std::filesystem::path(job.base) / "models";
    // Checked before the folder is made or any file is written, so a clash leaves the base
    // untouched.
    if (!skins_are_free(models, job.name, design.skin_pattern, error)) {
        return false;
    }
    written.clear();
    std::error_code made;
    // An existing folder is no error; only a failure to make it sets `made`.
    std::filesystem::create_directories(models, made);
    if (made) {
        error = "can't make the folder " + models.string();
        return false;
    }
    for (size_t i = 0; i < skins.images.size(); ++i) {
        std::string skin = design.skin_pattern;
        // The pattern's last character becomes the skin's digit: skin 0, 1, 2 and so on.
        skin.back() = static_cast<char>('0' + i);
        const std::filesystem::path path = models / (skin + ".cmt");
        const tools::TextureLevels& image = skins.images[i];
        if (!tools::write_bytes(path.c_str(), tools::cmt_bytes(image))) {
            error = "can't write " + path.string();
            return false;
        }
        written.push_back(path.string() + " (skin " + std::to_string(image.width) + " x " +
                          std::to_string(image.height) + ", " + std::to_string(image.index.size()) + " levels)");
    }
    const int count = static_cast<int>(frames.size());
    const std::filesystem::path text = models / (job.name + ".txt");
    if (!write_text(text, tools::model_text(design), error)) {
        return false;
    }
    written.push_back(text.string() + " (mesh model, " + counted(design.vertices.size(), "vertex", "vertices") + ", " +
                      counted(tools::model_triangles(design), "triangle", "triangles") + ", " +
                      counted(frames.size(), "frame", "frames") + ", " + counted(skins.images.size(), "skin", "skins") +
                      ")");
    const std::filesystem::path meta = models / (job.name + ".tmm");
    if (!write_text(meta, tmm::write_model(meta_model(extent, count, job.rate)), error)) {
        return false;
    }
    written.push_back(meta.string() + (count == 1 ? " (meta-model, one pose)" : " (meta-model, one pose, a cycle of " +
                                                                                    std::to_string(count) + " frames)"));
    return true;
}

} // namespace

bool import_model(const ImportJob& job, std::vector<std::string>& warnings, std::vector<std::string>& written,
                  std::string& error)
{
    // Only warnings added by this import pass through shown; ones already present stay as they
    // were.
    const size_t before = warnings.size();
    const bool ok = import_files(job, warnings, written, error);
    // Names and paths come from the files: no byte of theirs reaches a terminal raw.
    for (size_t i = before; i < warnings.size(); ++i) {
        warnings[i] = shown(warnings[i]);
    }
    // The error passes through shown on success as well as on failure.
    error = shown(error);
    return ok;
}

} // namespace modelimport
