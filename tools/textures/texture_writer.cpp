/*
 * Turns level-0 palette images into the bytes of the engine's texture files. halved_levels builds
 * a chain by repeated 2 x 2 reduction through a combine function: index_levels averages the
 * parents' palette colours and maps the mean back to the nearest entry, while alpha_levels
 * averages alpha. cmt_bytes of an image builds a whole-chain TextureLevels and passes it to
 * cmt_bytes of levels, which writes head, palette, levels and optional alpha as chunks.
 */
#include "tools/textures/texture_writer.h"

#include "tools/fsys/chunk_writer.h"

#include <cstring>
#include <limits>

namespace tools {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Little-endian: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

int nearest_entry(const std::array<uint8_t, 768>& palette, int r, int g, int b)
{
    int best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (int i = 0; i < 256; ++i) {
        const int dr = palette[3 * i] - r;
        const int dg = palette[3 * i + 1] - g;
        const int db = palette[3 * i + 2] - b;
        // The squared distance is at most 3 * 255 * 255, which fits in int; the strict < keeps the
        // lowest entry on a tie.
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

} // namespace

namespace {

// Level 0 as given, each further level one texel for every 2 x 2 of the one
// above (2 x 1 or 1 x 2 once a side is down to one texel).
template <typename Combine>
std::vector<std::vector<uint8_t>> halved_levels(const TextureImage& image, const std::vector<uint8_t>& level0,
                                                int count, Combine combine)
{
    std::vector<std::vector<uint8_t>> levels{level0};
    int uw = image.width;
    int uh = image.height;
    for (int l = 1; l < count; ++l) {
        const std::vector<uint8_t>& up = levels.back();
        const int w = uw > 1 ? uw / 2 : 1;
        const int h = uh > 1 ? uh / 2 : 1;
        // dx steps to the right neighbour and dy to the row below; a side already at 1 gets step
        // 0, so its one texel is read twice. From a 4 x 1 level, texel 1 of the next combines
        // up[2], up[3], up[2], up[3].
        const int dx = uw > 1 ? 1 : 0;
        const int dy = uh > 1 ? uw : 0;
        std::vector<uint8_t> level(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t a = static_cast<size_t>((dy != 0 ? 2 * y : y) * uw + (dx != 0 ? 2 * x : x));
                const size_t b = a + static_cast<size_t>(dy);
                level[static_cast<size_t>(y * w + x)] = combine(up[a], up[a + static_cast<size_t>(dx)], up[b],
                                                                up[b + static_cast<size_t>(dx)]);
            }
        }
        levels.push_back(std::move(level));
        uw = w;
        uh = h;
    }
    return levels;
}

} // namespace

int whole_chain_levels(int width, int height)
{
    int levels = 1;
    // For 128 x 64 the longer side halves 7 times to reach 1, giving 8 levels.
    for (int side = width > height ? width : height; side > 1; side /= 2) {
        ++levels;
    }
    return levels;
}

std::vector<std::vector<uint8_t>> index_levels(const TextureImage& image, int count)
{
    return halved_levels(image, image.index, count, [&](int i0, int i1, int i2, int i3) {
        int sum[3] = {0, 0, 0};
        for (const int i : {i0, i1, i2, i3}) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += image.palette[static_cast<size_t>(3 * i + c)];
            }
        }
        // Channel sums are at most 1020, and the divisions truncate before the nearest entry is
        // looked up.
        return static_cast<uint8_t>(nearest_entry(image.palette, sum[0] / 4, sum[1] / 4, sum[2] / 4));
    });
}

std::vector<std::vector<uint8_t>> alpha_levels(const TextureImage& image, int count)
{
    return halved_levels(image, image.alpha, count,
                         [](int a0, int a1, int a2, int a3) { return static_cast<uint8_t>((a0 + a1 + a2 + a3) / 4); });
}

std::vector<uint8_t> head_data(uint32_t width, uint32_t height, uint32_t levels)
{
    std::vector<uint8_t> out;
    put32(out, width);
    put32(out, height);
    put32(out, levels);
    return out;
}

std::vector<uint8_t> palette_data(const std::array<uint8_t, 768>& palette)
{
    return std::vector<uint8_t>(palette.begin(), palette.end());
}

std::vector<uint8_t> levels_data(const std::vector<std::vector<uint8_t>>& levels)
{
    std::vector<uint8_t> out;
    // Levels go out back to back, level 0 first, with no sizes between them; only HEAD's width,
    // height and count describe them.
    for (const std::vector<uint8_t>& level : levels) {
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

std::vector<uint8_t> cmt_bytes(const TextureImage& image)
{
    const int count = whole_chain_levels(image.width, image.height);
    TextureLevels levels;
    levels.width = image.width;
    levels.height = image.height;
    levels.palette = image.palette;
    levels.index = index_levels(image, count);
    // Alpha levels are made only for an image with alpha, with the same count as the index levels.
    if (!image.alpha.empty()) {
        levels.alpha = alpha_levels(image, count);
    }
    return cmt_bytes(levels);
}

std::vector<uint8_t> cmt_bytes(const TextureLevels& levels)
{
    const bool with_alpha = !levels.alpha.empty();
    ChunkWriter w(with_alpha ? "MAPT" : "MIPT");
    w.add("HEAD", head_data(static_cast<uint32_t>(levels.width), static_cast<uint32_t>(levels.height),
                            static_cast<uint32_t>(levels.index.size())));
    w.add("PAL8", palette_data(levels.palette));
    w.add("DATA", levels_data(levels.index));
    if (with_alpha) {
        w.add("ALPH", levels_data(levels.alpha));
    }
    return w.bytes();
}

std::vector<uint8_t> cel_bytes(const TextureImage& image)
{
    // An 800-byte zero header: width at bytes 2..3 and height at 4..5, low byte first, then 768
    // palette bytes from 32 to 799, each shifted down by 2 (255 becomes 63). The default five
    // index levels follow; alpha is not written.
    std::vector<uint8_t> out(800, 0);
    out[2] = static_cast<uint8_t>(image.width);
    out[3] = static_cast<uint8_t>(image.width >> 8);
    out[4] = static_cast<uint8_t>(image.height);
    out[5] = static_cast<uint8_t>(image.height >> 8);
    for (size_t i = 0; i < image.palette.size(); ++i) {
        out[32 + i] = static_cast<uint8_t>(image.palette[i] >> 2);
    }
    const std::vector<uint8_t> levels = levels_data(index_levels(image));
    out.insert(out.end(), levels.begin(), levels.end());
    return out;
}

std::vector<uint8_t> frame_list_data(const std::vector<SequenceFrame>& frames)
{
    std::vector<uint8_t> out;
    for (const SequenceFrame& f : frames) {
        char name[8] = {};
        // The name is zero-padded or cut to 8 bytes, with no terminator when it fills all 8; the
        // float's bit pattern follows as a 32-bit word, making 12 bytes per frame.
        std::memcpy(name, f.name.data(), f.name.size() < 8 ? f.name.size() : 8);
        out.insert(out.end(), name, name + 8);
        uint32_t bits = 0;
        std::memcpy(&bits, &f.seconds, 4);
        put32(out, bits);
    }
    return out;
}

std::vector<uint8_t> mips_bytes(const std::vector<SequenceFrame>& frames, int32_t loop_start)
{
    ChunkWriter w("MIPS");
    std::vector<uint8_t> head;
    put32(head, static_cast<uint32_t>(frames.size()));
    // A negative loop start keeps its two's-complement bits: -1 is written as FF FF FF FF.
    put32(head, static_cast<uint32_t>(loop_start));
    w.add("SQHD", head);
    w.add("FRAM", frame_list_data(frames));
    return w.bytes();
}

} // namespace tools
