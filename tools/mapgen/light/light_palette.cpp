/*
 * Reduces a lightmap's colours to at most LIGHT_PALETTE_MOST entries plus an index for each texel.
 * A hashed first pass keeps every colour as it is when there are few enough. Otherwise the
 * distinct colours and their counts go through a median cut into boxes, and each box's
 * count-weighted mean becomes an entry. A few rounds of nearest-entry assignment then move the
 * entries before every texel takes its nearest one. Ordered maps and fixed tie-breaks make the
 * same texels give the same result.
 */
#include "tools/mapgen/light/light_palette.h"

#include <algorithm>
#include <array>
#include <map>

namespace mapgen {

namespace {

// Rounds of moving each entry to the mean of the colours nearest it.
constexpr int REFINE_ROUNDS = 4;

// A box of the median cut; colours and counts are parallel arrays.
struct ColourBox {
    std::vector<LightColour> colours; // distinct, with their counts below
    std::vector<int> counts;
    // Returns the largest max minus min over the three channels and sets channel to the one that
    // gives it; on a tie the lower channel is kept.
    int spread(size_t& channel) const
    {
        int best = -1;
        for (size_t k = 0; k < 3; ++k) {
            int lo = 255;
            int hi = 0;
            for (const LightColour& c : colours) {
                lo = std::min<int>(lo, c[k]);
                hi = std::max<int>(hi, c[k]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                channel = k;
            }
        }
        return best;
    }
};

} // namespace

void light_palette(const std::vector<LightColour>& texels, std::vector<LightColour>& palette,
                   std::vector<uint8_t>& indices)
{
    palette.clear();
    indices.clear();
    // Most lightmaps hold few colours: each takes the next entry as it
    // first comes, found again through a small table of hashed colours.
    {
        constexpr size_t SLOTS = 1024; // four times the entries, so that a probe stays short
        std::array<uint32_t, SLOTS> slots; // the colour's red, green, blue bytes + 1; 0: empty
        std::array<uint8_t, SLOTS> entry_of;
        slots.fill(0);
        bool few = true;
        for (size_t i = 0; i < texels.size() && few; ++i) {
            const LightColour& c = texels[i];
            // The + 1 keeps black's key from being 0, which marks an empty slot.
            const uint32_t key = (uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]) + 1;
            // The product wraps in 32 bits, and shifting right by 22 keeps its top 10 bits, giving
            // a slot from 0 to 1023.
            size_t at = (key * 2654435761u) >> 22;
            for (;; at = (at + 1) % SLOTS) {
                if (slots[at] == 0) {
                    // A new colour arriving when the palette is already full means too many
                    // colours, so this whole pass is dropped. With at most 256 entries in 1024
                    // slots, a free slot is always found.
                    if (palette.size() == LIGHT_PALETTE_MOST) {
                        few = false;
                        break;
                    }
                    slots[at] = key;
                    entry_of[at] = static_cast<uint8_t>(palette.size());
                    palette.push_back(c);
                }
                if (slots[at] == key) {
                    indices.push_back(entry_of[at]);
                    break;
                }
            }
        }
        if (few) {
            return;
        }
        palette.clear();
        indices.clear();
    }
    std::map<LightColour, int> distinct;
    for (const LightColour& c : texels) {
        ++distinct[c];
    }
    std::vector<ColourBox> boxes(1);
    for (const auto& [c, n] : distinct) {
        boxes[0].colours.push_back(c);
        boxes[0].counts.push_back(n);
    }
    // Splits the box of widest spread until there are LIGHT_PALETTE_MOST boxes, or until every box
    // holds a single colour and spread stays 0.
    while (boxes.size() < LIGHT_PALETTE_MOST) {
        size_t widest = 0;
        size_t channel = 0;
        int spread = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            size_t k = 0;
            const int s = boxes[b].colours.size() > 1 ? boxes[b].spread(k) : 0;
            if (s > spread) {
                spread = s;
                widest = b;
                channel = k;
            }
        }
        if (spread == 0) {
            break;
        }
        ColourBox& box = boxes[widest];
        std::vector<size_t> order(box.colours.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // Sorts on the channel and breaks ties on the whole colour, so the cut is the same every
        // run.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return box.colours[a][channel] < box.colours[b][channel] ||
                   (box.colours[a][channel] == box.colours[b][channel] && box.colours[a] < box.colours[b]);
        });
        // The median by count, never leaving a side empty.
        int total = 0;
        for (const int n : box.counts) {
            total += n;
        }
        size_t cut = 1;
        // cut grows while the counts seen stay under half the total, and runs from 1 to at most
        // size - 1. Counts 5, 1, 1, 1 give cut 1, leaving the 5 alone in the low box.
        for (int seen = box.counts[order[0]]; cut + 1 < order.size() && seen * 2 < total; ++cut) {
            seen += box.counts[order[cut]];
        }
        ColourBox low;
        ColourBox high;
        for (size_t i = 0; i < order.size(); ++i) {
            ColourBox& to = i < cut ? low : high;
            to.colours.push_back(box.colours[order[i]]);
            to.counts.push_back(box.counts[order[i]]);
        }
        box = std::move(low);
        boxes.push_back(std::move(high));
    }
    for (const ColourBox& box : boxes) {
        double sum[3] = {};
        double n = 0.0;
        for (size_t i = 0; i < box.colours.size(); ++i) {
            for (size_t k = 0; k < 3; ++k) {
                sum[k] += static_cast<double>(box.colours[i][k]) * box.counts[i];
            }
            n += box.counts[i];
        }
        LightColour mean{};
        for (size_t k = 0; k < 3; ++k) {
            mean[k] = static_cast<uint8_t>(std::clamp(static_cast<int>(sum[k] / n + 0.5), 0, 255));
        }
        palette.push_back(mean);
    }
    // Each colour to its nearest entry, each entry to the mean of its
    // colours, a few times over: the boxes' edges move to where the
    // colours part.
    std::map<LightColour, uint8_t> nearest;
    for (int round = 0; round < REFINE_ROUNDS; ++round) {
        std::vector<std::array<double, 4>> sums(palette.size(), {0, 0, 0, 0});
        for (const auto& [c, n] : distinct) {
            int best = -1;
            size_t at = 0;
            for (size_t p = 0; p < palette.size(); ++p) {
                int d = 0;
                for (size_t k = 0; k < 3; ++k) {
                    const int e = static_cast<int>(c[k]) - static_cast<int>(palette[p][k]);
                    d += e * e;
                }
                // Ties go to the lower entry.
                if (best < 0 || d < best) {
                    best = d;
                    at = p;
                }
            }
            nearest[c] = static_cast<uint8_t>(at);
            for (size_t k = 0; k < 3; ++k) {
                sums[at][k] += static_cast<double>(c[k]) * n;
            }
            sums[at][3] += n;
        }
        // The last round only assigns, so nearest matches the palette as returned.
        if (round + 1 == REFINE_ROUNDS) {
            break;
        }
        for (size_t p = 0; p < palette.size(); ++p) {
            // An entry that no colour chose keeps its value.
            if (sums[p][3] > 0.0) {
                for (size_t k = 0; k < 3; ++k) {
                    palette[p][k] = static_cast<uint8_t>(std::clamp(static_cast<int>(sums[p][k] / sums[p][3] + 0.5), 0, 255));
                }
            }
        }
    }
    for (const LightColour& c : texels) {
        indices.push_back(nearest[c]);
    }
}

} // namespace mapgen
