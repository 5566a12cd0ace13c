// Any bytes as a texture package (and as a palette): a refusal in printable
// words, or textures each of its size, never a fault nor a read outside the
// bytes.
#include "tools/mapgen/textures/palette_file.h"
#include "tools/mapgen/textures/wad_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void check_words(const std::string& words)
{
    if (words.empty()) {
        __builtin_trap();
    }
    for (const char c : words) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            __builtin_trap(); // a byte of the package in the message
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mapgen::WadPackage wad;
    std::string error;
    if (!mapgen::read_wad(data, size, wad, error)) {
        check_words(error);
    } else {
        if (wad.version != 2 && wad.version != 3) {
            __builtin_trap();
        }
        for (const mapgen::WadTexture& t : wad.textures) {
            if (t.width < 1 || t.height < 1 || t.width > static_cast<int>(mapgen::WAD_TEXTURE_SIDE_MOST) ||
                t.height > static_cast<int>(mapgen::WAD_TEXTURE_SIDE_MOST) ||
                t.index.size() != static_cast<size_t>(t.width) * static_cast<size_t>(t.height) ||
                t.index.size() > size || t.own_palette != (wad.version == 3) || t.name.size() > mapgen::WAD_NAME_BYTES) {
                __builtin_trap();
            }
        }
        if ((wad.damaged == 0) != wad.damage.empty()) {
            __builtin_trap();
        }
        if (wad.damaged > 0) {
            check_words(wad.damage);
        }
    }
    mapgen::Palette palette{};
    if (!mapgen::read_palette(std::vector<uint8_t>(data, data + size), palette, error)) {
        check_words(error);
    }
    return 0;
}
