// load_world and the readers of the map's textual client files:
// "textures.txt", "patches.txt", "info.txt" and "lights.txt".
#include "core/print.h"
#include "core/share_manager.h"
#include "core/kassert.h"
#include "fsys/fsys.h"
#include "world/view/client_world.h"
#include "world/entity_link.h"
#include "world/map_text_reader.h"
#include "world/shared_map.h"
#include "world/volume_set.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// Room for the textures of the sky besides the map's own.
constexpr int32_t SKY_TEXTURE_SLOTS = 8;
// Each sky texture name is the configured name with its last character replaced by one letter of
// these strings, in this order. Each string holds exactly one letter per texture.
constexpr int32_t SKY_BOX_TEXTURES = 6;
constexpr int32_t SKY_DOME_TEXTURES = 2;
constexpr char SKY_BOX_SIDES[SKY_BOX_TEXTURES + 1] = "btnesw";
constexpr char SKY_DOME_LAYERS[SKY_DOME_TEXTURES + 1] = "12";
// Lines of one light in "lights.txt".
constexpr int32_t LIGHT_LINES = 6;

using Reader = int (*)(ClientWorld&, FileStream*, uint32_t*);

// Opens directory/name, runs the reader on it and closes the stream afterwards. If there is no
// file system or the open fails, it logs the failure and returns false without calling the reader.
bool read_file(ClientWorld& world, const std::string& directory, const char* name, int mode, Reader reader,
               uint32_t* identifier)
{
    const std::string path = directory + "/" + name;
    FileStream* const stream = fsys != nullptr ? fsys->open(path.c_str(), mode) : nullptr;
    if (stream == nullptr) {
        print_format(P_ERROR, "KLoad: Can't open %s", path.c_str());
        return false;
    }
    const int ok = reader(world, stream, identifier);
    stream->close();
    return ok != 0;
}

// Logs the message and returns 0, so a failing reader can end with a single return refuse(...).
int refuse(const char* message)
{
    print_string(P_ERROR, message);
    return 0;
}

// The texture of one record; false when the manager has none (it said why).
bool get_texture(TextureManager& manager, TextureAnim& record, const char* resource, const char* name, int32_t kind)
{
    // The record is reset first, so a failed lookup leaves a cleared record with a null slot.
    record = TextureAnim{};
    record.slot = manager.get(resource, name, kind);
    return record.slot != nullptr;
}

} // namespace

// Any earlier map is closed first, so a world can be loaded again. If loading fails, whatever was
// already acquired stays in the world for the next close_map to free.
int load_world(ClientWorld& world, ShareManager* share, const char* directory, uint32_t* identifier)
{
    world.close_map();
    K_ASSERT(share);
    world.share = share;
    world.map = static_cast<SharedMap*>(share->acquire(MAP_SHARE_ID, directory, 0, identifier));
    if (world.map == nullptr) {
        return 0;
    }
    if (std::strlen(directory) > static_cast<size_t>(MAP_DIRECTORY_MAX)) {
        return refuse("KLoad: BSP directory name too long");
    }
    const std::string dir = directory;
    const std::string volume_path = dir + "/volume.txt";
    world.volumes = static_cast<VolumeSet*>(share->acquire(VOLUME_SHARE_ID, volume_path.c_str(), 0, identifier));
    if (world.volumes == nullptr) {
        print_format(P_ERROR, "KLoad: Can't load %s", volume_path.c_str());
        return 0;
    }
    // The world volume is the hull-tree row of model 0. It stays null when the set has no models.
    world.world_volume = world.volumes->models > 0 ? world.volumes->model_trees(0) : nullptr;
    // The && chain stops at the first file that fails. The order is needed: patches index the
    // texture array, and read_info fetches sky textures from the manager that read_textures
    // created.
    const bool files = read_file(world, dir, "textures.txt", FSYS_TEXT, read_textures, identifier) &&
                       read_file(world, dir, "patches.txt", FSYS_TEXT, read_patches, identifier) &&
                       read_file(world, dir, "info.txt", FSYS_TEXT, read_info, identifier) &&
                       read_file(world, dir, "geometry.txt", FSYS_TEXT, read_geometry, identifier) &&
                       read_file(world, dir, "lightmap.bin", FSYS_BINARY, read_lightmaps, identifier);
    if (!files) {
        return 0;
    }
    // The sky is built after info.txt has set info_flags and the sky textures, and it picks box or
    // dome by the same flag read_info used.
    const int sky = (world.info_flags & INFO_SKY_BOX) != 0 ? build_sky_box(world) : build_sky_dome(world);
    if (sky == 0) {
        return refuse("KLoad: Can't init sky");
    }
    // Lights are read last because read_lights looks up map lamps and links each light into the
    // map.
    return read_file(world, dir, "lights.txt", FSYS_TEXT, read_lights, identifier) ? 1 : 0;
}

int read_textures(ClientWorld& world, FileStream* stream, uint32_t* identifier)
{
    MapTextReader text(stream, "textures.txt");
    int32_t n = 0;
    if (!text.header_after_comments("textualTextures,version001", identifier, "KLoad: Error in textures.txt") ||
        !text.line_ints(&n, 1)) {
        return 0;
    }
    // count_fits checks the count against the stream before anything is allocated. A count of 0
    // still allocates one element, so null means only that allocation failed. The manager gets
    // SKY_TEXTURE_SLOTS extra slots for the sky textures that read_info adds.
    world.textures = count_fits(n, stream) ? new (std::nothrow) TextureAnim[n > 0 ? n : 1] : nullptr;
    if (world.textures == nullptr || world.texture_manager.create(n + SKY_TEXTURE_SLOTS) == 0) {
        return refuse("KLoad: Can't init texture manager");
    }
    world.texture_count = n;
    for (int32_t i = 0; i < n; ++i) {
        char resource[TEXTURE_NAME_LEN + 1];
        char name[TEXTURE_NAME_LEN + 1];
        // Each line gives a resource word and a name word. Any failed read or missing texture
        // stops the whole load, and the records already filled stay as they are.
        if (!text.next_line() || !text.read_word(resource, sizeof resource) || !text.read_word(name, sizeof name) ||
            !get_texture(world.texture_manager, world.textures[i], resource, name, TEXTURE_KIND_MAP)) {
            return 0;
        }
    }
    return 1;
}

int read_patches(ClientWorld& world, FileStream* stream, uint32_t* identifier)
{
    MapTextReader text(stream, "patches.txt");
    int32_t n = 0;
    if (!text.header_after_comments("textualPatches,version001", identifier, "KLoad: Error in patches.txt") ||
        !text.line_ints(&n, 1)) {
        return 0;
    }
    // As with textures, a count of 0 allocates one element, so null means only that allocation
    // failed.
    world.patches = count_fits(n, stream) ? new (std::nothrow) AlgoTexture[n > 0 ? n : 1] : nullptr;
    if (world.patches == nullptr) {
        print_format(P_ERROR, "KLoad: Can't allocate %d patches", n);
        return 0;
    }
    world.patch_count = n;
    for (int32_t i = 0; i < n; ++i) {
        int32_t t = 0;
        float p12[2];
        int32_t p3 = 0;
        float p47[4];
        if (!text.next_line() || !text.read_int(t) || !text.read_floats(p12, 2) || !text.read_int(p3) ||
            !text.read_floats(p47, 4)) {
            return 0;
        }
        // Patches index the texture array, so t must lie in 0 .. texture_count - 1. With 5
        // textures, an index of 5 is refused.
        if (t < 0 || t >= world.texture_count) {
            print_format(P_ERROR, "KLoad: Invalid texture used in patch %d of patches.txt", i);
            return 0;
        }
        // The single integer is passed on reinterpreted as unsigned.
        if (world.patches[i].init(&world.textures[t], p12[0], p12[1], static_cast<uint32_t>(p3), p47[0], p47[1],
                                  p47[2], p47[3]) == 0) {
            print_format(P_ERROR, "KLoad: Can't set up patch %d of patches.txt", i);
            return 0;
        }
    }
    return 1;
}

int read_info(ClientWorld& world, FileStream* stream, uint32_t* identifier)
{
    MapTextReader text(stream, "info.txt");
    char resource[TEXTURE_NAME_LEN + 1];
    char name[TEXTURE_NAME_LEN + 1];
    // After the version002 header come a line with the hex flags, then a line with the sky's
    // resource and base name.
    if (!text.header("textualInfo,version002", identifier) || !text.next_line() || !text.read_hex(world.info_flags) ||
        !text.next_line() || !text.read_word(resource, sizeof resource) || !text.read_word(name, sizeof name)) {
        return 0;
    }
    const bool box = (world.info_flags & INFO_SKY_BOX) != 0;
    const char* const endings = box ? SKY_BOX_SIDES : SKY_DOME_LAYERS;
    const int32_t count = box ? SKY_BOX_TEXTURES : SKY_DOME_TEXTURES;
    world.sky_textures = new (std::nothrow) TextureAnim[count];
    if (world.sky_textures == nullptr) {
        return refuse("KLoad: Can't allocate sky textures");
    }
    world.sky_texture_count = count;
    const int32_t kind = box ? TEXTURE_KIND_SKY_BOX : TEXTURE_KIND_SKY_DOME;
    // The last character of name is overwritten for each texture. With "skyx" as a box sky, the
    // lookups are "skyb", "skyt", "skyn", "skye", "skys" and "skyw".
    const size_t last = std::strlen(name) - 1;
    for (int32_t k = 0; k < count; ++k) {
        name[last] = endings[k];
        if (!get_texture(world.texture_manager, world.sky_textures[k], resource, name, kind)) {
            return 0;
        }
    }
    return 1;
}

int read_lights(ClientWorld& world, FileStream* stream, uint32_t* identifier)
{
    MapTextReader text(stream, "lights.txt");
    int32_t n = 0;
    if (!text.header("textualLights,version010", identifier) || !text.line_ints(&n, 1)) {
        return 0;
    }
    // An empty light list succeeds with lights left null and light_count at zero.
    if (n == 0) {
        return 1;
    }
    // Each light takes LIGHT_LINES lines, so the stream check is done on n x 6 computed in 64
    // bits.
    world.lights = count_fits(int64_t{n} * LIGHT_LINES, stream) ? new (std::nothrow) LightSource[n] : nullptr;
    if (world.lights == nullptr) {
        print_format(P_ERROR, "KLoad: can't allocate %d lights", n);
        // light_count is zeroed so that close_map's unlink loop walks no lights.
        world.light_count = 0;
        return 0;
    }
    world.light_count = n;
    for (int32_t i = 0; i < n; ++i) {
        float unused[3];
        float position[3];
        float f[4];
        int32_t lamp_colour[4];
        // Each light has one skipped line, three floats that go unused, another skipped line, the
        // position, four floats and four integers.
        if (!text.skip_lines(1) || !text.line_floats(unused, 3) || !text.skip_lines(1) ||
            !text.line_floats(position, 3) || !text.line_floats(f, 4) || !text.line_ints(lamp_colour, 4)) {
            return 0;
        }
        // The range is (4 f0) raised to 2 / (f1 + 1); for f0 = 2 and f1 = 1 that is 8^1 = 8. A
        // negative base with a non-integer power gives NaN, which is refused along with infinite
        // results.
        const float range = std::pow(4.0f * f[0], 2.0f / (f[1] + 1.0f));
        if (!std::isfinite(range)) {
            print_format(P_ERROR, "KLoad: Light %d of lights.txt has no finite range", i);
            return 0;
        }
        LightSource& light = world.lights[i];
        light.set_position(Vector{position[0], position[1], position[2]}, Vector{0.0f, 0.0f, 0.0f});
        light.set_range(range);
        uint32_t kind = 0;
        // The third float's bits are copied unchanged into the kind, not converted as a number.
        std::memcpy(&kind, &f[2], sizeof kind);
        light.set_kind(kind);
        light.set_intensity(f[3]);
        const int32_t lamp = lamp_colour[0];
        // Lamp numbers from 1 to count - 1 pick a map lamp. 0 and any number out of range give no
        // lamp.
        light.set_lamp(lamp >= 1 && lamp < world.map_lamps.count() ? world.map_lamps.lamp(lamp) : nullptr);
        // The three integers go to bits 0, 8 and 16, so 255, 128, 0 gives 0x0080FF.
        light.set_colour(static_cast<uint32_t>(lamp_colour[1]) | static_cast<uint32_t>(lamp_colour[2]) << 8 |
                         static_cast<uint32_t>(lamp_colour[3]) << 16);
    }
    // Linking is a second pass, done only after every light has been read.
    for (int32_t i = 0; i < n; ++i) {
        link_new_entity_in_sight(*world.map, world.lights[i]);
    }
    return 1;
}
