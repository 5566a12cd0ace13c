#pragma once
// The files of a folder (not of its subfolders) by name, each as its size and
// a hash of its bytes: what a test compares to see that nothing was written
// there, with a short message when something was.
#include "support/file_text.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

inline std::map<std::string, std::string> folder_files(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder)) {
        if (e.is_regular_file()) {
            const std::string bytes = read_file(e.path());
            files[e.path().filename().string()] =
                std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return files;
}
