// mapgen <level> <map directory> [<base directory>]: writes the map's files,
// and the textures it names under the base directory (by default the one
// that holds "maps/<name>"). The level is a room description, or a brush
// map of a level editor (a ".map" file, or a text that opens with '{').
#include "tools/mapgen/brush_map_build.h"
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/mapgen.h"
#include "tools/mapgen/common/pass_progress.h"
#include "tools/mapgen/common/worker_pool.h"
#include "tools/support/input_file.h"
#include "tools/support/large_pages.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// read_input refuses level files larger than this.
const tools::InputKind LEVEL{"a level file", 64 * tools::MB};

constexpr const char* USAGE =
    "usage: mapgen [-q] [--threads N] [--textures DIR] [--wad DIR]... [--palette FILE]\n"
    "              LEVEL BASE/maps/NAME [BASE]\n"
    "Compiles LEVEL, a room description or a level editor's brush map (.map),\n"
    "into the map folder BASE/maps/NAME, and the textures it makes into BASE\n"
    "(by default the folder two above the map folder). LEVEL is at most 64 MB.\n"
    "Each long pass prints its name and how far it is on standard error.\n"
    "options:\n"
    "  --textures DIR  the folder of pictures a brush map's textures are found in\n"
    "                  (default: textures/ beside the .map)\n"
    "  --wad DIR       a folder the texture packages of the world's \"wad\" are looked\n"
    "                  for in, by file name, after the .map's own (repeatable)\n"
    "  --palette FILE  the palette of WAD2 packages: 768 bytes, or an image with one\n"
    "                  (default: palette.lmp beside a package, or BASE/gfx/palette.lmp)\n"
    "  --threads N     the passes' workers (1 to 1024; default: one a core); the\n"
    "                  files are the same whatever the number\n"
    "  -q              print only warnings and errors\n"
    "  -h, --help      show this and write nothing\n";
constexpr const char* OPTIONS[] = {"--textures", "--wad", "--palette", "--threads", "-q"};
const tools::ToolUsage TOOL_USAGE{"mapgen", USAGE, OPTIONS};

// The parsed command line; an empty string means that option was not given.
struct Command {
    std::string level;
    std::string directory;
    std::string base;
    std::string textures;
    std::vector<std::string> wad_folders;
    std::string palette;
    bool quiet = false;
};

// A note is a warning when it says so; -q keeps only those.
bool shown(const Command& c, const std::string& note) { return !c.quiet || note.find("warning") != std::string::npos; }

// 0 to go on, else the exit code.
int parse(int argc, char** argv, Command& c)
{
    // Options may appear anywhere; everything else is a positional word.
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--textures") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mapgen: --textures needs a folder\n");
                return tools::usage_error(TOOL_USAGE);
            }
            c.textures = argv[++i];
        } else if (a == "--wad" || a == "--palette") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mapgen: %s needs a %s\n", a.c_str(), a == "--wad" ? "folder" : "file");
                return tools::usage_error(TOOL_USAGE);
            }
            (a == "--wad" ? c.wad_folders.emplace_back() : c.palette) = argv[++i];
        } else if (a == "--threads") {
            char* end = nullptr;
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            // This rejects a missing value, no digits, trailing characters (so "8x" fails on *end)
            // and values outside 1 to 1024.
            if (i + 1 >= argc || end == argv[i + 1] || *end != '\0' || n < 1 || n > 1024) {
                std::fprintf(stderr, "mapgen: --threads takes 1 to 1024\n");
                return tools::usage_error(TOOL_USAGE);
            }
            ++i;
            // The worker count takes effect during parsing, before any pass runs.
            mapgen::set_worker_threads(static_cast<unsigned>(n));
        } else if (a == "-q") {
            c.quiet = true;
        } else {
            words.push_back(a);
        }
    }
    if (words.size() != 2 && words.size() != 3) {
        return tools::usage_error(TOOL_USAGE);
    }
    c.level = words[0];
    c.directory = words[1];
    c.base = words.size() == 3 ? words[2]
                               : (std::filesystem::path(words[1]) / ".." / "..").lexically_normal().string();
    return 0;
}

bool is_brush_map(const std::string& path, const std::string& text)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& ch : ext) {
        // Lowercasing only ASCII letters makes ".MAP" count too. Otherwise the text itself
        // decides.
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch);
    }
    return ext == ".map" || mapgen::looks_like_brush_map(text);
}

int fail(const Command& c, const std::string& error)
{
    std::fprintf(stderr, "mapgen: %s: %s\n", c.level.c_str(), error.c_str());
    return 1;
}

int write_all(const Command& c, const mapgen::MapFiles& files)
{
    std::string error;
    // Map files are written before textures; the first failure stops the rest and is reported.
    if (!mapgen::write_map_directory(files, c.directory, error) || !mapgen::write_map_textures(files, c.base, error)) {
        return fail(c, error);
    }
    return 0;
}

int room_description(const Command& c, const std::string& text)
{
    mapgen::MapFiles files;
    std::string error;
    // The known base textures are listed from the base folder, and generation is checked against
    // them.
    const bool generated = mapgen::generate_map(text, mapgen::base_texture_names(c.base), files, error);
    // Warnings are printed even when generation fails, and -q does not hide them.
    for (const std::string& warning : files.warnings) {
        std::fprintf(stderr, "mapgen: %s: %s\n", c.level.c_str(), warning.c_str());
    }
    return generated ? write_all(c, files) : fail(c, error);
}

int brush_map(const Command& c, const std::string& text)
{
    const std::filesystem::path level(c.level);
    mapgen::TextureSearch search;
    search.base = c.base;
    // Without --textures, pictures are looked for in a textures folder beside the level file.
    search.pictures = !c.textures.empty() ? c.textures : (level.parent_path() / "textures").string();
    search.packages.map_folder = level.parent_path().string();
    search.packages.folders = c.wad_folders;
    search.packages.palette_file = c.palette;
    search.packages.base = c.base;
    // The texture resource is derived from the map folder's name.
    search.resource =
        mapgen::texture_resource_of(std::filesystem::path(c.directory).lexically_normal().filename().string());
    if (!c.quiet) {
        std::fprintf(stderr, "mapgen: %s: compiling into %s (pictures from %s)\n", c.level.c_str(),
                     c.directory.c_str(), search.pictures.c_str());
    }
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    std::string error;
    // The callback prints each compile note, and -q filters the notes through shown.
    const bool built = mapgen::build_brush_map(
        text, search, files, report,
        [&c](const std::string& note) {
            if (shown(c, note)) {
                std::fprintf(stderr, "mapgen: %s: %s\n", c.level.c_str(), note.c_str());
            }
        },
        error);
    if (built) {
        return write_all(c, files);
    }
    fail(c, error);
    // When the build failed, any leak path the report carries is still written out, as a .pts
    // beside the level.
    if (!report.leak_path.empty()) {
        // The editors load the way out from the file named as the map, beside it.
        const std::filesystem::path pts = std::filesystem::path(level).replace_extension(".pts");
        std::string write_error;
        const std::string points = mapgen::write_leak_points(report.leak_path);
        if (mapgen::write_files({{pts.filename().string(), std::vector<uint8_t>(points.begin(), points.end())}},
                                pts.parent_path().empty() ? "." : pts.parent_path().string(), write_error)) {
            std::fprintf(stderr, "mapgen: wrote %s: load it in the editor to see the way out\n", pts.string().c_str());
        } else {
            std::fprintf(stderr, "mapgen: %s\n", write_error.c_str());
        }
    }
    // The exit code is 1 whether or not the points file was written.
    return 1;
}

int run(int argc, char** argv)
{
    // Help requests are answered here, before parsing.
    if (const std::optional<int> done = tools::answer_usage(TOOL_USAGE, argc, argv)) {
        return *done;
    }
    Command c;
    if (const int code = parse(argc, argv, c); code != 0) {
        return code;
    }
    std::string text;
    std::string fault;
    if (!tools::read_input(c.level, LEVEL, text, fault)) {
        std::fprintf(stderr, "mapgen: %s\n", tools::quoted(c.level, fault).c_str());
        return 1;
    }
    // The engine's messages that carry a map's name hold MAP_NAME_MOST characters.
    const std::string name = std::filesystem::path(c.directory).lexically_normal().filename().string();
    if (name.size() > mapgen::MAP_NAME_MOST) {
        std::fprintf(stderr, "mapgen: the map folder's name '%s' has %zu characters: a map's name has at most %zu\n",
                     name.c_str(), name.size(), mapgen::MAP_NAME_MOST);
        return 1;
    }
    if (!c.quiet) {
        const std::string level = c.level;
        // The lambda keeps its own copy of the level name for the progress lines. With -q no
        // progress is printed.
        mapgen::set_progress_output(
            [level](const std::string& line) { std::fprintf(stderr, "mapgen: %s: %s\n", level.c_str(), line.c_str()); });
    }
    if (is_brush_map(c.level, text)) {
        std::error_code ec;
        // The folders are checked before compiling, and an error while checking counts as missing.
        if (!c.textures.empty() && !std::filesystem::is_directory(c.textures, ec)) {
            std::fprintf(stderr, "mapgen: --textures %s: no such folder\n", c.textures.c_str());
            return 1;
        }
        for (const std::string& folder : c.wad_folders) {
            if (!std::filesystem::is_directory(folder, ec)) {
                std::fprintf(stderr, "mapgen: --wad %s: no such folder\n", folder.c_str());
                return 1;
            }
        }
        return brush_map(c, text);
    }
    // Options that only brush maps use are refused for a room description; the first one given is
    // named in the message.
    if (!c.textures.empty() || !c.wad_folders.empty() || !c.palette.empty()) {
        const char* option = !c.textures.empty() ? "--textures" : !c.wad_folders.empty() ? "--wad" : "--palette";
        std::fprintf(stderr, "mapgen: %s is for brush maps; %s is a room description\n", option, c.level.c_str());
        return tools::usage_error(TOOL_USAGE);
    }
    return room_description(c, text);
}

} // namespace

int main(int argc, char** argv)
{
    tools::run_with_large_pages(argv);
    return tools::run_tool("mapgen", run, argc, argv);
}
