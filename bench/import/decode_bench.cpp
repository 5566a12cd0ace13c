// Reading the 1024 x 1024 photo from a PNG and from a JPEG (quality 90), as
// load_image does (libpng and libjpeg-turbo with all their checks) beside
// stb_image, which read them before; and the JPEG made a 256 x 256 texture
// as teximport --resize does, beside the PNG of import_bench.cpp.
#include "bench/import/photo.h"
#include "tests/support/scratch_dir.h"
#include "tools/import/image_import.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// stb_image_write calls this with the vector given as context, once for each chunk it encodes, and
// each chunk is added to the end, so the whole file builds up in memory with no file on disk.
void append(void* context, void* data, int size)
{
    auto& out = *static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The photo as a file of that form, written by stb_image_write as the other
// benchmarks write theirs.
std::vector<uint8_t> photo_file(bool jpeg)
{
    // photo_like gives SIDE x SIDE pixels of four bytes each, which is why both writers below are
    // told 4 components.
    const std::vector<uint8_t> pixels = bench_photo::photo_like();
    std::vector<uint8_t> file;
    const int side = bench_photo::SIDE;
    if (jpeg) {
        stbi_write_jpg_to_func(append, &file, side, side, 4, pixels.data(), 90);
    } else {
        // A stride of 0 lets stb_image_write take rows as tightly packed, width times 4 bytes.
        stbi_write_png_to_func(append, &file, side, side, 4, pixels.data(), 0);
    }
    return file;
}

void load(benchmark::State& state, bool jpeg)
{
    // The file is encoded once, before the timed loop, so each iteration measures decoding alone.
    const std::vector<uint8_t> file = photo_file(jpeg);
    for (auto _ : state) {
        tools::RgbaImage image;
        std::string error;
        if (!tools::load_image(file, image, error)) {
            // After SkipWithError the benchmark has to leave the loop, so the function returns at
            // once rather than going on to the next iteration.
            state.SkipWithError(error.c_str());
            return;
        }
        // DoNotOptimize keeps the decoded pixels observable, so the decode can't be dropped as
        // unused work.
        benchmark::DoNotOptimize(image.rgba.data());
    }
}

void load_stb(benchmark::State& state, bool jpeg)
{
    const std::vector<uint8_t> file = photo_file(jpeg);
    for (auto _ : state) {
        int width = 0;
        int height = 0;
        int channels = 0;
        // Asking for 4 channels makes stb_image hand back four bytes per pixel even for the
        // three-channel JPEG; channels still receives the count the file itself holds.
        stbi_uc* pixels =
            stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4);
        if (pixels == nullptr) {
            state.SkipWithError(stbi_failure_reason());
            return;
        }
        benchmark::DoNotOptimize(pixels);
        // stb_image allocates each result, so freeing it inside the loop keeps memory flat; the
        // free is part of the timed work.
        stbi_image_free(pixels);
    }
}

void BM_ReadPng1024Libpng(benchmark::State& state) { load(state, false); }
void BM_ReadPng1024StbImage(benchmark::State& state) { load_stb(state, false); }
void BM_ReadJpeg1024Libjpeg(benchmark::State& state) { load(state, true); }
void BM_ReadJpeg1024StbImage(benchmark::State& state) { load_stb(state, true); }

void BM_ImportJpeg1024ToTexture256(benchmark::State& state)
{
    // import_texture reads from a path, so the JPEG is written to a scratch folder once; each
    // iteration then includes reading the file back.
    const scratch::ScratchDir folder("ostrel_bench_import_");
    const std::string path = folder.path("photo.jpg");
    const std::vector<uint8_t> pixels = bench_photo::photo_like();
    if (stbi_write_jpg(path.c_str(), bench_photo::SIDE, bench_photo::SIDE, 4, pixels.data(), 90) == 0) {
        state.SkipWithError("can't write the JPEG");
        return;
    }
    for (auto _ : state) {
        tools::ImportedTexture imported;
        std::string error;
        // These are the same options as import_bench.cpp's BM_ImportPng1024ToTexture256, so the
        // JPEG and PNG imports differ only in the source format.
        if (!tools::import_texture(path, {tools::ImageForm::Texture, true, tools::Dither::Auto}, imported, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Building the file's bytes is timed too, so the result covers the whole import up to the
        // output.
        const std::vector<uint8_t> bytes = tools::cmt_bytes(imported.levels);
        benchmark::DoNotOptimize(bytes.data());
    }
}

} // namespace

// Every benchmark reports in milliseconds.
BENCHMARK(BM_ReadPng1024Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPng1024StbImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJpeg1024Libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJpeg1024StbImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportJpeg1024ToTexture256)->Unit(benchmark::kMillisecond);
