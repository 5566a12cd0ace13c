/*
 * Lists each "folder/stem" of a .cmt regular file one level under base/textures, sorted.
 */
#include "tools/mapgen/textures/base_textures.h"

#include <algorithm>
#include <filesystem>

namespace mapgen {

std::vector<std::string> base_texture_names(const std::string& base)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads turn a missing or unreadable folder into an empty listing rather
    // than an exception.
    for (const fs::directory_entry& folder : fs::directory_iterator(fs::path(base) / "textures", ec)) {
        std::error_code inner;
        if (!folder.is_directory(inner)) {
            continue;
        }
        for (const fs::directory_entry& file : fs::directory_iterator(folder.path(), inner)) {
            if (file.path().extension() == ".cmt" && file.is_regular_file(inner)) {
                names.push_back(folder.path().filename().string() + "/" + file.path().stem().string());
            }
        }
    }
    // Sorted so callers can look names up with std::binary_search.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace mapgen
