#pragma once
// What the server's reader makes of "models/<name>.tmm", kept apart from the
// renderer's headers, which name some types alike.
#include <string>
#include <vector>

struct MetaSummary {
    float size[3] = {};
    float collision_size[3] = {};
    float radius = 0.0f;
    int poses = 0;
    unsigned flags = 0;
    // The timed frames of each animation cycle: frame number and seconds.
    std::vector<std::vector<std::pair<int, float>>> cycles;
};

// False when the server refuses the file.
bool read_meta(const std::string& name, MetaSummary& out);
