// Any bytes as an OBJ model with its material file and image: a refusal with
// a message or a model, never a fault. The input is cut at each line "~":
// "m.obj", then "m.mtl", then "t.png" (the names the seeds use); a part the
// input lacks is no file. Each input is imported, and again with --simplify
// when refused; what the importer writes is read back by the engine's model
// reader.
#include "core/config_variable.h"
#include "fuzz/fsys/fuzz_scratch.h"
#include "renderer/mesh_model.h"
#include "tools/modelimport/model_import.h"

#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char SEPARATOR[] = "\n~\n";
const char* const PART_NAMES[] = {"m.obj", "m.mtl", "t.png"};
constexpr char MODEL_NAME[] = "m";
// Larger inputs and images cost time without reaching other code.
constexpr size_t MAX_INPUT_BYTES = 1 << 14;
constexpr long long MAX_IMAGE_PIXELS = 1 << 16;

struct Folders {
    Folders() { cvar_list = &variables; }
    // The mounted root is the base the models go to.
    fuzz::ScratchTree tree{"ostrel_fuzz_model_", {"src"}};
    ConfigVariableList variables;
};

std::vector<std::string> parts(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() + 1 < std::size(PART_NAMES)) {
        const size_t end = input.find(SEPARATOR, at);
        if (end == std::string::npos) {
            break;
        }
        out.push_back(input.substr(at, end - at));
        at = end + std::strlen(SEPARATOR);
    }
    out.push_back(input.substr(at));
    return out;
}

bool image_too_large(const std::string& bytes)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    return stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                 &width, &height, &channels) != 0 &&
           static_cast<long long>(width) * height > MAX_IMAGE_PIXELS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folders folders;
    if (size > MAX_INPUT_BYTES) {
        return 0;
    }
    const std::filesystem::path& root = folders.tree.root;
    const std::vector<std::string> given = parts(data, size);
    if (given.size() > 2 && image_too_large(given[2])) {
        return 0;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root / "models", ignored);
    for (size_t i = 0; i < std::size(PART_NAMES); ++i) {
        const std::string path = (root / "src" / PART_NAMES[i]).string();
        std::filesystem::remove(path, ignored);
        if (i < given.size() &&
            !fuzz::write_scratch(path, reinterpret_cast<const uint8_t*>(given[i].data()), given[i].size())) {
            return 0;
        }
    }
    // --simplify leaves a model within the form's limits as it is: only a
    // refused one is tried again with it.
    for (const bool simplify : {false, true}) {
        modelimport::ImportJob job;
        job.sources = {(root / "src" / PART_NAMES[0]).string()};
        job.base = root.string();
        job.name = std::string(MODEL_NAME); // assigned from a literal, GCC 12 warns of overlap (-Wrestrict) falsely
        job.simplify = simplify;
        std::vector<std::string> warnings;
        std::vector<std::string> written;
        std::string error;
        if (!modelimport::import_model(job, warnings, written, error)) {
            if (error.empty()) {
                __builtin_trap();
            }
            continue;
        }
        MeshData model{};
        const int loaded = mesh_load_text(model, nullptr, "", MODEL_NAME);
        const bool fits = loaded == 1 && model.vertices <= modelimport::MODEL_MAX_VERTICES &&
                          model.triangles <= modelimport::MODEL_MAX_TRIANGLES;
        mesh_data_free(model);
        if (!fits) {
            __builtin_trap();
        }
        break;
    }
    return 0;
}
