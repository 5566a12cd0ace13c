#pragma once
// The 256-colour palette a WAD2 package's indices need, which the package
// does not carry: 768 bytes of r, g, b (a "palette.lmp"), or the palette of
// an indexed image (PNG with a PLTE chunk, BMP of 8 or fewer bits a pixel,
// PCX with its palette at the end).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

using Palette = std::array<uint8_t, 768>;

// False with the reason in words when the bytes are none of those.
bool read_palette(const std::vector<uint8_t>& bytes, Palette& out, std::string& error);

// What WAD2 textures are drawn in when no palette is found: index i the grey
// of level i (0 black, 255 white), so that their patterns still show.
Palette grey_palette();

} // namespace mapgen
