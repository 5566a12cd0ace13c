#include "tools/modelimport/model_import.h"

#include "tools/fsys/write_bytes.h"
#include "tools/modelimport/model_skins.h"
#include "tools/models/model_writer.h"
#include "tools/tmm/tmm_writer.h"

#include <filesystem>

namespace modelimport {

namespace {

constexpr uint32_t META_BLEND = 0x1; // objects of the model blend between frames

bool valid_name(const std::string& name, std::string& error)
{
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

} // namespace

std::string skin_pattern(const std::string& name)
{
    return name.substr(0, static_cast<size_t>(NAME_MAX_LENGTH - 1)) + "0";
}

bool import_model(const ImportJob& job, std::vector<std::string>& warnings, std::string& error)
{
    if (!valid_name(job.name, error)) {
        return false;
    }
    if (job.sources.empty() || job.sources.size() > static_cast<size_t>(MODEL_MAX_FRAMES)) {
        error = std::to_string(job.sources.size()) + " model files; a model takes 1 to " +
                std::to_string(MODEL_MAX_FRAMES) + " frames";
        return false;
    }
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
    ModelSkins skins;
    tools::ModelDesign design;
    ModelExtent extent;
    if (!make_skins(frames[0], skins, warnings, error) ||
        !build_design(frames, skins.face_skin, skin_sizes(skins), job.placement, design, extent, warnings, error)) {
        return false;
    }
    design.skin_pattern = skin_pattern(job.name);

    const std::filesystem::path models = std::filesystem::path(job.base) / "models";
    std::error_code made;
    std::filesystem::create_directories(models, made);
    if (made) {
        error = "can't make the folder " + models.string();
        return false;
    }
    for (size_t i = 0; i < skins.images.size(); ++i) {
        std::string skin = design.skin_pattern;
        skin.back() = static_cast<char>('0' + i);
        const std::filesystem::path path = models / (skin + ".cmt");
        if (!tools::write_bytes(path.c_str(), tools::cmt_bytes(skins.images[i]))) {
            error = "can't write " + path.string();
            return false;
        }
    }
    const int count = static_cast<int>(frames.size());
    return write_text(models / (job.name + ".txt"), tools::model_text(design), error) &&
           write_text(models / (job.name + ".tmm"), tmm::write_model(meta_model(extent, count, job.rate)), error);
}

} // namespace modelimport
