#pragma once
// Texture packages written byte by byte as the level editors' tools write
// them, for the tests and fuzz seeds of the compiler's reader (which shares
// nothing with this): "WAD2" or "WAD3", the textures one after another
// behind the 12-byte header, each with its four levels (the smaller ones
// every other texel of the one above), a WAD3 texture with its palette of
// 256 colours and two pad bytes, then the directory of 32-byte entries.
// Entries of other kinds (a palette lump, a picture) may be mixed in.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wad_writer {

struct Texture {
    std::string name; // at most 15 characters
    int width = 16;
    int height = 16;
    std::vector<uint8_t> index;            // width x height, rows top to bottom
    std::array<uint8_t, 768> palette = {}; // WAD3 only
};

// An entry of another type, its bytes as they are.
struct Lump {
    std::string name;
    uint8_t type = 0x40;
    std::vector<uint8_t> bytes;
};

inline void put32(std::vector<uint8_t>& out, const uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline void put_name(std::vector<uint8_t>& out, const std::string& name)
{
    for (size_t i = 0; i < 16; ++i) {
        out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
}

// The texture as it lies in the package: its header, four levels and (WAD3) palette.
inline std::vector<uint8_t> texture_lump(const Texture& t, const bool wad3)
{
    std::vector<uint8_t> out;
    put_name(out, t.name);
    put32(out, static_cast<uint32_t>(t.width));
    put32(out, static_cast<uint32_t>(t.height));
    std::vector<std::vector<uint8_t>> levels;
    for (int level = 0; level < 4; ++level) {
        const int step = 1 << level;
        std::vector<uint8_t> texels;
        for (int y = 0; y < t.height / step; ++y) {
            for (int x = 0; x < t.width / step; ++x) {
                texels.push_back(t.index[static_cast<size_t>(y * step * t.width + x * step)]);
            }
        }
        levels.push_back(texels);
    }
    uint32_t at = 40;
    for (const std::vector<uint8_t>& l : levels) {
        put32(out, at);
        at += static_cast<uint32_t>(l.size());
    }
    for (const std::vector<uint8_t>& l : levels) {
        out.insert(out.end(), l.begin(), l.end());
    }
    if (wad3) {
        out.push_back(0);
        out.push_back(1); // 256 colours
        out.insert(out.end(), t.palette.begin(), t.palette.end());
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// A whole package: version 2 or 3; the lumps before the textures.
inline std::vector<uint8_t> wad_bytes(const int version, const std::vector<Texture>& textures,
                                      const std::vector<Lump>& lumps = {})
{
    const bool wad3 = version == 3;
    std::vector<uint8_t> out{'W', 'A', 'D', static_cast<uint8_t>('0' + version)};
    put32(out, static_cast<uint32_t>(textures.size() + lumps.size()));
    put32(out, 0); // the directory's place, once known
    std::vector<uint8_t> directory;
    const auto add = [&](const std::string& name, const uint8_t type, const std::vector<uint8_t>& bytes) {
        put32(directory, static_cast<uint32_t>(out.size()));
        put32(directory, static_cast<uint32_t>(bytes.size()));
        put32(directory, static_cast<uint32_t>(bytes.size()));
        directory.push_back(type);
        directory.push_back(0);
        directory.push_back(0);
        directory.push_back(0);
        put_name(directory, name);
        out.insert(out.end(), bytes.begin(), bytes.end());
        while (out.size() % 4 != 0) {
            out.push_back(0);
        }
    };
    for (const Lump& l : lumps) {
        add(l.name, l.type, l.bytes);
    }
    for (const Texture& t : textures) {
        add(t.name, wad3 ? 0x43 : 0x44, texture_lump(t, wad3));
    }
    const uint32_t at = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) {
        out[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(at >> (8 * i));
    }
    out.insert(out.end(), directory.begin(), directory.end());
    return out;
}

} // namespace wad_writer
