#pragma once
// A scratch directory for one test, removed with everything in it when the
// test ends; the test may make it the current directory for its duration.
#include "tests/support/scratch_dir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempTree : public scratch::ScratchDir {
public:
    TempTree() : ScratchDir("ostrel_fsys_") {}

    void write(const std::string& relative, const std::string& text) const
    {
        write(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void write(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        const std::filesystem::path p = root() / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void make_dir(const std::string& relative) const { std::filesystem::create_directories(root() / relative); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(root() / relative); }
};
