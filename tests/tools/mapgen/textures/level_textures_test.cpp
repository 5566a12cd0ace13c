/*
 * Tests the texture side of the map compiler: short engine names for texture sources, the per-map
 * resource folder name, finding each level texture in the base or among pictures with a checker
 * for the rest, the checker's mip levels, and see-through liquid textures. Most tests build their
 * inputs in memory and check results through mapgen's functions. The finder test writes real files
 * under a scratch directory first, which must stay alive until the finder has read them. The
 * liquid test walks the output chunk by chunk itself: a four-letter tag, a little-endian length,
 * then bytes padded to four.
 */
#include "tools/mapgen/textures/level_textures.h"
#include "tools/mapgen/textures/liquid_textures.h"

#include "support/scratch_dir.h"
#include "tools/fsys/write_bytes.h"
#include "tools/import/image_bytes.h"
#include "tools/textures/procedural.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>

TEST(ShortTextureNames, FitTheEngineAndNeverShareOne)
{
    // The sources cover a fitting name repeated under other folders and cases, a leading '*', a
    // name of symbols only, capitals with '-', a long name with a near twin, and a reserved name.
    const std::vector<std::string> sources = {"stone/wall_mossy_02", "brick", "a/brick", "b/Brick", "*water1",
                                              "water1", "stone/wall_mossy_03", "***", "Metal-Plate", "missing"};
    const std::vector<std::string> names = mapgen::short_texture_names(sources, {"missing"});
    ASSERT_EQ(names.size(), sources.size());
    EXPECT_EQ(std::count(names.begin(), names.end(), "brick"), 1) << "a name that fits stays, once";
    // Sorted by whole source in byte order, "a/brick" comes before "b/Brick" (since '/' < 'r') and
    // before "brick", so index 2 takes the plain name, not the bare "brick" at index 1.
    EXPECT_EQ(names[2], "brick") << "the first of them in sorted order keeps it";
    EXPECT_EQ(names[8].substr(0, 5), "metal") << "too long: five of its characters and a hash";
    std::set<std::string> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_GE(names[i].size(), 1u) << sources[i];
        EXPECT_LE(names[i].size(), mapgen::TEXTURE_NAME_MOST) << sources[i];
        // Only lowercase letters, digits, '_' and '-' may appear, so capitals and '*' must be
        // dropped or lowered.
        EXPECT_TRUE(std::all_of(names[i].begin(), names[i].end(),
                                [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }))
            << names[i];
        // A failed insert means two sources got the same name; the reserved name is in the same
        // check.
        EXPECT_TRUE(seen.insert(names[i]).second) << sources[i] << " shares " << names[i];
    }
    EXPECT_NE(names[9], "missing") << "a reserved name is not given";
    // "wall_mossy_02" is too long, so it keeps the five characters "wall_" and a hash, and that
    // hash is all that tells it apart from its "_03" twin.
    EXPECT_EQ(names[0].substr(0, 5), "wall_");
    EXPECT_NE(names[0], names[6]);
}

TEST(ShortTextureNames, AreStableWhateverTheOrder)
{
    const std::vector<std::string> one = {"stone/wall_mossy_02", "x/brick", "y/brick", "long_name_here"};
    // Reversing the input and then the output lines each source up with its own name, so equality
    // shows names depend on the set of sources, not their positions.
    std::vector<std::string> two(one.rbegin(), one.rend());
    const std::vector<std::string> a = mapgen::short_texture_names(one, {});
    std::vector<std::string> b = mapgen::short_texture_names(two, {});
    std::reverse(b.begin(), b.end());
    EXPECT_EQ(a, b);
    // And the same name alone in another map.
    EXPECT_EQ(mapgen::short_texture_names({"stone/wall_mossy_02"}, {})[0], a[0]);
}

TEST(TextureResource, IsAMapNameMadeAnEngineName)
{
    // A name that already fits the engine passes through unchanged.
    EXPECT_EQ(mapgen::texture_resource_of("e1m1"), "e1m1");
    EXPECT_EQ(mapgen::texture_resource_of("castle_8"), "castle_8");
    // Names that do not fit as they stand keep five letters and a hash of the whole.
    EXPECT_EQ(mapgen::texture_resource_of("Castle").substr(0, 5), "castl");
    // "..." has no usable characters, so the kept prefix becomes "level".
    EXPECT_EQ(mapgen::texture_resource_of("...").substr(0, 5), "level");
    // "castle" fits and stays, while "Castle" becomes "castl" plus a hash, so case alone keeps
    // them apart.
    const std::vector<std::string> apart = {mapgen::texture_resource_of("castle_ab"), mapgen::texture_resource_of("castle_ac"),
                                            mapgen::texture_resource_of("Castle"), mapgen::texture_resource_of("castle")};
    EXPECT_EQ(std::set<std::string>(apart.begin(), apart.end()).size(), apart.size()) << "no two maps share a folder";
    for (const std::string& r : apart) {
        EXPECT_LE(r.size(), 8u) << r;
    }
}

namespace {

// Each face starts with s along +x at offset 10 and t along -y at offset 20, so any rescaling or
// wrapping by the finder shows in its axes.
mapgen::LevelFace face_of(const int texture)
{
    mapgen::LevelFace f;
    f.texture = texture;
    f.axes.s_axis = {1, 0, 0};
    f.axes.s_offset = 10;
    f.axes.t_axis = {0, -1, 0};
    f.axes.t_offset = 20;
    return f;
}

} // namespace

TEST(FindLevelTextures, BaseTexturesPicturesAndACheckerForTheRest)
{
    scratch::ScratchDir dir("level_textures");
    ASSERT_FALSE(dir.root().empty());
    const std::string base = dir.path("base");
    const std::string pictures = dir.path("pictures");
    std::filesystem::create_directories(base + "/textures/game");
    std::filesystem::create_directories(pictures + "/stone");
    // A texture already in the base, 128 texels wide.
    ASSERT_TRUE(tools::write_bytes((base + "/textures/game/brick.cmt").c_str(), tools::cmt_bytes(tools::make_brick(128))));
    // Only a four-byte magic: the file exists but can be read as no texture.
    ASSERT_TRUE(tools::write_bytes((base + "/textures/game/broken.cmt").c_str(), std::vector<uint8_t>{'M', 'I', 'P', 'T'}));
    // 100 is not a power of two, so the picture has to be resized on import.
    tools::RgbaImage odd;
    odd.width = 100;
    odd.height = 32;
    odd.rgba.assign(static_cast<size_t>(odd.width * odd.height * 4), 200);
    ASSERT_TRUE(tools::write_bytes((pictures + "/stone/wall_mossy_02.png").c_str(), image_bytes::png_bytes(odd, false)));

    mapgen::LevelModel level;
    // The last names a picture by a path of its own, outside the folder: never read.
    for (const std::string& source :
         {std::string("game/brick"), std::string("stone/wall_mossy_02"), std::string("nowhere/at_all"),
          std::string("game/broken"), pictures + "/stone/wall_mossy_02"}) {
        mapgen::LevelTexture t;
        t.source = source;
        level.textures.push_back(t);
    }
    mapgen::LevelBrush brush;
    for (int i = 0; i < 4; ++i) {
        brush.faces.push_back(face_of(i));
    }
    // Far past one 128-texel repeat, to see whether the offset is wrapped.
    brush.faces[0].axes.s_offset = 1e6 + 10;
    level.brushes.push_back(brush);
    mapgen::TextureFinds finds;
    // The third entry is the map's own resource folder, where imported pictures and the checker
    // go.
    mapgen::find_level_textures(level, {base, pictures, "keep"}, finds);

    const mapgen::LevelTexture& brick = level.textures[0];
    EXPECT_EQ(brick.resource, "game");
    EXPECT_EQ(brick.name, "brick");
    EXPECT_EQ(brick.width, 128);
    const mapgen::LevelTexture& wall = level.textures[1];
    EXPECT_EQ(wall.resource, "keep");
    EXPECT_LE(wall.name.size(), 8u);
    EXPECT_EQ(wall.width, 128) << "100 texels become the nearest power of two";
    EXPECT_EQ(wall.height, 32);
    const mapgen::LevelFace& aligned = level.brushes[0].faces[1];
    // The width went 100 to 128, so s scales by 128 / 100 = 1.28 and its offset 10 becomes 12.8;
    // the height stays 32, so t is untouched.
    EXPECT_DOUBLE_EQ(aligned.axes.s_axis[0], 1.28) << "a texel of the picture is 1.28 of the texture";
    EXPECT_DOUBLE_EQ(aligned.axes.s_offset, 12.8);
    EXPECT_DOUBLE_EQ(aligned.axes.t_axis[1], -1.0);
    EXPECT_EQ(level.brushes[0].faces[0].axes.s_axis[0], 1.0) << "textures of the base keep their axes";
    // 1e6 + 10 holds 7812 whole repeats of 128 (999936), leaving 74.
    EXPECT_EQ(level.brushes[0].faces[0].axes.s_offset, 1e6 + 10 - 128.0 * 7812) << "an offset within one repeat";
    // A source found nowhere, a file with no texture, and a picture named by a path outside the
    // folder all get the checker.
    for (const size_t i : {size_t{2}, size_t{3}, size_t{4}}) {
        EXPECT_EQ(level.textures[i].resource, "keep");
        EXPECT_EQ(level.textures[i].name, mapgen::MISSING_TEXTURE_NAME);
    }
    std::vector<std::string> written;
    for (const mapgen::MapFile& f : finds.files) {
        written.push_back(f.name);
    }
    std::sort(written.begin(), written.end());
    // Only the checker and the imported picture are written; the base texture is used where it
    // lies.
    EXPECT_EQ(written, (std::vector<std::string>{"textures/keep/missing.cmt", "textures/keep/" + wall.name + ".cmt"}));
    for (const mapgen::MapFile& f : finds.files) {
        if (f.name == "textures/keep/missing.cmt") {
            EXPECT_EQ(f.bytes, tools::cmt_bytes(tools::missing_levels())) << "the checker of every level";
        }
    }
    // Only an imported picture gets a summary line.
    ASSERT_EQ(finds.summary.size(), 1u);
    EXPECT_EQ(finds.summary[0], "stone/wall_mossy_02 is keep/" + wall.name);
    const auto warned = [&finds](const std::string& what) {
        return std::count_if(finds.warnings.begin(), finds.warnings.end(),
                             [&what](const std::string& w) { return w.find(what) != std::string::npos; });
    };
    EXPECT_EQ(warned("\"nowhere/at_all\" is neither in the base"), 1);
    EXPECT_EQ(warned("broken.cmt' holds no texture"), 1);
    EXPECT_EQ(warned("is 100 x 32, resized to 128 x 32"), 1) << "teximport's words";
}

// The checker's levels keep its two colours down to the last: a mean of
// magenta and black is nearest black, which drew small and edge-on faces so.
TEST(MissingTexture, EveryLevelIsMagentaAndBlack)
{
    const tools::TextureLevels levels = tools::missing_levels();
    const tools::TextureImage level0 = tools::make_missing();
    // One level per halving, down to a single texel.
    ASSERT_EQ(levels.index.size(), static_cast<size_t>(tools::whole_chain_levels(16, 16)));
    EXPECT_EQ(levels.index[0], level0.index);
    const auto rgb = [&levels](const uint8_t i) {
        return std::array<int, 3>{levels.palette[3 * i], levels.palette[3 * i + 1], levels.palette[3 * i + 2]};
    };
    for (size_t l = 0; l < levels.index.size(); ++l) {
        // Sides run 16, 8, 4, 2, 1; the clamp keeps the last at one texel.
        const size_t side = std::max<size_t>(1, 16 >> l);
        ASSERT_EQ(levels.index[l].size(), side * side) << l;
        int magenta = 0;
        for (const uint8_t i : levels.index[l]) {
            const std::array<int, 3> c = rgb(i);
            magenta += c == std::array<int, 3>{255, 0, 255} ? 1 : 0;
            EXPECT_TRUE(c == (std::array<int, 3>{255, 0, 255}) || c == (std::array<int, 3>{0, 0, 0})) << l;
        }
        // Half the texels are magenta while a level has more than one; the single last texel must
        // be magenta.
        EXPECT_EQ(magenta, side == 1 ? 1 : static_cast<int>(side * side / 2)) << "level " << l;
    }
    // Where the squares are a texel or more, each level is the mean of the one above.
    const std::vector<std::vector<uint8_t>> means = tools::index_levels(level0, 3);
    for (size_t l = 0; l < means.size(); ++l) {
        EXPECT_EQ(levels.index[l], means[l]) << l;
    }
}

// A liquid's texture made see-through: an opaque one gets the alpha, one with
// alpha has it scaled; every level keeps its indices; a damaged file is no texture.
TEST(LiquidTextures, ATextureTakesTheWatersAlphaAndADamagedOneIsRefused)
{
    const tools::TextureImage water = tools::make_missing();
    const tools::TextureImage glass = tools::make_glass();
    const std::vector<uint8_t> opaque = tools::cmt_bytes(water);
    // The expected first alpha: an opaque texture takes 128 outright, while the glass scales its
    // own alpha by 128 / 255 rounded, so 255 would give (255 * 128 + 127) / 255 = 128.
    const struct {
        const char* why;
        std::vector<uint8_t> bytes;
        int alpha;
        uint8_t first_alpha; // of the first texel
    } good[] = {
        {"an opaque texture", opaque, 128, 128},
        {"a pane of alpha 128", tools::cmt_bytes(glass), 128, static_cast<uint8_t>((glass.alpha[0] * 128 + 127) / 255)},
    };
    for (const auto& c : good) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(mapgen::texture_with_alpha(c.bytes, c.alpha, out)) << c.why;
        EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "MAPT") << c.why;
        // HEAD, PAL8 and DATA as they were, then ALPH of the same length as DATA.
        size_t at = 4;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
        while (at + 8 <= out.size()) {
            // Chunk lengths are four bytes, least significant first.
            const uint32_t n = out[at + 4] | out[at + 5] << 8 | out[at + 6] << 16 | static_cast<uint32_t>(out[at + 7]) << 24;
            chunks.emplace_back(std::string(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at) + 4),
                                std::vector<uint8_t>(out.begin() + static_cast<long>(at) + 8,
                                                     out.begin() + static_cast<long>(at + 8 + n)));
            // Payloads are padded to a multiple of four, so a length of 5 advances 8 + 8 = 16
            // bytes.
            at += 8 + ((n + 3u) & ~3u);
        }
        // HEAD, PAL8, DATA and the added ALPH; the ALPH must hold one alpha per DATA byte.
        ASSERT_EQ(chunks.size(), 4u) << c.why;
        EXPECT_EQ(chunks[3].first, "ALPH");
        ASSERT_EQ(chunks[3].second.size(), chunks[2].second.size()) << c.why;
        EXPECT_EQ(chunks[3].second[0], c.first_alpha) << c.why;
    }
    // Half a file, cut mid-chunk.
    std::vector<uint8_t> cut(opaque.begin(), opaque.begin() + static_cast<long>(opaque.size() / 2));
    std::vector<uint8_t> long_chunk = opaque;
    long_chunk[8] = 0xFF; // HEAD's length past the end
    std::vector<uint8_t> sequence = opaque;
    // The right layout under the wrong magic.
    std::copy_n("MIPS", 4, sequence.begin());
    // Two bytes, shorter than the magic itself.
    for (const auto& bad : {cut, long_chunk, sequence, std::vector<uint8_t>{'M', 'I'}}) {
        std::vector<uint8_t> out;
        EXPECT_FALSE(mapgen::texture_with_alpha(bad, 128, out));
    }
}
