// levelgen [options] OUT.map: writes a brush map as a level editor saves it,
// and the pictures of its textures, from a seed.
#include "tools/levelgen/level_generator.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* USAGE =
    "usage: levelgen [--seed N] [--brushes N] [--open arena|hills] [--standard] [--leak] [--textures DIR] OUT.map\n"
    "Writes a level of rooms joined by corridors, as a level editor saves it,\n"
    "and the PNG pictures of its textures.\n"
    "options:\n"
    "  --seed N        the level drawn (default 1); the same seed, the same level\n"
    "  --brushes N     rooms are added until the level has N brushes (100 to 100000, default 400)\n"
    "  --open KIND     beyond the start room one open area instead of rooms: a\n"
    "                  deathmatch arena, or hills of terrain under the sky\n"
    "  --standard      the standard texture form (default: Valve 220)\n"
    "  --leak          leave a hole in an outer wall\n"
    "  --textures DIR  where the pictures go (default: textures/ beside OUT.map)\n"
    "  -h, --help      show this and write nothing\n";
constexpr const char* OPTIONS[] = {"--seed", "--brushes", "--open", "--standard", "--leak", "--textures"};
const tools::ToolUsage TOOL_USAGE{"levelgen", USAGE, OPTIONS};

// Parses a base-10 word into out; true only when at least one digit was read, nothing follows it
// and the value lies in [lo, hi], so "12x" fails at the 'x' and "" fails because end stays at
// word.
bool number(const char* word, long lo, long hi, long& out)
{
    char* end = nullptr;
    out = std::strtol(word, &end, 10);
    return end != word && *end == '\0' && out >= lo && out <= hi;
}

int run(int argc, char** argv)
{
    // When answer_usage gives an exit code, run returns it at once, before any option is read or
    // anything is written.
    if (const std::optional<int> done = tools::answer_usage(TOOL_USAGE, argc, argv)) {
        return *done;
    }
    levelgen::LevelOptions options;
    std::string out;
    std::string textures;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long n = 0;
        // Checked before the ++i in the branches below, so a value-taking option at the end, as in
        // "levelgen out.map --seed", never reads past argv.
        if ((a == "--seed" || a == "--brushes" || a == "--open" || a == "--textures") && i + 1 >= argc) {
            std::fprintf(stderr, "levelgen: %s needs a value\n", a.c_str());
            return tools::usage_error(TOOL_USAGE);
        }
        if (a == "--seed") {
            // The range is exactly that of uint32_t, so the cast below keeps the value unchanged.
            if (!number(argv[++i], 0, 0xFFFFFFFFL, n)) {
                std::fprintf(stderr, "levelgen: --seed takes 0 to 4294967295\n");
                return 2;
            }
            options.seed = static_cast<uint32_t>(n);
        } else if (a == "--brushes") {
            // Out-of-range counts stop here with exit code 2; generate_level only ever sees 100 to
            // BRUSHES_MOST.
            if (!number(argv[++i], 100, levelgen::BRUSHES_MOST, n)) {
                std::fprintf(stderr, "levelgen: --brushes takes 100 to %d\n", levelgen::BRUSHES_MOST);
                return 2;
            }
            options.brushes = static_cast<int>(n);
        } else if (a == "--open") {
            const std::string kind = argv[++i];
            if (kind != "arena" && kind != "hills") {
                std::fprintf(stderr, "levelgen: --open takes arena or hills\n");
                return 2;
            }
            options.layout = kind == "arena" ? levelgen::Layout::ARENA : levelgen::Layout::TERRAIN;
        } else if (a == "--standard") {
            options.form = levelgen::TextureForm::STANDARD;
        } else if (a == "--leak") {
            options.leak = true;
        } else if (a == "--textures") {
            // An empty value leaves textures empty, so the default below still applies.
            textures = argv[++i];
        } else if (out.empty()) {
            out = a;
        } else {
            return tools::usage_error(TOOL_USAGE);
        }
    }
    if (out.empty()) {
        return tools::usage_error(TOOL_USAGE);
    }
    if (textures.empty()) {
        // "maps/a.map" gives "maps/textures"; a bare "a.map" has an empty parent, giving
        // "textures" in the working directory.
        textures = (std::filesystem::path(out).parent_path() / "textures").string();
    }
    const levelgen::GeneratedLevel level = levelgen::generate_level(options);
    std::string error;
    // Pictures are written first, so when they fail run returns 1 before the .map file is ever
    // opened and that file is left as it was.
    if (!levelgen::write_pictures(level.pictures, textures, error)) {
        std::fprintf(stderr, "levelgen: %s\n", error.c_str());
        return 1;
    }
    // Binary, so the CR LF line ends in the text reach the file as they stand, with no newline
    // translation.
    std::ofstream file(out, std::ios::binary);
    file << level.text;
    file.close();
    // Checked after close so that a failure to open, to write or in the final flush all show up
    // here.
    if (!file) {
        std::fprintf(stderr, "levelgen: can't write %s\n", out.c_str());
        return 1;
    }
    std::fprintf(stderr, "levelgen: wrote %s: %d rooms, %d brushes; pictures under %s\n", out.c_str(),
                 level.facts.rooms, level.facts.brushes, textures.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("levelgen", run, argc, argv); }
