/*
 * Turns the program's arguments into an ImportJob. The three value options set the placement's
 * scale, its up axis and the cycle's frame rate, and --simplify sets a flag. Every other word is
 * kept in order as a plain argument: the last is the name, the one before it the base, and all
 * earlier ones are the OBJ sources. Options may therefore stand anywhere among the plain
 * arguments. USAGE and OPTIONS are exported for the shared usage handling.
 */
#include "tools/modelimport/import_arguments.h"

#include <cstdlib>

namespace modelimport {

const char* const USAGE =
    "usage: modelimport [options] MODEL.obj [MORE.obj ...] BASE NAME\n"
    "Writes the mesh model BASE/models/NAME.txt, its skins BASE/models/NAME0.cmt, ...\n"
    "(one a material, from its diffuse image; NAME cut to 7 characters) and the\n"
    "meta-model BASE/models/NAME.tmm, so that @create_mesh_model \"NAME\" shows it.\n"
    "NAME has at most 8 characters. An OBJ file is at most 64 MB, a material\n"
    "library (MTL) 16 MB, an image 512 MB.\n"
    "Several OBJ files (the same points, moved) become the frames of one cycle.\n"
    "options:\n"
    "  --scale S   world units an OBJ unit (default 1)\n"
    "  --up y|z    the model's up axis (default y, as modelling programs save;\n"
    "              its front, +z, then faces a heading of 0)\n"
    "  --rate R    frames a second of the cycle (default 10)\n"
    "  --simplify  reduce a mesh of more than 2048 vertices or triangles to fit,\n"
    "              keeping its seams and texture coordinates; a polygon has at\n"
    "              most 65536 corners\n"
    "  -h, --help  this text\n";

namespace {

constexpr const char* OPTION_NAMES[] = {"--scale", "--up", "--rate", "--simplify"};

// True with `value` set only when the whole text is a number above 0 and at most 1e6. An empty
// text, characters left after the number, NaN (which fails `v > 0`), zero, a negative number or
// infinity give false and leave `value` as it was.
bool positive(const std::string& text, float& value)
{
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v > 0.0f) || v > 1e6f) {
        return false;
    }
    value = v;
    return true;
}

} // namespace

const std::span<const char* const> OPTIONS = OPTION_NAMES;

bool parse_arguments(const std::vector<std::string>& args, ImportJob& job, std::string& error)
{
    std::vector<std::string> plain;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--simplify") {
            job.simplify = true;
            continue;
        }
        // Any word that is not one of the value options becomes a plain argument, in the order
        // given.
        if (a != "--scale" && a != "--up" && a != "--rate") {
            plain.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        // The pre-increment consumes the value, so the loop does not read it again as an option;
        // '--scale --rate' takes '--rate' as the scale and fails in positive.
        const std::string& value = args[++i];
        const bool good = a == "--scale"  ? positive(value, job.placement.scale)
                          : a == "--rate" ? positive(value, job.rate)
                                          : value == "y" || value == "z";
        if (!good) {
            error = "bad value '" + value + "' for " + a;
            return false;
        }
        // Only --up is stored after the check: positive has already written the scale or rate.
        if (a == "--up") {
            job.placement.y_up = value == "y";
        }
    }
    if (plain.size() < 3) {
        error = "a model file, a base directory and a name are needed";
        return false;
    }
    // E.g. 'a.obj b.obj out NAME' gives the sources a.obj and b.obj, the base 'out' and the name
    // 'NAME'.
    job.name = plain.back();
    job.base = plain[plain.size() - 2];
    job.sources.assign(plain.begin(), plain.end() - 2);
    return true;
}

} // namespace modelimport
