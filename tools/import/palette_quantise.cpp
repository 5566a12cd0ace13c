/*
 * Reduces an RGBA image to at most 256 palette colours and maps its pixels onto them. make_palette
 * takes the image's distinct colours with alpha as weight, keeps them as they are when there are
 * few enough, and otherwise has median_cut split them into boxes whose means seed the palette
 * before refine moves it by k-means. split reorders the colour vector in place, and each Box is a
 * half-open index range into that same vector. NearestEntry answers every nearest-colour query,
 * both during refinement and in map_to_palette, which can also carry dithering error from pixel to
 * pixel along serpentine rows.
 */
#include "tools/import/palette_quantise.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tools {

namespace {

// Used both in measure's spread and in NearestEntry's distance, so the cut and the mapping share
// one idea of nearness; a change here moves both.
constexpr int CHANNEL_WEIGHT[3] = {3, 4, 2};
// k-means rounds after the median cut; each moves every entry to the mean of
// the colours nearest it. Gains are small after a few.
constexpr int REFINE_ROUNDS = 4;
// Above this many distinct colours k-means looks at an even sample of them.
constexpr size_t REFINE_SAMPLE = 1u << 16;

struct Colour {
    uint8_t c[3];
    // Grows by up to 255 per pixel, hence 64 bits for large images.
    uint64_t weight; // sum of the alphas of its pixels
};

// The image's distinct colours, pixels of alpha 0 left out.
std::vector<Colour> distinct_colours(const RgbaImage& image)
{
    // Each key packs r, g, b and a, high byte first, so that sorting brings equal RGB together;
    // alpha only orders pixels inside such a run. For example (10, 20, 30) at alpha 128 becomes
    // 0x0A141E80.
    std::vector<uint32_t> keys;
    keys.reserve(image.rgba.size() / 4);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        const uint32_t a = image.rgba[i + 3];
        if (a != 0) {
            keys.push_back(static_cast<uint32_t>(image.rgba[i]) << 24 | static_cast<uint32_t>(image.rgba[i + 1]) << 16 |
                           static_cast<uint32_t>(image.rgba[i + 2]) << 8 | a);
        }
    }
    std::sort(keys.begin(), keys.end());
    std::vector<Colour> out;
    for (const uint32_t key : keys) {
        // key >> 8 is the packed RGB, compared with the last colour repacked the same way; a new
        // colour starts at weight 0.
        if (out.empty() || (key >> 8) != (static_cast<uint32_t>(out.back().c[0]) << 16 |
                                          static_cast<uint32_t>(out.back().c[1]) << 8 | out.back().c[2])) {
            out.push_back({{static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                            static_cast<uint8_t>(key >> 8)},
                           0});
        }
        // Two pixels of one RGB at alphas 255 and 128 give a weight of 383. The result comes out
        // sorted by RGB.
        out.back().weight += key & 0xFF;
    }
    return out;
}

// A run of colours and its weighted spread: the sum over its colours of
// weight x weighted squared distance from the run's mean.
struct Box {
    // The half-open range [begin, end) of the colour vector that the box owns.
    size_t begin = 0;
    size_t end = 0;
    double spread = 0.0;
    int axis = 0;           // the channel of the largest spread
    double mean[3] = {};
};

// Needs a single pass. s2 - s * mean equals the weighted sum of squared deviations. For red values
// 0 and 10, each of weight 1: s = 10, s2 = 100, mean = 5, giving 50 = 25 + 25, which the weight of
// 3 turns into 150.
Box measure(const std::vector<Colour>& colours, size_t begin, size_t end)
{
    Box box;
    box.begin = begin;
    box.end = end;
    double w = 0.0;
    double s[3] = {};
    double s2[3] = {};
    for (size_t i = begin; i < end; ++i) {
        const double cw = static_cast<double>(colours[i].weight);
        w += cw;
        for (int k = 0; k < 3; ++k) {
            const double v = colours[i].c[k];
            s[k] += cw * v;
            s2[k] += cw * v * v;
        }
    }
    // A start of -1 means some channel is always chosen even when every spread is 0. The strict >
    // sends ties to the lower channel.
    double best = -1.0;
    for (int k = 0; k < 3; ++k) {
        // With a total weight of 0 the mean stays 0 rather than dividing by zero.
        box.mean[k] = w > 0.0 ? s[k] / w : 0.0;
        const double spread = CHANNEL_WEIGHT[k] * (s2[k] - s[k] * box.mean[k]);
        box.spread += spread;
        if (spread > best) {
            best = spread;
            box.axis = k;
        }
    }
    return box;
}

// Splits the box at the weighted median of its widest channel; both halves
// keep at least one colour.
void split(std::vector<Colour>& colours, const Box& box, size_t& cut)
{
    const int k = box.axis;
    // Only the box's own range is sorted, so the ranges of other boxes keep their contents.
    // std::sort is not stable, so colours equal on this channel may come out in any order.
    std::sort(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
              colours.begin() + static_cast<std::ptrdiff_t>(box.end),
              [k](const Colour& a, const Colour& b) { return a.c[k] < b.c[k]; });
    uint64_t total = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
        total += colours[i].weight;
    }
    uint64_t below = 0;
    // cut never passes end - 1, because the loop stops before the last colour. Weights 1, 1, 6
    // (total 8) reach no half before the loop ends, so cut = begin + 2 and the halves are {1, 1}
    // and {6}.
    cut = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
        below += colours[i].weight;
        cut = i + 1;
        // Doubling below keeps the half-way test in integers.
        if (2 * below >= total) {
            break;
        }
    }
}

std::vector<Box> median_cut(std::vector<Colour>& colours)
{
    std::vector<Box> boxes{measure(colours, 0, colours.size())};
    while (boxes.size() < static_cast<size_t>(PALETTE_ENTRIES)) {
        size_t widest = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            // Only boxes of two or more colours can split. Among those, the largest spread wins,
            // and on a tie the earlier box stays.
            if (boxes[i].end - boxes[i].begin > 1 && (widest == boxes.size() || boxes[i].spread > boxes[widest].spread)) {
                widest = i;
            }
        }
        if (widest == boxes.size()) {
            break;
        }
        // A copy, because boxes[widest] is overwritten next while box.end is still needed.
        const Box box = boxes[widest];
        size_t cut = 0;
        split(colours, box, cut);
        // The left half takes the old slot and the right half is appended, so the boxes go on
        // covering the vector without overlap.
        boxes[widest] = measure(colours, box.begin, cut);
        boxes.push_back(measure(colours, cut, box.end));
    }
    return boxes;
}

uint8_t to_byte(double v)
{
    // Rounds half up, then clamps: 254.6 becomes 255 and -0.7 becomes 0.
    return static_cast<uint8_t>(std::clamp(static_cast<int>(v + 0.5), 0, 255));
}

// Nearest-entry search over the used entries sorted by green: it walks out
// from the query's green both ways and stops each way once the green
// distance alone is no better than the best found.
class NearestEntry {
public:
    NearestEntry(const Palette& palette, int used)
    {
        for (int i = 0; i < used; ++i) {
            // The palette index is kept with each entry, because sorting by green loses the
            // entry's position.
            entries_.push_back({palette[static_cast<size_t>(3 * i)], palette[static_cast<size_t>(3 * i + 1)],
                                palette[static_cast<size_t>(3 * i + 2)], i});
        }
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.g < b.g; });
    }

    int find(int r, int g, int b) const
    {
        // The first entry with green >= g. Walking up from there, the green distance only grows;
        // walking down from just below it, the same holds. The green term alone is a lower bound
        // of the full distance, so each walk may stop at its first failure.
        const auto start = std::lower_bound(entries_.begin(), entries_.end(), g,
                                            [](const Entry& e, int value) { return e.g < value; });
        // With no entries the result is 0.
        int best = 0;
        int best_distance = std::numeric_limits<int>::max();
        for (auto up = start; up != entries_.end(); ++up) {
            if (!try_entry(*up, r, g, b, best, best_distance)) {
                break;
            }
        }
        for (auto down = start; down != entries_.begin();) {
            --down;
            if (!try_entry(*down, r, g, b, best, best_distance)) {
                break;
            }
        }
        return best;
    }

private:
    struct Entry {
        int r, g, b, index;
    };

    // False once this entry's green distance alone is no better than the best.
    static bool try_entry(const Entry& e, int r, int g, int b, int& best, int& best_distance)
    {
        const int dg = e.g - g;
        const int green = CHANNEL_WEIGHT[1] * dg * dg;
        // With a best of 40, an entry with dg = 4 scores 4 * 16 = 64 >= 40, so the walk stops
        // there.
        if (green >= best_distance) {
            return false;
        }
        const int dr = e.r - r;
        const int db = e.b - b;
        const int distance = green + CHANNEL_WEIGHT[0] * dr * dr + CHANNEL_WEIGHT[2] * db * db;
        // The strict < keeps the first entry found among equal distances.
        if (distance < best_distance) {
            best_distance = distance;
            best = e.index;
        }
        return true;
    }

    std::vector<Entry> entries_;
};

void refine(const std::vector<Colour>& colours, ImagePalette& out)
{
    // For example, 200000 colours give 200000 / 65536 + 1 = 4, so every 4th colour is used, about
    // 50000 in all.
    const size_t step = colours.size() > REFINE_SAMPLE ? colours.size() / REFINE_SAMPLE + 1 : 1;
    for (int round = 0; round < REFINE_ROUNDS; ++round) {
        // Rebuilt each round, because the previous round moved the entries.
        const NearestEntry nearest(out.palette, out.used);
        // Four slots per entry: weighted r, g and b sums, then the total weight.
        std::vector<double> sums(static_cast<size_t>(4 * out.used), 0.0);
        for (size_t i = 0; i < colours.size(); i += step) {
            const Colour& c = colours[i];
            const size_t e = static_cast<size_t>(nearest.find(c.c[0], c.c[1], c.c[2]));
            const double w = static_cast<double>(c.weight);
            for (int k = 0; k < 3; ++k) {
                sums[4 * e + static_cast<size_t>(k)] += w * c.c[k];
            }
            sums[4 * e + 3] += w;
        }
        for (size_t e = 0; e < static_cast<size_t>(out.used); ++e) {
            // An entry that no sampled colour chose keeps its colour instead of dividing by zero.
            if (sums[4 * e + 3] > 0.0) {
                for (size_t k = 0; k < 3; ++k) {
                    out.palette[3 * e + k] = to_byte(sums[4 * e + k] / sums[4 * e + 3]);
                }
            }
        }
    }
}

} // namespace

ImagePalette make_palette(const RgbaImage& image)
{
    ImagePalette out;
    std::vector<Colour> colours = distinct_colours(image);
    // Clamped, because the count is stored as an int.
    out.colours = static_cast<int>(std::min(colours.size(), static_cast<size_t>(std::numeric_limits<int>::max())));
    // Entries then follow distinct_colours' RGB order, and no refinement runs.
    if (colours.size() <= static_cast<size_t>(PALETTE_ENTRIES)) {
        for (size_t i = 0; i < colours.size(); ++i) {
            for (size_t k = 0; k < 3; ++k) {
                out.palette[3 * i + k] = colours[i].c[k];
            }
        }
        out.used = static_cast<int>(colours.size());
        return out;
    }
    // median_cut reorders colours; refine reads them in that new order.
    const std::vector<Box> boxes = median_cut(colours);
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t k = 0; k < 3; ++k) {
            out.palette[3 * i + k] = to_byte(boxes[i].mean[k]);
        }
    }
    out.used = static_cast<int>(boxes.size());
    refine(colours, out);
    return out;
}

std::vector<uint8_t> map_to_palette(const RgbaImage& image, const ImagePalette& palette, bool dither)
{
    const int w = image.width;
    const int h = image.height;
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    // Without entries, every pixel keeps index 0.
    if (palette.used == 0) {
        return out;
    }
    const NearestEntry nearest(palette.palette, palette.used);
    // Errors in sixteenths, one row ahead and the row itself, with a texel of
    // margin on each side.
    std::vector<int> here(static_cast<size_t>(3 * (w + 2)), 0);
    std::vector<int> next(here.size(), 0);
    for (int y = 0; y < h; ++y) {
        // Rows alternate in direction only when dithering. dx is the step, and it flips which
        // neighbour is ahead and which is behind.
        const bool forward = !dither || y % 2 == 0;
        const int dx = forward ? 1 : -1;
        for (int n = 0; n < w; ++n) {
            const int x = forward ? n : w - 1 - n;
            const size_t p = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            const uint8_t* px = &image.rgba[4 * p];
            // Error carried into a skipped pixel's slot is never used, so it is lost.
            if (!dither || px[3] == 0) {
                out[p] = static_cast<uint8_t>(nearest.find(px[0], px[1], px[2]));
                continue;
            }
            const size_t e = static_cast<size_t>(3 * (x + 1));
            int want[3];
            for (size_t k = 0; k < 3; ++k) {
                // Adding ±8 before the division rounds sixteenths to the nearest whole value,
                // halves away from zero: 24 gives 2 and -24 gives -2. The result is then clamped
                // to 0..255.
                want[k] = std::clamp(px[k] + (here[e + k] + (here[e + k] >= 0 ? 8 : -8)) / 16, 0, 255);
            }
            const int index = nearest.find(want[0], want[1], want[2]);
            out[p] = static_cast<uint8_t>(index);
            for (size_t k = 0; k < 3; ++k) {
                // The error is taken from the clamped wish, not the source pixel. It is split 7,
                // 3, 5 and 1 in sixteenths.
                const int error = want[k] - palette.palette[3 * static_cast<size_t>(index) + k];
                const size_t ahead = static_cast<size_t>(static_cast<int>(e) + 3 * dx) + k;
                const size_t behind = static_cast<size_t>(static_cast<int>(e) - 3 * dx) + k;
                here[ahead] += error * 7;
                next[behind] += error * 3;
                next[e + k] += error * 5;
                next[ahead] += error * 1;
            }
        }
        if (dither) {
            // The row just filled becomes the current one, and the other is cleared so it can
            // gather the following row's error.
            here.swap(next);
            std::fill(next.begin(), next.end(), 0);
        }
    }
    return out;
}

} // namespace tools
