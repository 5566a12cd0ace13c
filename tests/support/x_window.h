#pragma once
// The engine's window on an X display, as window tests find it with xdotool.
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace x_window {

// The title of the programs' window.
constexpr const char* WINDOW_TITLE = "Ostrel -- Win32";

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The id of the X window whose title is exactly the one given, once it is
// there (up to 10 s); empty when none came.
inline std::string find_window(const std::string& title = WINDOW_TITLE)
{
    const scratch::ScratchDir folder("ostrel_window_id_");
    const std::string found = folder.path("id.txt");
    std::string id;
    if (run("timeout 10 xdotool search --sync --name '^" + title + "$' > '" + found + "'")) {
        std::ifstream in(found);
        std::getline(in, id);
    }
    return id;
}

} // namespace x_window
