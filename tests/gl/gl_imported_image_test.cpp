// Images made into textures, sprites and icons by the importer, read by the
// OpenGL program's readers: the whole chain of levels that this program
// needs, the sprite's alpha, and the largest icon side it takes.
#include "gl_screen_fixture.h"
#include "renderer/icon_picture.h"
#include "renderer/texture_file.h"
#include "tools/import/image_fixture.h"
#include "tools/fsys/write_bytes.h"
#include "tools/import/image_import.h"

#include <algorithm>
#include <string>

namespace {

using tools::ImageForm;

// Red and green rise by 4 per column and row and blue stays 77, so every texel differs. With
// see_through the alpha is (x*37 + y*11) masked to a byte, for example 37 + 22 = 59 at (1, 2), so
// neighbouring texels carry different alphas. Without it every texel is opaque at 255.
tools::RgbaImage pattern(int width, int height, bool see_through)
{
    return image_fixture::make_image(width, height, [&](int x, int y) {
        return image_fixture::rgba(x * 4, y * 4, 77, see_through ? (x * 37 + y * 11) & 0xFF : 255);
    });
}

using GLImportedImageTest = GLScreenFixture;

TEST_F(GLImportedImageTest, TexturesSkinsAndSpritesLoadWithTheirWholeChain)
{
    mount_demo_base();
    struct Case {
        const char* why;
        ImageForm form;
        tools::RgbaImage image;
        bool resize;
        int width, height, levels;
    };
    // Level counts follow the larger side halved down to 1: 64 gives 64, 32, 16, 8, 4, 2 and 1,
    // seven levels. The 300 by 200 skin, resized to a 256 square, gives nine.
    const Case cases[] = {
        {"a wide texture", ImageForm::Texture, pattern(64, 16, false), false, 64, 16, 7},
        {"a tall sprite with alpha", ImageForm::Sprite, pattern(16, 64, true), false, 16, 64, 7},
        {"a skin resized to the largest side", ImageForm::Skin, pattern(300, 200, false), true, 256, 256, 9},
    };
    for (const Case& c : cases) {
        tools::ImportedTexture imported;
        std::string error;
        ASSERT_TRUE(tools::import_texture(c.image, {c.form, c.resize, tools::Dither::Auto}, imported, error))
            << c.why << ": " << error;
        // The imported chain is written as a file under the mounted tree and read back through
        // load_cmt, which returns 1 on success here.
        ASSERT_TRUE(tools::write_bytes(tree.path("kavrin/t.cmt").c_str(), tools::cmt_bytes(imported.levels)));
        Texture texture;
        ASSERT_EQ(load_cmt(texture, "t.cmt"), 1) << c.why;
        EXPECT_EQ(texture.usize, c.width) << c.why;
        EXPECT_EQ(texture.vsize, c.height) << c.why;
        ASSERT_EQ(texture.mipmaps, c.levels) << c.why;
        const bool alpha = c.form == ImageForm::Sprite;
        EXPECT_EQ(texture.flags, alpha ? TEXTURE_TRANSPARENT : 0u) << c.why;
        for (int l = 0; l < c.levels; ++l) {
            // Each level halves both sides but stops at 1, so for 64 by 16 level 5 is 2 by 1 and
            // level 6 is 1 by 1.
            EXPECT_EQ(texture.levels[l].width, std::max(1, c.width >> l)) << c.why << " level " << l;
            EXPECT_EQ(texture.levels[l].height, std::max(1, c.height >> l)) << c.why << " level " << l;
        }
        if (alpha) {
            for (int i = 0; i < c.width * c.height; ++i) {
                // Level 0 of the sprite is read as two bytes per texel with the alpha second, and
                // compared with the fourth byte of each source RGBA texel, so the alpha must come
                // through unchanged at full size.
                ASSERT_EQ(texture.levels[0].texels[2 * i + 1], c.image.rgba[4 * static_cast<size_t>(i) + 3])
                    << c.why << " alpha of texel " << i;
            }
        }
        texture.release();
    }
}

TEST_F(GLImportedImageTest, TheLargestIconTheImporterWritesLoads)
{
    // load_icon needs a screen; without one the fixture skips and the test returns early.
    start_screen(64, 64);
    if (IsSkipped()) {
        return;
    }
    tools::ImportedPicture imported;
    std::string error;
    ASSERT_TRUE(tools::import_picture(pattern(300, 40, true), {ImageForm::Icon, true, tools::Dither::Auto}, imported,
                                      error))
        << error;
    ASSERT_TRUE(tools::write_picture(tree.path("kavrin"), "size01", "big", imported.picture));
    IconPicture picture;
    picture.set_name("big", 1);
    ASSERT_EQ(load_icon(picture, &screen, "big"), 1);
    // The 300 by 40 picture, resized, keeps its aspect at the largest side taken: 40 * 255 / 300 =
    // 34.
    EXPECT_EQ(picture.width, 255);
    EXPECT_EQ(picture.height, 34);
    picture.release();
}

} // namespace
