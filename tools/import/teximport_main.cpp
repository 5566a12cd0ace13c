// teximport IMAGE BASE NAME: an image file made into a texture, sprite,
// picture or icon of the game base BASE. Nothing is written unless the whole
// import succeeds.
#include "tools/fsys/write_bytes.h"
#include "tools/import/image_import.h"
#include "tools/import/palette_quantise.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// parse and OPTIONS each list the options apart from this text, so a new option has to be added to
// all three.
constexpr const char* USAGE =
    "usage: teximport [options] IMAGE BASE NAME\n"
    "Reads IMAGE (PNG, JPEG, TGA or BMP) and writes it into the game base BASE:\n"
    "  BASE/textures/RESOURCE/NAME.cmt  a texture (the default)\n"
    "  BASE/textures/sprites/NAME.cmt   a sprite, with --sprite\n"
    "  BASE/pictures/sizeNN/NAME.cpc    a picture, with --picture (\".cic\", an icon,\n"
    "                                   when the image has alpha)\n"
    "NAME and RESOURCE are 1 to 8 characters. IMAGE is a file of at most 512 MB\n"
    "holding at most 64 megapixels, 32768 pixels a side.\n"
    "options:\n"
    "  --sprite          a sprite for @create_sprite, see-through where the image's\n"
    "                    alpha is\n"
    "  --picture         a picture, or an icon when the image has alpha\n"
    "  --icon            an icon for @set_icon_name even when the image has no alpha\n"
    "  --resource RES    the texture's resource (default \"game\")\n"
    "  --resize          fit a size the form can't take instead of refusing it\n"
    "  --fit HOW         --resize, and how it brings an image to a size of another\n"
    "                    shape (a texture's sides are powers of two, so 640 x 427\n"
    "                    becomes 256 x 256): stretch (the default) out of shape;\n"
    "                    crop, scaled to cover the size and cut to its middle; pad,\n"
    "                    scaled to fit in it and centred on a border, transparent\n"
    "                    on sprites and black on textures\n"
    "  --dither          spread colour errors over neighbouring texels (the default\n"
    "                    for pictures and icons)\n"
    "  --no-dither       never spread them (the default for textures and sprites)\n"
    "  -h, --help        show this and write nothing\n";

constexpr const char* DEFAULT_RESOURCE = "game";
// name_fault's messages write out '1 to 8' themselves, so a change here means changing that text
// too.
constexpr size_t NAME_MAX_LENGTH = 8;

struct Command {
    std::string image;
    std::string base;
    std::string name;
    std::string resource = DEFAULT_RESOURCE;
    // Kept apart from resource, which always holds a value, so that parse can refuse an explicit
    // --resource for sprites, pictures and icons.
    bool resource_given = false;
    tools::ImageImport how;
    // Picture and icon stay out of how.form, because write_picture picks Icon or Picture only once
    // the image is loaded and its alpha is known.
    bool picture = false;
    bool icon = false;
};

constexpr const char* OPTIONS[] = {"--sprite", "--picture", "--icon",     "--resource",
                                   "--resize", "--fit",     "--dither", "--no-dither"};
const tools::ToolUsage TOOL_USAGE{"teximport", USAGE, OPTIONS};

int usage_error(const std::string& what)
{
    std::fprintf(stderr, "teximport: %s\n", what.c_str());
    return tools::usage_error(TOOL_USAGE);
}

// Exit code 1, with no usage text shown.
int fail(const std::string& what)
{
    std::fprintf(stderr, "teximport: %s\n", what.c_str());
    return 1;
}

// Empty when the word may name a file of the engine's; else why not.
std::string name_fault(const char* what, const std::string& name)
{
    // The length is counted in bytes, so 'brickwall' (9) and the empty word are both refused.
    if (name.empty() || name.size() > NAME_MAX_LENGTH) {
        return std::string(what) + " '" + name + "' must be 1 to 8 characters long";
    }
    // RESOURCE becomes a folder of the path just as it is written, so a slash or '..' would put
    // the file outside textures.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." || name == "..") {
        return std::string(what) + " '" + name + "' must be a plain file name";
    }
    return {};
}

// 0 to go on, else the exit code (after usage or an error was shown).
int parse(int argc, char** argv, Command& c)
{
    // Every word that is no known option lands here, including an unknown '--x', and counts as one
    // of the three.
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sprite") {
            c.how.form = tools::ImageForm::Sprite;
        } else if (a == "--picture") {
            c.picture = true;
        } else if (a == "--icon") {
            c.icon = true;
        } else if (a == "--resize") {
            c.how.resize = true;
        } else if (a == "--dither") {
            c.how.dither = tools::Dither::On;
        } else if (a == "--no-dither") {
            c.how.dither = tools::Dither::Off;
        } else if (a == "--fit") {
            // A missing value reads as empty and falls into the error branch.
            const std::string how = i + 1 < argc ? argv[i + 1] : "";
            if (how == "stretch") {
                c.how.fit = tools::Fit::Stretch;
            } else if (how == "crop") {
                c.how.fit = tools::Fit::Crop;
            } else if (how == "pad") {
                c.how.fit = tools::Fit::Pad;
            } else {
                return usage_error("--fit takes stretch, crop or pad");
            }
            // --fit implies --resize; the ++i skips its value.
            c.how.resize = true;
            ++i;
        } else if (a == "--resource") {
            if (i + 1 >= argc) {
                return usage_error("--resource needs a name");
            }
            // The next word is taken whatever it is, so '--resource --sprite' names the resource
            // '--sprite'.
            c.resource = argv[++i];
            c.resource_given = true;
        } else {
            words.push_back(a);
        }
    }
    if (words.size() != 3) {
        return usage_error("needs IMAGE, BASE and NAME");
    }
    c.image = words[0];
    c.base = words[1];
    c.name = words[2];
    // --picture together with --icon counts as one form.
    const int forms = (c.how.form == tools::ImageForm::Sprite ? 1 : 0) + (c.picture || c.icon ? 1 : 0);
    if (forms > 1) {
        return usage_error("--sprite and --picture/--icon make different files; give one");
    }
    if (c.resource_given && forms != 0) {
        return usage_error("--resource names a texture's folder; sprites, pictures and icons have their own");
    }
    // NAME is checked first. RESOURCE is checked even when it goes unused, and the default passes.
    for (const std::string& fault : {name_fault("NAME", c.name), name_fault("RESOURCE", c.resource)}) {
        if (!fault.empty()) {
            return fail(fault);
        }
    }
    return 0;
}

bool make_directories(const std::filesystem::path& dir, std::string& error)
{
    std::error_code code;
    // The error_code form does not throw, and a folder that already exists is not an error.
    std::filesystem::create_directories(dir, code);
    if (code) {
        error = "can't make the folder '" + dir.string() + "': " + code.message();
        return false;
    }
    return true;
}

// An import refused: the reason, and the way out when the size was it.
int import_failure(const Command& c, const std::string& error)
{
    return fail("'" + c.image + "' " + error + (c.how.resize ? "" : "; --resize makes it"));
}

void warn(const Command& c, const tools::ImportReport& r, int width, int height)
{
    for (const std::string& w : tools::import_warnings(c.image, c.how, r, width, height)) {
        std::fprintf(stderr, "teximport: warning: %s\n", w.c_str());
    }
}

// Any count other than 1, including 0, reads 'entries'.
const char* entries(int n) { return n == 1 ? "entry" : "entries"; }

int write_texture(const Command& c, const tools::RgbaImage& image)
{
    tools::ImportedTexture t;
    std::string error;
    // The import runs before any folder is made, so a refused image leaves the base untouched.
    if (!tools::import_texture(image, c.how, t, error)) {
        return import_failure(c, error);
    }
    const bool sprite = c.how.form == tools::ImageForm::Sprite;
    // Sprites always go to 'sprites', whatever the resource.
    const std::filesystem::path dir = std::filesystem::path(c.base) / "textures" / (sprite ? "sprites" : c.resource);
    const std::filesystem::path path = dir / (c.name + ".cmt");
    if (!make_directories(dir, error)) {
        return fail(error);
    }
    if (!tools::write_bytes(path.string().c_str(), tools::cmt_bytes(t.levels))) {
        return fail("can't write '" + path.string() + "'");
    }
    warn(c, t.report, t.levels.width, t.levels.height);
    std::printf("teximport: wrote %s (%s %d x %d, %zu levels, %d palette %s)\n", path.string().c_str(),
                sprite ? "sprite" : "texture", t.levels.width, t.levels.height, t.levels.index.size(),
                t.report.palette_used, entries(t.report.palette_used));
    return 0;
}

// how is a copy, so the form chosen here leaves c.how as it was; import_failure still reads
// c.how.resize, which is the same in both.
int write_picture(const Command& c, tools::ImageImport how, const tools::RgbaImage& image)
{
    how.form = c.icon || image.has_alpha ? tools::ImageForm::Icon : tools::ImageForm::Picture;
    tools::ImportedPicture p;
    std::string error;
    if (!tools::import_picture(image, how, p, error)) {
        return import_failure(c, error);
    }
    const int width = static_cast<int>(p.picture.width);
    const int height = static_cast<int>(p.picture.height);
    // The folder comes from the size after import, which --resize may have changed.
    const char* const size_dir = tools::picture_size_directory(width, height);
    if (!tools::write_picture(c.base, size_dir, c.name.c_str(), p.picture)) {
        return fail("can't write the picture '" + c.name + "' under '" + c.base + "'");
    }
    warn(c, p.report, width, height);
    // Built only for the message, from the same base, folder and name given to write_picture.
    const std::filesystem::path path = std::filesystem::path(c.base) / "pictures" / size_dir /
                                       (c.name + (p.picture.icon ? ".cic" : ".cpc"));
    std::printf("teximport: wrote %s (%s %d x %d, %d palette %s)\n", path.string().c_str(),
                p.picture.icon ? "icon" : "picture", width, height, p.report.palette_used,
                entries(p.report.palette_used));
    return 0;
}

} // namespace

namespace {

int run(int argc, char** argv)
{
    // Help is answered before parsing, and it ends the run with the code it returns.
    if (const std::optional<int> done = tools::answer_usage(TOOL_USAGE, argc, argv)) {
        return *done;
    }
    Command c;
    if (const int code = parse(argc, argv, c); code != 0) {
        return code;
    }
    tools::RgbaImage image;
    std::string error;
    if (!tools::load_image(c.image, image, error)) {
        return fail(tools::quoted(c.image, error) + "; nothing written");
    }
    // A picture or icon goes first; parse has already refused either one combined with --sprite.
    if (c.picture || c.icon) {
        return write_picture(c, c.how, image);
    }
    return write_texture(c, image);
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("teximport", run, argc, argv); }
