#pragma once
// A lightmap's colours in at most 256 entries, as a polygon's samples index
// them. Up to 256 distinct colours are kept as they are; more are cut into
// 256 boxes of the colour space (each time the box of the widest spread is
// halved at its median), each box becoming the mean of its colours, and
// every sample takes the nearest entry: a smooth ramp keeps steps of about
// one level instead of the coarse bands of dropped low bits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mapgen {

using LightColour = std::array<uint8_t, 3>;

constexpr size_t LIGHT_PALETTE_MOST = 256;

// `indices` gets one entry of `palette` a sample. The same texels give the same result.
void light_palette(const std::vector<LightColour>& texels, std::vector<LightColour>& palette,
                   std::vector<uint8_t>& indices);

} // namespace mapgen
