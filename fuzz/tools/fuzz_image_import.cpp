// Any bytes as an image file: a refusal with a reason of printable ASCII, or
// an image, never a fault; an image that loads is made a texture, a sprite
// and an icon, resized to fit (stretched, cropped and padded) and dithered,
// so that odd sizes and colours reach the palette and the levels.
#include "tools/import/image_import.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Larger images cost time without reaching other code.
constexpr long long MAX_IMPORTED_PIXELS = 1 << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tools::RgbaImage image;
    std::string error;
    if (!tools::load_image(std::vector<uint8_t>(data, data + size), image, error)) {
        if (error.empty()) {
            __builtin_trap();
        }
        for (const char c : error) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
                __builtin_trap(); // a byte of the file in the reason
            }
        }
        return 0;
    }
    if (static_cast<long long>(image.width) * image.height > MAX_IMPORTED_PIXELS) {
        return 0;
    }
    const tools::Fit fits[] = {tools::Fit::Stretch, tools::Fit::Crop, tools::Fit::Pad};
    for (const tools::ImageForm form : {tools::ImageForm::Texture, tools::ImageForm::Sprite}) {
        tools::ImportedTexture texture;
        const tools::Fit fit = fits[size % 3];
        if (!tools::import_texture(image, {form, true, tools::Dither::On, fit}, texture, error) ||
            texture.levels.index.size() != static_cast<size_t>(
                                               tools::whole_chain_levels(texture.levels.width, texture.levels.height))) {
            __builtin_trap();
        }
    }
    tools::ImportedPicture icon;
    if (!tools::import_picture(image, {tools::ImageForm::Icon, true, tools::Dither::On}, icon, error)) {
        __builtin_trap();
    }
    return 0;
}
