// Importing a 1024 x 1024 PNG as a texture resized to 256 x 256: decoding,
// resizing, the palette, every level and the file's bytes, as teximport
// --resize does. The target is well under a second.
#include "tests/support/scratch_dir.h"
#include "tools/import/image_import.h"
#include "tools/import/palette_quantise.h"

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 1024;

// A photograph's worth of colours: broad waves of each channel and a grain
// of noise, so that nearly every pixel is a colour of its own.
std::vector<uint8_t> photo_like()
{
    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<size_t>(SIDE) * SIDE * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28) - 8;
            const double r = 128 + 100 * std::sin(x / 97.0) * std::cos(y / 131.0);
            const double g = 128 + 100 * std::sin((x + y) / 173.0);
            const double b = 128 + 100 * std::cos(x / 59.0 - y / 211.0);
            for (const double c : {r, g, b}) {
                rgba.push_back(static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, c + grain)))));
            }
            rgba.push_back(255);
        }
    }
    return rgba;
}

void import_png(benchmark::State& state, tools::ImageForm form, tools::Dither dither)
{
    const scratch::ScratchDir folder("ostrel_bench_import_");
    const std::string path = folder.path("photo.png");
    const std::vector<uint8_t> pixels = photo_like();
    if (stbi_write_png(path.c_str(), SIDE, SIDE, 4, pixels.data(), 0) == 0) {
        state.SkipWithError("can't write the PNG");
        return;
    }
    for (auto _ : state) {
        tools::ImportedTexture imported;
        std::string error;
        if (!tools::import_texture(path, {form, true, dither}, imported, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::vector<uint8_t> bytes = tools::cmt_bytes(imported.levels);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_ImportPng1024ToTexture256(benchmark::State& state)
{
    import_png(state, tools::ImageForm::Texture, tools::Dither::Auto);
}

void BM_ImportPng1024ToTexture256Dithered(benchmark::State& state)
{
    import_png(state, tools::ImageForm::Texture, tools::Dither::On);
}

void BM_ImportPng1024ToSprite256(benchmark::State& state)
{
    import_png(state, tools::ImageForm::Sprite, tools::Dither::Auto);
}

// The palette of a whole 1024 x 1024 picture: the largest a picture import
// quantises in the ordinary run of things.
void BM_PaletteOf1024Picture(benchmark::State& state)
{
    tools::RgbaImage image;
    image.width = SIDE;
    image.height = SIDE;
    image.rgba = photo_like();
    for (auto _ : state) {
        const tools::ImagePalette palette = tools::make_palette(image);
        benchmark::DoNotOptimize(palette.palette.data());
    }
}

} // namespace

BENCHMARK(BM_ImportPng1024ToTexture256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPng1024ToTexture256Dithered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPng1024ToSprite256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteOf1024Picture)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
