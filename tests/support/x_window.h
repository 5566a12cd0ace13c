#pragma once
// The engine's window on an X display, as window tests find it with xdotool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace x_window {

// The title of the programs' window.
constexpr const char* WINDOW_TITLE = "Ostrel -- Win32";

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The id of the X window whose title is exactly the one given, once it is
// there (up to 10 s); empty when none came.
inline std::string find_window(const std::string& title = WINDOW_TITLE)
{
    const std::string found = ::testing::TempDir() + "ostrel_window_id_" + std::to_string(getpid()) + ".txt";
    std::string id;
    if (run("timeout 10 xdotool search --sync --name '^" + title + "$' > '" + found + "'")) {
        std::ifstream in(found);
        std::getline(in, id);
    }
    std::filesystem::remove(found);
    return id;
}

} // namespace x_window
