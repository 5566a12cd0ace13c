#pragma once
// The pictures a generated level's textures show, written as PNG files under
// a folder of pictures by their editor names ("stone/wall_mossy_02.png").
#include <cstdint>
#include <string>
#include <vector>

namespace levelgen {

enum class Pattern { BRICK, PLANKS, NOISE, CHECKER, TILES, SKY, WATER };

struct Picture {
    std::string name; // the editor's name, folders and all
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4, top row first
};

// CHECKER: squares of 32 texels, bright from the top left corner, dark
// beside it; the other patterns are drawn from the seed.
Picture make_picture(const std::string& name, int width, int height, Pattern pattern, uint32_t seed);

// The checker's two colours.
constexpr uint8_t CHECKER_BRIGHT = 230;
constexpr uint8_t CHECKER_DARK = 30;
constexpr int CHECKER_SQUARE = 32;

// Each picture as NAME.png under `folder`, making the folders it needs;
// false with a message naming the file that could not be written.
bool write_pictures(const std::vector<Picture>& pictures, const std::string& folder, std::string& error);

} // namespace levelgen
