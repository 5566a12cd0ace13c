#pragma once
// The software program's readers over a scratch base "kavrin": load_cmt for
// textures and sprites, load_icon (through a screen manager on a video mode
// in memory) for pictures and icons.
#include "renderer/icon_image.h"
#include "renderer/icon_picture.h"
#include "renderer/screen_manager.h"
#include "renderer/texture_file.h"
#include "renderer/texture_levels.h"
#include "support/screen_fixture.h"

#include <string>

class ReaderTest : public ScreenBase {
protected:
    void SetUp() override
    {
        ScreenBase::SetUp();
        mode_.rgb_layout[0] = 0; // red in the low byte, blue at 16
        mode_.rgb_layout[2] = 16;
        ASSERT_EQ(screen_.init(&mode_, "backgrnd", "loading", "small.fnt"), 1);
    }
    void TearDown() override
    {
        texture_clear(texture_);
        image_.release();
        screen_.shutdown();
        ScreenBase::TearDown();
    }

    std::string base() const { return tree_.path("kavrin"); }
    // A path under the base, as the engine names it.
    int load_texture(const std::string& path)
    {
        texture_clear(texture_);
        return load_cmt(texture_, path.c_str());
    }
    int load_picture(const std::string& name, bool icon)
    {
        image_.release();
        return load_icon(image_, &owner_, &screen_, name.c_str(), icon ? 1 : 0);
    }

    MemoryVideoMode mode_{64, 48};
    ScreenManager screen_;
    IconPicture owner_;
    IconImage image_;
    Texture texture_{};
};
