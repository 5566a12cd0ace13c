/*
 * Parses a WAD2 or WAD3 texture package held in memory. read_wad checks the header, limits the
 * directory to the entries that fit in the bytes, and hands each texture-type entry to
 * read_texture, which checks the texture's header, texels and (for WAD3) palette against the
 * entry's stored size. A bad entry does not stop the read: it is counted in damaged, and only the
 * first is described in damage. read_wad fails only on a wrong magic, a short header or a
 * directory past the end.
 */
#include "tools/mapgen/textures/wad_reader.h"

#include <algorithm>

namespace mapgen {

namespace {

// Little-endian; callers have checked that four bytes are there.
uint32_t u32_at(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A name filling all 16 bytes has no terminating 0 and is taken whole.
std::string name_at(const uint8_t* p)
{
    size_t n = 0;
    while (n < WAD_NAME_BYTES && p[n] != 0) {
        ++n;
    }
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Reads one texture lying within [at, at + size) of the package; false with
// the reason.
bool read_texture(const uint8_t* bytes, const uint64_t at, const uint64_t size, const bool wad3, WadTexture& t,
                  std::string& why)
{
    // The header's fields run to byte 40 (offsets at 24 to 39), so a shorter texture cannot be
    // read at all.
    if (size < WAD_TEXTURE_HEAD_BYTES) {
        why = "is " + std::to_string(size) + " bytes, too few for a texture's header";
        return false;
    }
    const uint8_t* const p = bytes + at;
    const uint32_t w = u32_at(p + 16);
    const uint32_t h = u32_at(p + 20);
    if (w == 0 || h == 0 || w > WAD_TEXTURE_SIDE_MOST || h > WAD_TEXTURE_SIDE_MOST) {
        why = "is " + std::to_string(w) + " x " + std::to_string(h) + " texels: a side is 1 to " +
              std::to_string(WAD_TEXTURE_SIDE_MOST);
        return false;
    }
    // Kept in 64 bits: first may be near 2^32, and first + texels must not wrap before it is
    // compared with size.
    const uint64_t texels = uint64_t{w} * h;
    const uint64_t first = u32_at(p + 24);
    if (first == 0) {
        why = "holds no texels (they are kept in the level, not the package)";
        return false;
    }
    if (first + texels > size) {
        why = "has texels at " + std::to_string(first) + " running past its " + std::to_string(size) + " bytes";
        return false;
    }
    t.width = static_cast<int>(w);
    t.height = static_cast<int>(h);
    // Only the full-size level is kept; the three smaller levels are not read.
    t.index.assign(p + first, p + first + texels);
    if (wad3) {
        // The palette follows the smallest level, (w/8) x (h/8) bytes from the fourth offset (at
        // 36): for 64 x 64 it is 8 x 8 = 64 bytes, so the count lies at that offset + 64.
        const uint64_t colours_at = uint64_t{u32_at(p + 36)} + uint64_t{w >> 3} * (h >> 3);
        if (colours_at + 2 > size) {
            why = "has no palette within its " + std::to_string(size) + " bytes";
            return false;
        }
        const uint32_t colours = static_cast<uint32_t>(p[colours_at]) | static_cast<uint32_t>(p[colours_at + 1]) << 8;
        // At most 256 colours fill at most the 768-byte palette; with fewer, the rest stays zero
        // (black) in this fresh WadTexture.
        if (colours > 256 || colours_at + 2 + uint64_t{colours} * 3 > size) {
            why = "has a palette of " + std::to_string(colours) + " colours that does not fit (at most 256, within " +
                  std::to_string(size) + " bytes)";
            return false;
        }
        std::copy(p + colours_at + 2, p + colours_at + 2 + colours * 3, t.palette.begin());
        t.own_palette = true;
    }
    return true;
}

} // namespace

std::string printable_name(const std::string& name)
{
    std::string out = name;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            c = '?';
        }
    }
    return out;
}

bool read_wad(const uint8_t* bytes, const size_t size, WadPackage& out, std::string& error)
{
    out = WadPackage{};
    // The magic is checked before the length, so bytes that are no package get that message rather
    // than "cut short".
    if (size < 4 || bytes[0] != 'W' || bytes[1] != 'A' || bytes[2] != 'D' || (bytes[3] != '2' && bytes[3] != '3')) {
        error = "is no texture package: it begins with neither WAD2 nor WAD3";
        return false;
    }
    if (size < WAD_HEAD_BYTES) {
        error = "is a WAD" + std::string(1, static_cast<char>(bytes[3])) + " package cut short: " + std::to_string(size) +
                " bytes, too few for its " + std::to_string(WAD_HEAD_BYTES) + "-byte header";
        return false;
    }
    out.version = bytes[3] - '0';
    const bool wad3 = out.version == 3;
    const uint32_t count = u32_at(bytes + 4);
    const uint32_t directory = u32_at(bytes + 8);
    // Both are signed in the package: a negative one is as far out as a large one.
    if (directory > size) {
        error = "is damaged: its directory at " + std::to_string(directory) + " lies past its end (" +
                std::to_string(size) + " bytes)";
        return false;
    }
    // Packages keep their directory last: one cut short still lists, whole,
    // the entries before the cut, and their textures lie before it.
    const uint64_t whole = std::min<uint64_t>(count, (size - directory) / WAD_ENTRY_BYTES);
    if (whole < count) {
        out.damaged = count - whole;
        const std::string lost =
            whole + 1 == count ? "the last is" : "the last " + std::to_string(count - whole) + " are";
        out.damage = "its directory of " + std::to_string(count) + (count == 1 ? " entry" : " entries") + " at " +
                     std::to_string(directory) + " runs past its end (" + std::to_string(size) + " bytes): " + lost +
                     " lost";
    }
    // Entries of the other version's texture type, like any other type, are skipped without being
    // counted.
    const uint8_t type = wad3 ? WAD3_TEXTURE_TYPE : WAD2_TEXTURE_TYPE;
    for (uint64_t i = 0; i < whole; ++i) {
        const uint8_t* const e = bytes + directory + uint64_t{i} * WAD_ENTRY_BYTES;
        if (e[12] != type) {
            continue;
        }
        WadTexture t;
        t.name = name_at(e + 16);
        const uint64_t at = u32_at(e);
        const uint64_t stored = u32_at(e + 4);
        std::string why;
        if (e[13] != 0) {
            why = "is compressed (" + std::to_string(e[13]) + "), which no texture is";
        } else if (at + stored > size) {
            why = "lies at " + std::to_string(at) + " and " + std::to_string(stored) + " bytes on, past the end";
        } else if (read_texture(bytes, at, stored, wad3, t, why)) {
            out.textures.push_back(std::move(t));
            continue;
        }
        // Only the first failure is described; when the directory was cut short, that message is
        // already set and stays.
        if (out.damaged++ == 0) {
            out.damage = "texture \"" + printable_name(t.name) + "\" " + why;
        }
    }
    // True even when no texture could be read; callers look at textures and damaged.
    return true;
}

} // namespace mapgen
