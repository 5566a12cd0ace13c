// levelgen's levels as the editor's readers see them: the same seed gives
// the same text, CR LF, both texture forms, groups and layers, the entities
// and features a real level carries, faces that point out of their brushes
// and the number of brushes asked for.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/read/brush_map_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace {

using levelgen::LevelOptions;
using levelgen::TextureForm;

// Parses the text with the editor-format reader. A failed parse counts as a non-fatal failure that
// carries the reader's error, and the map read so far is still returned, so the caller's checks
// run on it anyway.
mapgen::BrushMap read(const std::string& text)
{
    mapgen::BrushMap map;
    std::string error;
    EXPECT_TRUE(mapgen::read_brush_map(text, map, error)) << error;
    return map;
}

// Sums the brushes of every entity, worldspawn and brush entities alike. This makes it comparable
// with level.facts.brushes, which the tests below require it to equal.
size_t brush_count(const mapgen::BrushMap& map)
{
    size_t n = 0;
    for (const mapgen::BrushMapEntity& e : map.entities) {
        n += e.brushes.size();
    }
    return n;
}

// Tells whether v has no fractional part, for example 16.0 but not 16.5. It is used to find
// texture offsets that fall between texels.
bool whole(double v) { return v == std::round(v); }

} // namespace

TEST(LevelGenerator, TheSameSeedGivesTheSameLevelAndAnotherSeedAnother)
{
    // Seed 7 twice and seed 8 once, each asking for 300 brushes. The first two must agree byte for
    // byte, and the third must differ.
    const levelgen::GeneratedLevel a = levelgen::generate_level({7, 300});
    const levelgen::GeneratedLevel b = levelgen::generate_level({7, 300});
    const levelgen::GeneratedLevel c = levelgen::generate_level({8, 300});
    EXPECT_EQ(a.text, b.text);
    // Sizes are asserted before the loop, so that indexing b.pictures with a's indices stays in
    // range.
    ASSERT_EQ(a.pictures.size(), b.pictures.size());
    for (size_t i = 0; i < a.pictures.size(); ++i) {
        EXPECT_EQ(a.pictures[i].rgba, b.pictures[i].rgba) << a.pictures[i].name;
    }
    // Only the text is compared for the other seed; its pictures are not checked.
    EXPECT_NE(a.text, c.text);
}

// A value-parameterised fixture, so the test below runs once for each texture form.
class LevelForms : public testing::TestWithParam<TextureForm> {};

TEST_P(LevelForms, WrittenAsTheEditorWritesWithWhatARealLevelCarries)
{
    LevelOptions o;
    o.seed = 11;
    o.brushes = 600;
    o.form = GetParam();
    const levelgen::GeneratedLevel level = levelgen::generate_level(o);
    const std::string& t = level.text;
    // Every line ends in CR LF.
    size_t lf = 0;
    // Each LF must follow a CR. The i > 0 check keeps t[i - 1] in range for a LF at byte 0, and
    // the ASSERT stops at the first bare LF instead of reporting every line.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n') {
            ++lf;
            ASSERT_TRUE(i > 0 && t[i - 1] == '\r') << "a bare line feed at byte " << i;
        }
    }
    // Over 1000 line ends, so the CR LF check has covered a full level rather than passing on a
    // few lines.
    EXPECT_GT(lf, 1000u);
    // rfind at position 0 is a starts-with test: the game header comment must be the very first
    // bytes.
    EXPECT_EQ(t.rfind("// Game: Ostrel\r\n", 0), 0u);

    const mapgen::BrushMap map = read(t);
    ASSERT_FALSE(map.entities.empty());
    const mapgen::BrushMapEntity& world = map.entities[0];
    EXPECT_EQ(world.classname(), "worldspawn");
    // The mapversion key must be there in the Valve 220 form and absent in the standard form.
    EXPECT_EQ(world.find("mapversion") != nullptr, GetParam() == TextureForm::VALVE);
    ASSERT_NE(world.find("_tb_textures"), nullptr);

    std::multiset<std::string> classes;
    size_t grouped = 0;
    std::set<std::string> textures;
    bool fractional_offset = false;
    bool odd_rotation = false;
    bool other_scale = false;
    for (const mapgen::BrushMapEntity& e : map.entities) {
        classes.insert(e.classname());
        const std::string* type = e.find("_tb_type");
        // Only func_group entities whose _tb_type is _tb_group count toward grouped. A func_group
        // with another _tb_type value, or with none, is left out.
        if (e.classname() == "func_group" && type != nullptr && *type == "_tb_group") {
            grouped += e.brushes.size();
        }
        for (const mapgen::BrushMapBrush& b : e.brushes) {
            for (const mapgen::BrushMapFace& f : b.faces) {
                EXPECT_EQ(f.valve, GetParam() == TextureForm::VALVE) << "line " << f.line;
                textures.insert(f.texture);
                // Valve faces keep the x offset as the fourth value of the U axis, and standard
                // faces keep it in x_offset. The flags record whether any face anywhere has such a
                // value.
                const double xo = f.valve ? f.u[3] : f.x_offset;
                fractional_offset = fractional_offset || !whole(xo);
                // A rotation that is not a multiple of 90 counts as odd; for example, 45 leaves
                // fmod 45, while 270 leaves 0.
                odd_rotation = odd_rotation || std::fmod(f.rotation, 90.0) != 0.0;
                other_scale = other_scale || f.x_scale != 1.0;
            }
        }
    }
    for (const char* c : {"info_player_start", "light", "func_door", "trigger_multiple", "path_corner", "func_detail"}) {
        EXPECT_GT(classes.count(c), 0u) << c;
    }
    EXPECT_EQ(classes.count("info_player_start"), 1u);
    EXPECT_GT(classes.count("func_group"), 3u);
    // Most brushes sit in the editor's groups.
    EXPECT_GT(grouped * 2, brush_count(map));
    // On a std::set, a count of 1 only says the name is present.
    for (const char* name : {"stone/wall_mossy_02", "sky/sky_day", "liquids/*water", "tools/trigger"}) {
        EXPECT_EQ(textures.count(name), 1u) << name;
    }
    EXPECT_TRUE(fractional_offset);
    EXPECT_TRUE(odd_rotation);
    EXPECT_TRUE(other_scale);
    // The generator's own reported count must match what the reader finds in the text.
    EXPECT_EQ(static_cast<int>(brush_count(map)), level.facts.brushes);
}

// The name generator gives readable suffixes, because gtest test names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, LevelForms, testing::Values(TextureForm::VALVE, TextureForm::STANDARD),
                         [](const testing::TestParamInfo<TextureForm>& i) {
                             return std::string(i.param == TextureForm::VALVE ? "Valve220" : "Standard");
                         });

// Each face's three points wind so that their normal points away from the
// middle of its brush, on every shape the generator makes (boxes, wedges,
// columns, arch pieces, roof halves, terrain).
TEST(LevelGenerator, EveryFacePointsOutOfItsBrush)
{
    // Seed 5 with 1200 brushes, large enough to include every shape the generator makes.
    const mapgen::BrushMap map = read(levelgen::generate_level({5, 1200}).text);
    size_t faces = 0;
    for (const mapgen::BrushMapEntity& e : map.entities) {
        for (const mapgen::BrushMapBrush& b : e.brushes) {
            // Fewer than 4 planes cannot enclose a volume. This also keeps the divisor below from
            // being zero.
            ASSERT_GE(b.faces.size(), 4u) << "line " << b.line;
            // The mean of every face point. Each point is added with weight 1 / (3 × faces), so no
            // division is needed after the loop.
            std::array<double, 3> middle{};
            for (const mapgen::BrushMapFace& f : b.faces) {
                for (const auto& p : f.points) {
                    for (int k = 0; k < 3; ++k) {
                        middle[k] += p[k] / (3.0 * static_cast<double>(b.faces.size()));
                    }
                }
            }
            for (const mapgen::BrushMapFace& f : b.faces) {
                const auto& [p1, p2, p3] = f.points;
                const double a[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
                const double c[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
                // n = (p1 − p2) × (p3 − p2). Take p1 = (0,0,0), p2 = (1,0,0), p3 = (0,1,0): then a
                // = (−1,0,0), c = (−1,1,0) and n = (0,0,−1).
                const double n[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
                // This dot product is negative when n points away from the middle. With the points
                // above and a middle at (0,0,8), the vector from p2 is (−1,0,8), and the dot
                // product is −8, so the face passes.
                const double toward_middle =
                    n[0] * (middle[0] - p2[0]) + n[1] * (middle[1] - p2[1]) + n[2] * (middle[2] - p2[2]);
                EXPECT_LT(toward_middle, 0.0) << "line " << f.line;
                ++faces;
            }
        }
    }
    // More than 6000 faces checked, so the test cannot pass on a nearly empty map.
    EXPECT_GT(faces, 6000u);
}

// Rooms are added until the level holds the brushes asked for, and no more
// than a room's worth beyond.
TEST(LevelGenerator, TheLevelHoldsTheBrushesAskedFor)
{
    // Seed 3 at a small, a middle and a large brush count.
    for (const int target : {100, 800, 3500}) {
        const levelgen::GeneratedLevel level = levelgen::generate_level({3, target});
        EXPECT_GE(level.facts.brushes, target);
        // The overshoot is allowed up to 130 brushes beyond the target, as the last room added may
        // go past it.
        EXPECT_LE(level.facts.brushes, target + 130) << target;
        EXPECT_EQ(static_cast<int>(brush_count(read(level.text))), level.facts.brushes);
    }
}

// Pictures of several sizes, some not powers of two, as mappers bring them.
TEST(LevelGenerator, PicturesComeInSizesThatAreNotAllPowersOfTwo)
{
    // Seed 1 with 100 brushes, since only the pictures matter here.
    const levelgen::GeneratedLevel level = levelgen::generate_level({1, 100});
    std::set<std::pair<int, int>> sizes;
    bool odd = false;
    for (const levelgen::Picture& p : level.pictures) {
        // Four bytes per pixel, so a 48 × 32 picture must hold 6144 bytes.
        ASSERT_EQ(p.rgba.size(), static_cast<size_t>(p.width * p.height * 4)) << p.name;
        sizes.insert({p.width, p.height});
        // For v > 0, v & (v − 1) is zero only when v is a power of two. For example, 64 & 63 = 0,
        // but 48 & 47 = 32.
        odd = odd || (p.width & (p.width - 1)) != 0 || (p.height & (p.height - 1)) != 0;
    }
    // At least five distinct width-and-height pairs among the pictures.
    EXPECT_GE(sizes.size(), 5u);
    EXPECT_TRUE(odd);
}
