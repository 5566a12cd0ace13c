// Importing a 1024 x 1024 PNG as a texture resized to 256 x 256: decoding,
// resizing, the palette, every level and the file's bytes, as teximport
// --resize does. The target is well under a second.
#include "bench/import/photo.h"
#include "tests/support/scratch_dir.h"
#include "tools/import/image_import.h"
#include "tools/import/palette_quantise.h"

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bench_photo::photo_like;
using bench_photo::SIDE;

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
