// Each module of Debian's game packages played to its end on the mixer with
// a null sink, beside xmp and openmpt123 rendering the same file in the same
// run: CPU seconds per second of audio, one "name value unit" line each. The
// "_process" rows time the whole ostrel_modrender process writing the WAV
// file (start-up, loading, mixing, writing), as the peers' rows do.
// Usage: bench_modules [cache directory] (default build/game-data).
#include "tools/sound/module_render.h"
#include "tools/support/tool_usage.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const MODULES[] = {
    "biniax2-data/usr/share/games/biniax2/music/biniax_common00.it",
    "biniax2-data/usr/share/games/biniax2/music/biniax_common01.it",
    "biniax2-data/usr/share/games/biniax2/music/biniax_common02.it",
    "biniax2-data/usr/share/games/biniax2/music/biniax_common03.it",
    "biniax2-data/usr/share/games/biniax2/music/biniax_common04.it",
    "biniax2-data/usr/share/games/biniax2/music/biniax_common05.it",
    "biniax2-data/usr/share/games/biniax2/music/biniax_common06.it",
    "biniax2-data/usr/share/games/biniax2/music/biniax_common07.it",
    "penguin-command/usr/share/games/penguin-command/sound/datajack.s3m",
    "penguin-command/usr/share/games/penguin-command/sound/icefront.s3m",
    "penguin-command/usr/share/games/penguin-command/sound/ramagard.s3m",
    "solarwolf/usr/share/games/solarwolf/data/music/arg.xm",
    "solarwolf/usr/share/games/solarwolf/data/music/aster2_sw.xm",
};

// Frames are turned into seconds at this rate, for both the mixer's output and the peers' WAV
// files.
constexpr int32_t RATE = 44100;
constexpr int32_t BLOCK = 4096;
// Songs that loop back for ever stop here, as the peers' own loop detection stops them near it.
constexpr double LIMIT_SECONDS = 300.0;

double cpu(int who)
{
    rusage u{};
    getrusage(who, &u);
    // Sums the user and system CPU time, adding seconds and microseconds separately.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Our CPU seconds and audio seconds for one song.
bool ours(const std::string& path, double& cpu_seconds, double& audio_seconds)
{
    // The time covers setting up the mixer and loading the module, as well as mixing.
    const double start = cpu(RUSAGE_SELF);
    FSys fs;
    fs.mount("", 1, 0);
    tools::RenderMixer mixer;
    SDSettings settings;
    settings.rate = RATE;
    settings.channels = 128;
    settings.flags = SDF_STEREO | SDF_16BIT | SDF_INTERPOLATE;
    if (mixer.init(&settings) != 1) {
        return false;
    }
    ModulePlayer* const player = tools::open_module(fs, &mixer, path.c_str());
    if (player == nullptr) {
        return false;
    }
    player->set_loop(0);
    player->start();
    // The sink holds BLOCK stereo frames of int16. The render size is in bytes: 4096 frames × 2
    // channels × 2 bytes = 16384.
    std::vector<int16_t> sink(size_t(BLOCK) * 2);
    int64_t frames = 0;
    // Songs that never finish stop at 300 × 44100 = 13,230,000 frames.
    while (player->is_finished() == 0 && frames < int64_t(LIMIT_SECONDS * RATE)) {
        mixer.render(sink.data(), BLOCK * 4);
        frames += BLOCK;
    }
    delete player;
    mixer.shutdown();
    cpu_seconds = cpu(RUSAGE_SELF) - start;
    // Only whole blocks are counted, so the last block may run past the song's end.
    audio_seconds = double(frames) / RATE;
    return true;
}

// A peer's CPU seconds (user and system, its whole process).
double peer(const std::string& command)
{
    // RUSAGE_CHILDREN covers only children that have been waited for. std::system waits for the
    // shell and its command, so the difference is their CPU time. On a nonzero exit, the result is
    // -1.
    const double start = cpu(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
        return -1.0;
    }
    return cpu(RUSAGE_CHILDREN) - start;
}

// Seconds of 16-bit stereo audio in a WAV file that a peer wrote.
double wav_seconds(const std::string& path)
{
    std::FILE* const f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return 0.0;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    // The first 44 bytes are taken as the header, and each 16-bit stereo frame is 4 bytes. A file
    // of 176,444 bytes holds one second at 44100.
    return size > 44 ? double(size - 44) / 4.0 / RATE : 0.0;
}

std::string base_name(const std::string& path)
{
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

} // namespace

int main(int argc, char** argv)
{
    const tools::ToolUsage usage{"bench_modules",
                                 "usage: bench_modules [CACHE]\n"
                                 "  Plays the modules of Debian's game packages to their end in process, as\n"
                                 "  ostrel_modrender processes, and with xmp and openmpt123; prints \"name value\n"
                                 "  unit\" lines. CACHE: where the packages are fetched (build/game-data when\n"
                                 "  none is given).\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc > 2) {
        return tools::usage_error(usage);
    }
    const std::string dir = argc > 1 ? argv[1] : "build/game-data";
    // The script fetches the three packages into dir, and a nonzero exit stops the benchmark.
    const std::string fetch = "scripts/fetch_game_data.sh '" + dir + "' biniax2-data penguin-command solarwolf";
    if (std::system(fetch.c_str()) != 0) {
        std::fprintf(stderr, "bench_modules: the Debian packages cannot be had\n");
        return 1;
    }
    const std::string scratch = dir + "/bench_scratch";
    double total_ours = 0.0;
    double total_xmp = 0.0;
    double total_openmpt = 0.0;
    double total_audio = 0.0;
    double total_audio_xmp = 0.0;
    double total_audio_openmpt = 0.0;
    double total_process = 0.0;
    double total_audio_process = 0.0;
    for (const char* const m : MODULES) {
        const std::string path = dir + "/" + m;
        const std::string name = base_name(path);
        double cpu_ours = 0.0;
        double audio = 0.0;
        if (!ours(path, cpu_ours, audio)) {
            std::printf("%s_ostrel failed -\n", name.c_str());
            continue;
        }
        const double cpu_xmp = peer("xmp -q --nocmd --norc -f 44100 -i linear -o '" + scratch + ".wav' '" + path +
                                    "' >/dev/null 2>&1");
        // openmpt123 is run on a copy under the scratch prefix, and its WAV is read from the
        // copy's name with .wav appended.
        std::system(("cp '" + path + "' '" + scratch + "." + name + "'").c_str());
        // Quiet as xmp -q: openmpt123's progress display costs many times its rendering.
        const double cpu_openmpt = peer("openmpt123 --quiet --render --samplerate 44100 --no-float --force "
                                        "--output-type wav '" + scratch + "." + name + "' >/dev/null 2>&1");
#ifdef OSTREL_MODRENDER
        const std::string ours_wav = scratch + ".ostrel.wav";
        // -s passes the same 300-second limit that the in-process run uses.
        const double cpu_process = peer(std::string("'") + OSTREL_MODRENDER + "' '" + path + "' -o '" + ours_wav +
                                        "' -s " + std::to_string(int(LIMIT_SECONDS)) + " >/dev/null 2>&1");
        const double audio_process = wav_seconds(ours_wav);
        std::remove(ours_wav.c_str());
#else
        // When the renderer's path is not built in, every module prints a failed process row and
        // the all_ostrel_process row is left out.
        const double cpu_process = -1.0;
        const double audio_process = 0.0;
#endif
        const double audio_xmp = wav_seconds(scratch + ".wav");
        const double audio_openmpt = wav_seconds(scratch + "." + name + ".wav");
        std::remove((scratch + ".wav").c_str());
        std::remove((scratch + "." + name).c_str());
        std::remove((scratch + "." + name + ".wav").c_str());
        // When a peer wrote no audio, the module is left out of every total, including the
        // engine's own.
        if (audio_xmp <= 0.0 || audio_openmpt <= 0.0) {
            std::printf("%s_peers failed -\n", name.c_str());
            continue;
        }
        std::printf("%s_audio %.3f s\n", name.c_str(), audio);
        std::printf("%s_ostrel %.6f cpu_s_per_audio_s\n", name.c_str(), cpu_ours / audio);
        if (cpu_process >= 0.0 && audio_process > 0.0) {
            std::printf("%s_ostrel_process %.6f cpu_s_per_audio_s\n", name.c_str(), cpu_process / audio_process);
            total_process += cpu_process;
            total_audio_process += audio_process;
        } else {
            std::printf("%s_ostrel_process failed -\n", name.c_str());
        }
        std::printf("%s_xmp %.6f cpu_s_per_audio_s\n", name.c_str(), cpu_xmp / audio_xmp);
        std::printf("%s_openmpt123 %.6f cpu_s_per_audio_s\n", name.c_str(), cpu_openmpt / audio_openmpt);
        // CPU time and audio time are summed separately, so the all_ rows weigh each module by its
        // length instead of averaging the ratios.
        total_ours += cpu_ours;
        total_xmp += cpu_xmp;
        total_openmpt += cpu_openmpt;
        total_audio += audio;
        total_audio_xmp += audio_xmp;
        total_audio_openmpt += audio_openmpt;
    }
    std::printf("all_ostrel %.6f cpu_s_per_audio_s\n", total_ours / total_audio);
    if (total_audio_process > 0.0) {
        std::printf("all_ostrel_process %.6f cpu_s_per_audio_s\n", total_process / total_audio_process);
    }
    std::printf("all_xmp %.6f cpu_s_per_audio_s\n", total_xmp / total_audio_xmp);
    std::printf("all_openmpt123 %.6f cpu_s_per_audio_s\n", total_openmpt / total_audio_openmpt);
    return 0;
}
