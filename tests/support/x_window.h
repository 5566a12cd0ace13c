#pragma once
// The engine's window on an X display, as window tests find it with xdotool.
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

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

// The display's size. A connection can fail for a moment between tests
// (the server starts over when its last client leaves), so it is asked
// up to five times; `why` gets xdotool's last words when it never answers.
inline bool display_size(int& width, int& height, std::string& why)
{
    const scratch::ScratchDir folder("ostrel_display_size_");
    const std::string size = folder.path("size.txt");
    const std::string said = folder.path("said.txt");
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        width = 0;
        height = 0;
        if (run("timeout 10 xdotool getdisplaygeometry > '" + size + "' 2> '" + said + "'")) {
            std::ifstream(size) >> width >> height;
            if (width > 0 && height > 0) {
                return true;
            }
        }
    }
    std::ifstream in(said);
    std::getline(in, why);
    return false;
}

} // namespace x_window
