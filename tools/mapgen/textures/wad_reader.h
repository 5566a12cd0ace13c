#pragma once
// Texture packages of the level editors' family, read from their bytes:
//   "WAD2" or "WAD3", i32 entry count, i32 offset of the directory;
//   each entry 32 bytes: i32 position, i32 size on disk, i32 size, a type
//   byte (0x44 a WAD2 texture, 0x43 a WAD3 one), a compression byte (0),
//   2 pad bytes, a 16-byte name;
//   a texture: a 16-byte name, u32 width and height, four u32 offsets from
//   the texture's start of its four levels of 8-bit indices (full size, then
//   halved three times); a WAD3 texture then holds a u16 colour count (at
//   most 256) and that many r, g, b.
// Every count, offset and size is checked against the bytes: a package whose
// header does not fit, or whose directory begins past its end, is refused
// with the reason; the entries of a directory cut short by the end that are
// whole are read, the rest counted; a texture that does not fit is left out
// and counted. Entries of other types (pictures, palettes, fonts) are passed
// over.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

constexpr uint8_t WAD2_TEXTURE_TYPE = 0x44;
constexpr uint8_t WAD3_TEXTURE_TYPE = 0x43;
constexpr size_t WAD_HEAD_BYTES = 12;
constexpr size_t WAD_ENTRY_BYTES = 32;
constexpr size_t WAD_NAME_BYTES = 16;
constexpr size_t WAD_TEXTURE_HEAD_BYTES = 40;
// The largest side read: larger ones are no texture of these packages.
constexpr uint32_t WAD_TEXTURE_SIDE_MOST = 4096;

struct WadTexture {
    std::string name; // as the package spells it, up to its first 0 byte
    int width = 0;
    int height = 0;
    std::vector<uint8_t> index;            // level 0: width x height, rows top to bottom
    bool own_palette = false;              // WAD3: the texture carries its palette
    std::array<uint8_t, 768> palette = {}; // r, g, b of each index (WAD3; missing colours black)
};

struct WadPackage {
    int version = 0; // 2 or 3
    std::vector<WadTexture> textures;
    size_t damaged = 0;  // texture entries that could not be read, and entries cut off
    std::string damage;  // the first of them and why, in words
};

// False with the reason in words (no byte of the package in it) when the
// bytes are no package or its directory begins outside them.
bool read_wad(const uint8_t* bytes, size_t size, WadPackage& out, std::string& error);

// The name with any byte that is no printable ASCII shown as '?', for messages.
std::string printable_name(const std::string& name);

} // namespace mapgen
