// teximport's command line: where each form goes (read back by the engine's
// readers), usage and help, and the errors that write nothing.
#ifdef TEXIMPORT_PROGRAM
#include "image_fixture.h"
#include "reader_fixture.h"
#include "support/file_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Builds every input image in the inputs_ folder once per test, then runs the teximport program
// through the shell on them and reads what it wrote back through ReaderTest's texture and picture
// loaders under base().
class TeximportTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        using image_fixture::Format;
        using image_fixture::rgba;
        // Alpha falls by 8 for each step of x + y, so the corner triangle runs from 255 down to 7
        // at x + y = 31 and is never fully clear, while every pixel past the diagonal has alpha 0.
        const auto see_through = image_fixture::make_image(
            32, 32, [](int x, int y) { return x + y < 32 ? rgba(255, 160, 0, 255 - 8 * (x + y)) : rgba(0, 0, 0, 0); });
        // The first member of each pair is the file name the commands below use; the second is the
        // path write_image returned.
        const std::pair<const char*, std::string> images[] = {
            {"wall.png", image_fixture::write_image(inputs_, "wall", Format::Png, image_fixture::quarters(64, 64))},
            {"wall.jpg", image_fixture::write_image(inputs_, "wall", Format::Jpeg, image_fixture::quarters(64, 64))},
            {"odd.bmp", image_fixture::write_image(inputs_, "odd", Format::Bmp, image_fixture::gradient(300, 200))},
            {"tiny.tga", image_fixture::write_image(inputs_, "tiny", Format::Tga, image_fixture::gradient(8, 8))},
            {"glow.png", image_fixture::write_image(inputs_, "glow", Format::Png, see_through)},
            {"back.png", image_fixture::write_image(inputs_, "back", Format::Png, image_fixture::gradient(320, 200))},
        };
        // An empty path means that format could not be written, so the test stops before any
        // command runs against a file that is not there.
        for (const auto& [name, path] : images) {
            ASSERT_FALSE(path.empty()) << name;
        }
        // A text file with an image extension, for the error that the file is none of PNG, JPEG,
        // TGA and BMP.
        inputs_.write("text.png", std::string("a text file named like an image\n"));
        // The cut files keep only the first half of the real bytes, so the header still reads but
        // the data ends early, which gives the damaged-image errors.
        const std::string png = read_file(inputs_.path("wall.png"));
        inputs_.write("cut.png", png.substr(0, png.size() / 2));
        const std::string jpeg = read_file(inputs_.path("wall.jpg"));
        inputs_.write("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
        // The photo is 96 x 64, a shape no texture size matches, for the --fit cases.
        const tools::RgbaImage photo = image_fixture::gradient(96, 64);
        ASSERT_FALSE(image_fixture::write_image(inputs_, "photo", Format::Jpeg, photo).empty());
    }

    // Runs teximport in the inputs' folder; its exit code, with what it
    // printed in out_ and err_.
    int run(const std::string& arguments)
    {
        // The cd makes bare file names and a relative BASE such as out resolve inside inputs_. The
        // output goes to a separate tree so that the file named out never appears in inputs_,
        // where the tests check that nothing was written.
        const std::string command = "cd '" + inputs_.path() + "' && " + TEXIMPORT_PROGRAM + " " + arguments +
                                    " > '" + out_file_.path("out") + "' 2> '" + out_file_.path("err") + "'";
        // On POSIX, std::system returns a wait status; a program killed by a signal gives -1,
        // which matches none of the expected codes 0, 1 and 2.
        const int status = std::system(command.c_str());
        out_ = read_file(out_file_.path("out"));
        err_ = read_file(out_file_.path("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempTree inputs_;
    TempTree out_file_;
    std::string out_;
    std::string err_;
};

// Each case runs one import and then loads the result with the engine's own reader, so the checked
// sizes and flags are the ones the engine sees.
TEST_F(TeximportTest, EachFormIsWrittenWhereTheEngineLooksAndReadsBack)
{
    struct Case {
        const char* why;
        std::string arguments; // before IMAGE BASE NAME
        const char* image;
        const char* name;
        // A path containing a slash is a texture file read with load_texture; a bare name is a
        // picture read with load_picture, and the split is made by that test alone.
        const char* path;  // under the base
        int width, height; // as read back
        bool alpha;
    };
    // Resizing goes to powers of two: 300 x 200 becomes 256 x 256 and 8 x 8 becomes 16 x 16, the
    // smallest side. A sprite is flagged transparent even when every pixel is opaque.
    const Case cases[] = {
        {"a PNG texture in the default resource", "", "wall.png", "wall", "textures/game/wall.cmt", 64, 64, false},
        {"a JPEG texture in a resource of the game's", "--resource mine", "wall.jpg", "wall",
         "textures/mine/wall.cmt", 64, 64, false},
        {"a BMP of 300 x 200 resized", "--resize", "odd.bmp", "odd", "textures/game/odd.cmt", 256, 256, false},
        {"a TGA of 8 x 8 resized up", "--resize", "tiny.tga", "tiny", "textures/game/tiny.cmt", 16, 16, false},
        {"a sprite", "--sprite", "glow.png", "glow", "textures/sprites/glow.cmt", 32, 32, true},
        {"an opaque sprite still has alpha", "--sprite", "wall.png", "opaque", "textures/sprites/opaque.cmt", 64, 64,
         true},
        {"a picture", "--picture", "back.png", "back", "back", 320, 200, false},
        {"a picture with alpha is an icon", "--picture", "glow.png", "glow", "glow", 32, 32, true},
        {"an icon of an opaque image", "--icon", "wall.png", "ic", "ic", 64, 64, true},
    };
    for (const Case& c : cases) {
        // BASE is quoted because base() is a full path outside inputs_, while the image is a bare
        // name found through the cd.
        ASSERT_EQ(run(c.arguments + " " + c.image + " '" + base() + "' " + c.name), 0) << c.why << ": " << err_;
        if (std::string(c.path).find('/') != std::string::npos) {
            ASSERT_EQ(load_texture(c.path), 1) << c.why;
            EXPECT_EQ(texture_.usize, c.width) << c.why;
            EXPECT_EQ(texture_.vsize, c.height) << c.why;
            // The flags are compared whole, so any bit other than TEXTURE_TRANSPARENT also fails.
            EXPECT_EQ(texture_.flags, c.alpha ? TEXTURE_TRANSPARENT : 0u) << c.why;
        } else {
            // The case's alpha chooses whether the name is loaded as an icon.
            ASSERT_EQ(load_picture(c.path, c.alpha), 1) << c.why;
            EXPECT_EQ(image_.width, c.width) << c.why;
            EXPECT_EQ(image_.height, c.height) << c.why;
        }
        EXPECT_NE(out_.find("teximport: wrote "), std::string::npos) << c.why << ": " << out_;
    }
    // The picture of 320 x 200 went to the folder of that screen size.
    EXPECT_TRUE(fs::exists(fs::path(base()) / "pictures/size01/back.cpc"));
}

// Warnings go to stderr and still exit 0; BASE is the relative out, so the files land in inputs_.
TEST_F(TeximportTest, WhatAnImportChangedIsAWarning)
{
    ASSERT_EQ(run("--resize odd.bmp out odd"), 0) << err_;
    EXPECT_NE(err_.find("teximport: warning: 'odd.bmp' is 300 x 200, resized to 256 x 256"), std::string::npos)
        << err_;
    // Only the end of the palette warning is matched, because the colour count before it depends
    // on the resized image.
    EXPECT_NE(err_.find("colours, reduced to a palette of 256"), std::string::npos) << err_;
    // Without --sprite the image becomes a plain texture, so its alpha is dropped with a warning.
    ASSERT_EQ(run("glow.png out glow"), 0) << err_;
    EXPECT_NE(err_.find("teximport: warning: 'glow.png' has alpha, which this form drops"), std::string::npos)
        << err_;
}

// Worked for 96 x 64 into 128 x 64: crop scales by 128 / 96 = 4/3, giving 128 x 85, and keeps the
// middle 64 rows. Pad scales by the smaller ratio, which is 1, and leaves 16 columns of border on
// each side.
TEST_F(TeximportTest, FitSaysHowAnImageOfAnotherShapeWasResized)
{
    // photo.jpg is 96 x 64, which a texture takes as 128 x 64.
    struct Case {
        const char* options;
        const char* warning;
    };
    const Case cases[] = {
        {"--resize", "teximport: warning: 'photo.jpg' is 96 x 64, resized to 128 x 64, out of shape (--fit crop or "
                     "--fit pad keeps it)\n"},
        {"--fit stretch", "teximport: warning: 'photo.jpg' is 96 x 64, resized to 128 x 64, out of shape (--fit crop "
                          "or --fit pad keeps it)\n"},
        {"--fit crop", "teximport: warning: 'photo.jpg' is 96 x 64, resized to 128 x 64, scaled to 128 x 85 and cut "
                       "to its middle (--fit crop)\n"},
        {"--fit pad", "teximport: warning: 'photo.jpg' is 96 x 64, resized to 128 x 64, scaled to 96 x 64 and "
                      "centred on a black border (--fit pad)\n"},
        {"--sprite --fit pad", "teximport: warning: 'photo.jpg' is 96 x 64, resized to 128 x 64, scaled to 96 x 64 "
                               "and centred on a transparent border (--fit pad)\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string(c.options) + " photo.jpg '" + base() + "' photo"), 0) << c.options << ": " << err_;
        // A match at position 0 means stderr starts with the warning; more text, such as the
        // palette warning, may follow.
        EXPECT_EQ(err_.rfind(c.warning, 0), 0u) << c.options << ": " << err_;
    }
    // The game texture was last written by the --fit pad run, because the sprite run writes under
    // textures/sprites; the pad still fills the full 128 x 64.
    ASSERT_EQ(load_texture("textures/game/photo.cmt"), 1);
    EXPECT_EQ(texture_.usize, 128);
    EXPECT_EQ(texture_.vsize, 64);
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(out_.find("--fit HOW"), std::string::npos) << out_;
    EXPECT_NE(out_.find("stretch (the default)"), std::string::npos) << out_;
}

TEST_F(TeximportTest, HelpAndUsage)
{
    // Help wins even after a complete set of arguments. It prints usage to stdout, exits 0 and
    // leaves stderr empty.
    for (const char* help : {"--help", "-h", "wall.png out wall --help"}) {
        EXPECT_EQ(run(help), 0) << help;
        EXPECT_EQ(out_.rfind("usage: teximport [options] IMAGE BASE NAME\n", 0), 0u) << help;
        EXPECT_EQ(err_, "") << help;
    }
    struct Case {
        const char* arguments;
        const char* message;
    };
    // Usage errors exit 2 and print the message first, then the usage, with nothing on stdout. In
    // the first --fit case, wall.png is taken as the value of --fit and rejected.
    const Case cases[] = {
        {"--frobnicate wall.png out wall", "teximport: unknown option '--frobnicate'\n"},
        {"wall.png out", "teximport: needs IMAGE, BASE and NAME\n"},
        {"wall.png out wall --resource", "teximport: --resource needs a name\n"},
        {"--fit wall.png out wall", "teximport: --fit takes stretch, crop or pad\n"},
        {"--fit squash wall.png out wall", "teximport: --fit takes stretch, crop or pad\n"},
        {"--sprite --picture wall.png out wall", "teximport: --sprite and --picture/--icon make different files"},
        {"--sprite --resource mine wall.png out wall", "teximport: --resource names a texture's folder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), 2) << c.arguments;
        EXPECT_EQ(err_.rfind(c.message, 0), 0u) << c.arguments << ": " << err_;
        EXPECT_NE(err_.find("usage: teximport"), std::string::npos) << c.arguments;
        EXPECT_EQ(out_, "") << c.arguments;
    }
    // No usage error created the out base folder.
    EXPECT_FALSE(fs::exists(inputs_.path("out")));
}

// Import errors exit 1. The checks below hold for every rejected case, including the image and
// name checks.
TEST_F(TeximportTest, AnImportThatFailsWritesNothing)
{
    struct Case {
        const char* arguments;
        const char* message;
    };
    // ninechars is nine characters, one over the limit; eightchr, checked after the loop, is
    // exactly eight and is accepted.
    const Case cases[] = {
        {"odd.bmp out odd",
         "teximport: 'odd.bmp' is 300 x 200: a texture's sides are powers of two from 16 to 256; 256 x 256 would do; "
         "--resize makes it\n"},
        {"--sprite tiny.tga out tiny",
         "teximport: 'tiny.tga' is 8 x 8: a sprite's sides are powers of two from 16 to 256; 16 x 16 would do; "
         "--resize makes it\n"},
        {"text.png out text",
         "teximport: 'text.png' is no image that can be read: it is none of PNG, JPEG, TGA and BMP; nothing written\n"},
        {"cut.png out cut",
         "teximport: 'cut.png' is a damaged PNG image: the file ends before the image does; nothing written\n"},
        {"cut.jpg out cut",
         "teximport: 'cut.jpg' is a damaged JPEG image: the file ends before the image does; nothing written\n"},
        {"missing.png out missing",
         "teximport: 'missing.png' can't be opened: No such file or directory; nothing written\n"},
        {"wall.png out ninechars", "teximport: NAME 'ninechars' must be 1 to 8 characters long\n"},
        {"--resource ninechars wall.png out wall", "teximport: RESOURCE 'ninechars' must be 1 to 8 characters long\n"},
        {"wall.png out ../wall", "teximport: NAME '../wall' must be a plain file name\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), 1) << c.arguments;
        EXPECT_EQ(err_.rfind(c.message, 0), 0u) << c.arguments << ": " << err_;
        // Checked after each case, so each check is made before the out base folder is created.
        EXPECT_FALSE(fs::exists(inputs_.path("out"))) << c.arguments;
    }
    // Eight characters are a name.
    EXPECT_EQ(run("wall.png out eightchr"), 0) << err_;
}

} // namespace
#endif
