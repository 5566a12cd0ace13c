// A level as a mapper draws it (levelgen), compiled by mapgen's brush map
// road, loaded by the world loader and drawn by the software renderer from
// its player start: no pixel left unpainted where walls surround the eye
// (no hole, no sparkle at a seam of brushes), and the checker on the wall
// the start faces with its edges where the face's alignment puts them, lit.
#include "render/world_view.h"
#include "tools/levelgen/compiled_level.h"

#include <cmath>

namespace {

constexpr uint32_t UNPAINTED = 0x00FF01FEu;
constexpr float EYE_ABOVE_FLOOR = 48.0f; // above the floor
constexpr float HALF_TURN = 3.14159265f;

int checker_brightness(uint32_t rgb) { return static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)); }

class GeneratedLevelRender : public WorldView, public testing::WithParamInterface<levelgen::TextureForm> {
protected:
    void open(int32_t w, int32_t h)
    {
        levelgen::LevelOptions o;
        o.seed = 6;
        o.brushes = 250;
        o.form = GetParam();
        compiled_ = compile_generated(o, "gen");
        ASSERT_TRUE(compiled_.built) << compiled_.error;
        write_files("gen", compiled_.files);
        ASSERT_EQ(load("gen"), 1);
        start_view(w, h);
    }
    const levelgen::LevelFacts& facts() const { return compiled_.level.facts; }
    Vector eye() const
    {
        return {static_cast<float>(facts().start[0]), static_cast<float>(facts().start[1]),
                static_cast<float>(facts().floor) + EYE_ABOVE_FLOOR};
    }

    CompiledLevel compiled_;
};

} // namespace

// Where the floor's and ceiling's polygons of two cells meet, one with a
// corner on the line where the other has none (from the start facing the
// doorway, along y = -64, the doorway's side carried across the room), the
// compiler gives both the corner: no single pixel shows through the seam.
TEST_P(GeneratedLevelRender, NoPixelIsLeftUnpaintedAroundThePlayerStartNorAlongTheWayOut)
{
    open(160, 120);
    std::vector<Vector> places = {eye()};
    const levelgen::Walk& seam = facts().seam;
    for (int k = 1; k <= 4; ++k) {
        const double f = k / 4.0;
        places.push_back({static_cast<float>(seam.from[0] + f * (seam.to[0] - seam.from[0])),
                          static_cast<float>(seam.from[1] + f * (seam.to[1] - seam.from[1])), EYE_ABOVE_FLOOR});
    }
    for (const Vector& at : places) {
        for (int yaw = 0; yaw < 12; ++yaw) {
            for (const float pitch : {-0.7f, 0.0f, 0.7f}) {
                draw(at, yaw * HALF_TURN / 6, pitch, UNPAINTED);
                const std::vector<uint32_t> f = frame();
                std::string where;
                for (size_t i = 0; i < f.size() && where.size() < 120; ++i) {
                    where += f[i] == UNPAINTED ? " " + std::to_string(i % 160) + "," + std::to_string(i / 160) : "";
                }
                ASSERT_EQ(std::count(f.begin(), f.end(), UNPAINTED), 0)
                    << "unpainted pixels:" << where << " at " << at.x << "," << at.y << "," << at.z << " yaw " << yaw * 30 << " pitch " << pitch;
            }
        }
    }
}

// Facing the start's way (the editor's angle 180: -x), the row at eye height
// crosses the checker wall at x = checker_wall_x: each edge of its squares
// (where s = y + checker_s_offset is a multiple of 32) shows where the
// projection puts it, no other edge shows between them, and each square is
// bright or dark as s and t = -z say (a picture mirrored either way, or
// shifted, shows otherwise).
TEST_P(GeneratedLevelRender, TheCheckerOnTheWallAheadHasItsEdgesWhereTheAlignmentPutsThem)
{
    open(320, 240);
    ASSERT_EQ(facts().start_angle, 180.0);
    const Vector at = eye();
    draw(at, HALF_TURN, 0.0f, UNPAINTED);
    const std::vector<uint32_t> f = frame();
    const int32_t w = projection_.xsize;
    const int32_t row = projection_.ysize / 2;
    const double distance = at.x - facts().checker_wall_x;
    const double cx = static_cast<double>(projection_.centre_x);
    // The wall is clear of the ramp and the stairs for |y| below 176.
    const auto column = [&](double y) { return cx + projection_.xscale * (y - at.y) / distance; };
    const int32_t first = static_cast<int32_t>(std::ceil(column(-176)));
    const int32_t last = static_cast<int32_t>(std::floor(column(176)));
    ASSERT_GT(first, 0);
    ASSERT_LT(last, w);
    int lo = 1 << 30;
    int hi = 0;
    for (int32_t x = first; x <= last; ++x) {
        const int b = checker_brightness(f[static_cast<size_t>(row * w + x)]);
        lo = std::min(lo, b);
        hi = std::max(hi, b);
    }
    // Lit: the bright squares are far from black, and far brighter than the dark ones.
    EXPECT_GT(hi, 150);
    EXPECT_GT(hi, 3 * lo);
    // The light falls off along the wall: bright and dark squares part by
    // their ratio, so the line between them is the geometric mean.
    const int middle = static_cast<int>(std::sqrt(static_cast<double>(lo) * hi));
    std::vector<double> seen;
    for (int32_t x = first + 1; x <= last; ++x) {
        const bool a = checker_brightness(f[static_cast<size_t>(row * w + x - 1)]) > middle;
        const bool b = checker_brightness(f[static_cast<size_t>(row * w + x)]) > middle;
        if (a != b) {
            seen.push_back(x);
        }
    }
    const double offset = facts().checker_s_offset;
    const double square = levelgen::CHECKER_SQUARE;
    std::vector<double> expected;
    for (double y = std::ceil((-176 + offset) / square) * square - offset; y <= 176; y += square) {
        if (column(y) > first + 0.5 && column(y) < last - 0.5) {
            expected.push_back(column(y));
        }
    }
    ASSERT_EQ(seen.size(), expected.size()) << "edges seen " << testing::PrintToString(seen) << " expected "
                                            << testing::PrintToString(expected);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(seen[i], expected[i], 1.5) << "edge " << i;
    }
    // The middle of each square between two edges.
    const double t = -(facts().floor + EYE_ABOVE_FLOOR);
    for (size_t i = 0; i + 1 < expected.size(); ++i) {
        const double x = (expected[i] + expected[i + 1]) / 2;
        const double y = at.y + (x - static_cast<double>(projection_.centre_x)) * distance / projection_.xscale;
        const bool bright = static_cast<int64_t>(std::floor((y + offset) / square) + std::floor(t / square)) % 2 == 0;
        const int b = checker_brightness(f[static_cast<size_t>(row * w + static_cast<int32_t>(x))]);
        EXPECT_EQ(b > middle, bright) << "the square at y " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, GeneratedLevelRender,
                         testing::Values(levelgen::TextureForm::VALVE, levelgen::TextureForm::STANDARD),
                         [](const testing::TestParamInfo<levelgen::TextureForm>& i) {
                             return std::string(i.param == levelgen::TextureForm::VALVE ? "Valve220" : "Standard");
                         });

namespace {

class GeneratedLevelForms : public WorldView {};

} // namespace

// The generator gives each face the same alignment in both texture forms:
// the standard form's offsets, rotation and scales, and the Valve axes the
// editor makes of them. Compiled, the two levels draw the same frames, so
// the compiler reads the standard form's rotations and scales as the Valve
// axes spell them out. Not to the pixel: the axes' last digits ("6.12e-17"
// for a zero) move a polygon's split or a texel's edge by a hair, which
// changes a few pixels by a shade (at most 20 pixels of a frame, by 5 steps,
// seen); a turn or a scale read wrongly changes whole walls.
TEST_F(GeneratedLevelForms, TheTwoTextureFormsOfALevelDrawTheSameFrames)
{
    std::vector<std::vector<uint32_t>> frames[2];
    for (const levelgen::TextureForm form : {levelgen::TextureForm::VALVE, levelgen::TextureForm::STANDARD}) {
        levelgen::LevelOptions o;
        o.seed = 12;
        o.brushes = 300;
        o.form = form;
        const CompiledLevel c = compile_generated(o, "gen");
        ASSERT_TRUE(c.built) << c.error;
        const std::string name = form == levelgen::TextureForm::VALVE ? "valve" : "standard";
        write_files(name, c.files);
        ASSERT_EQ(load(name), 1);
        if (mode_ == nullptr) {
            start_view(160, 120);
        }
        const levelgen::Point& s = c.level.facts.start;
        for (int yaw = 0; yaw < 8; ++yaw) {
            for (const float pitch : {-0.6f, 0.0f, 0.6f}) {
                draw({static_cast<float>(s[0]), static_cast<float>(s[1]), EYE_ABOVE_FLOOR}, yaw * HALF_TURN / 4, pitch);
                frames[form == levelgen::TextureForm::VALVE ? 0 : 1].push_back(frame());
            }
        }
        renderer_.clear_world();
        world_.detach_screen();
        world_.close_map();
        renderer_.close();
        projection_.shutdown();
        screen_.shutdown();
        mode_.reset();
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t i = 0; i < frames[0].size(); ++i) {
        size_t differ = 0;
        int most = 0;
        for (size_t p = 0; p < frames[0][i].size(); ++p) {
            const uint32_t a = frames[0][i][p];
            const uint32_t b = frames[1][i][p];
            int d = 0;
            for (int shift : {0, 8, 16}) {
                d = std::max(d, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
            }
            most = std::max(most, d);
            differ += d > 24 ? 1 : 0;
        }
        EXPECT_LE(differ, frames[0][i].size() / 100) << "pose " << i << " (yaw " << i / 3 * 45 << ") most " << most;
    }
}
