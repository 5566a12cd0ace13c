/*
 * Brings up the OpenGL side. init reads and logs the driver strings, matches the renderer to a row
 * of known cards and loads the multitexture entry points and the first known extension. It then
 * links the GL configuration variables, forces per-card settings, starts the texture manager and
 * sets the initial fixed-function state. The variables array and state cache live in
 * GLSys::detail, where other GL code reaches them. check_texture_variables flushes or rebudgets
 * textures as settings change, and close shuts the texture manager and releases every variable
 * slot.
 */
#include "gl/gl_bind.h"

#include "core/config_variable.h"
#include "core/kassert.h"
#include "core/print.h"
#include "gl/gl_bind_internal.h"
#include "gl/gl_ext.h"
#include "gl/gl_texture_manager.h"
#include "host/host_gl.h"
#include "host/host_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace GLSys::detail {

// Holds one slot per GLSys::Variable, null until link_variables fills it. is_true and int_value
// read a null slot as false and 0.
ConfigVariable* variables[VARIABLES] = {};
StateCache state;

bool is_true(Variable v) { return variables[v] != nullptr && variables[v]->is_true(); }

int32_t int_value(Variable v) { return variables[v] != nullptr ? variables[v]->int_value() : 0; }

} // namespace GLSys::detail

using namespace GLSys::detail;

namespace {

constexpr uint32_t GL_VARIABLE_FLAGS = 0x100;

struct VariableInfo {
    int type;
    const char* name;
    const char* default_text;
};

// Linked in this order.
constexpr VariableInfo VARIABLE_INFO[GLSys::VARIABLES] = {
    {CVTYPE_INT, "GL_TextureHandles", "16384"},
    {CVTYPE_INT, "GL_TextureCacheSize", "262144"},
    {CVTYPE_BOOL, "R_TFilter", "True"},
    {CVTYPE_BOOL, "R_LFilter", "True"},
    {CVTYPE_INT, "R_FirstMipmap", "0"},
    {CVTYPE_BOOL, "R_Mipmapping", "True"},
    {CVTYPE_BOOL, "R_Trilinear", nullptr},
    {CVTYPE_BOOL, "GL_ReadZbuffer", "True"},
    {CVTYPE_FLOAT, "R_Gamma", "1.0"},
    {CVTYPE_BOOL, "GL_Overbright", "True"},
    {CVTYPE_BOOL, "GL_SquareTextures", nullptr},
    {CVTYPE_INT, "GL_TextureFormat", nullptr},
    {CVTYPE_BOOL, "GL_Finish", nullptr},
};

// The enumerators are rows of RENDERER_NAMES, so the two lists must stay in the same order.
enum Renderer { GENERIC_GDI, RIVA_128, VOODOO, RAGE_PRO, RIVA_TNT };

constexpr const char* RENDERER_NAMES[GL_RENDERERS] = {"Generic GDI", "RIVA 128", "3Dfx", "RAGE PRO", "RIVA TNT"};

// The settings forced at start-up do not count as changes by the user.
constexpr GLSys::Variable QUIET_AFTER_INIT[] = {
    GLSys::V_TEXTURE_HANDLES, GLSys::V_TEXTURE_CACHE_SIZE, GLSys::V_GAMMA,      GLSys::V_TFILTER,
    GLSys::V_LFILTER,         GLSys::V_FIRST_MIPMAP,       GLSys::V_MIPMAPPING, GLSys::V_TRILINEAR,
    GLSys::V_OVERBRIGHT,      GLSys::V_SQUARE_TEXTURES,    GLSys::V_TEXTURE_FORMAT,
};

// Changing these needs the textures uploaded again.
constexpr GLSys::Variable TEXTURE_VARIABLES[] = {
    GLSys::V_TFILTER,    GLSys::V_LFILTER,         GLSys::V_FIRST_MIPMAP,   GLSys::V_MIPMAPPING,
    GLSys::V_TRILINEAR,  GLSys::V_SQUARE_TEXTURES, GLSys::V_TEXTURE_FORMAT,
};

// Cached by init. renderer_row stays -1 until init runs, and also when no known name matches.
const char* gl_vendor = nullptr;
const char* gl_renderer = nullptr;
const char* gl_version = nullptr;
const char* gl_extensions_text = nullptr;
int renderer_row = -1;

// The multitexturing entry points, null without them.
using ActiveTextureFunction = void (*)(GLenum);
ActiveTextureFunction active_texture_function = nullptr;
ActiveTextureFunction client_active_texture_function = nullptr;
constexpr GLenum FIRST_TEXTURE_UNIT = 0x84C0; // GL_TEXTURE0

void load_multitexture(const char* version, const char* extensions)
{
    // Both pointers are cleared first, so a failed lookup leaves none from an earlier call.
    active_texture_function = nullptr;
    client_active_texture_function = nullptr;
    int major = 0;
    int minor = 0;
    // Version 1.3 and later has the unsuffixed names. For example, "1.2.1" scans as 1.2, so it
    // needs GL_ARB_multitexture in the list and takes the ARB names. With neither, there is no
    // multitexturing.
    const bool core = version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
                      (major > 1 || (major == 1 && minor >= 3));
    const char* suffix = core ? "" : gl_extension_listed(extensions, "GL_ARB_multitexture") ? "ARB" : nullptr;
    if (suffix == nullptr) {
        return;
    }
    const std::string active = std::string("glActiveTexture") + suffix;
    const std::string client = std::string("glClientActiveTexture") + suffix;
    auto* const a = reinterpret_cast<ActiveTextureFunction>(host::gl_proc_address(active.c_str()));
    auto* const c = reinterpret_cast<ActiveTextureFunction>(host::gl_proc_address(client.c_str()));
    // The two pointers are only ever set together, so has_multitexture being true means both calls
    // are present.
    if (a != nullptr && c != nullptr) {
        active_texture_function = a;
        client_active_texture_function = c;
    }
}

const char* gl_string(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }

// A driver may give no string; the logs and comparisons then see an empty one.
const char* shown(const char* text) { return text != nullptr ? text : ""; }

// A driver's extension list runs to thousands of characters, more than the
// print ring holds: it goes out in lines of whole names, each well inside it.
constexpr size_t EXTENSION_LINE = 1000;

void print_extensions(const char* text)
{
    const char* rest = shown(text);
    do {
        // For example, with a 2500-character list, n starts at 1000 and backs off to the space at
        // or before it, say 990, so 990 characters print. The loop then repeats on the rest. The
        // do-while prints one line even for an empty list.
        size_t n = std::strlen(rest);
        if (n > EXTENSION_LINE) {
            n = EXTENSION_LINE;
            // A name longer than a line is cut; any other ends the line whole.
            while (n > 0 && rest[n] != ' ') {
                --n;
            }
            if (n == 0) {
                n = EXTENSION_LINE;
            }
        }
        size_t shown_n = n;
        // Trailing spaces are trimmed only from what is printed; rest still advances by the full
        // n.
        while (shown_n > 0 && rest[shown_n - 1] == ' ') {
            --shown_n;
        }
        print_format(P_MESSAGE, "OpenGL extensions: %.*s", static_cast<int>(shown_n), rest);
        rest += n;
        // Skips the spaces between names so the next line starts on one. The loop ends once only
        // spaces were left.
        while (*rest == ' ') {
            ++rest;
        }
    } while (*rest != '\0');
}

int link_variables()
{
    // cvar_list must be set before init.
    K_ASSERT(cvar_list);
    for (int i = 0; i < GLSys::VARIABLES; ++i) {
        // Slots that are already filled are kept, so a later call links only the missing ones.
        if (variables[i] == nullptr) {
            const VariableInfo& info = VARIABLE_INFO[i];
            variables[i] = cvar_list->link(info.type, GL_VARIABLE_FLAGS, info.name, info.default_text, 0);
        }
        if (variables[i] == nullptr) {
            // Any variable that fails to link fails the whole call, and the slots already linked
            // stay linked.
            return 0;
        }
    }
    return 1;
}

bool take_changed(GLSys::Variable v) { return variables[v] != nullptr && variables[v]->check_changed(); }

} // namespace

namespace GLSys {

int match_renderer(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    for (int i = 0; i < GL_RENDERERS; ++i) {
        // Compares only as many characters as the known name has. For example, "RIVA TNT2/AGP"
        // matches row 4, because its first 8 characters equal "RIVA TNT".
        if (std::strncmp(RENDERER_NAMES[i], text, std::strlen(RENDERER_NAMES[i])) == 0) {
            return i;
        }
    }
    return -1;
}

const char* renderer_name(int index) { return index >= 0 && index < GL_RENDERERS ? RENDERER_NAMES[index] : nullptr; }

void force_renderer_settings(int index)
{
    // Row -1 and GENERIC_GDI force nothing. The slots are used without a null check, so
    // link_variables must have succeeded first, as it has whenever init reaches this call.
    if (index == VOODOO) {
        variables[V_READ_ZBUFFER]->set_bool(0);
    }
    if (index == RIVA_128) {
        variables[V_GAMMA]->set_float(0.75f);
        variables[V_OVERBRIGHT]->set_bool(0);
        variables[V_SQUARE_TEXTURES]->set_bool(1);
    }
    if (index == RAGE_PRO) {
        variables[V_TEXTURE_FORMAT]->set_int(1);
    }
    if (index == VOODOO || index == RIVA_TNT) {
        variables[V_FINISH]->set_bool(1);
    }
}

int init()
{
    gl_vendor = gl_string(GL_VENDOR);
    gl_renderer = gl_string(GL_RENDERER);
    gl_version = gl_string(GL_VERSION);
    gl_extensions_text = gl_string(GL_EXTENSIONS);
    // A GL error from the string queries fails init before anything is logged or linked.
    if (report_errors("GetString from GLSys::init()") != 0) {
        return 0;
    }
    print_format(P_MESSAGE, "OpenGL vendor: %s", shown(gl_vendor));
    print_format(P_MESSAGE, "OpenGL renderer: %s", shown(gl_renderer));
    print_format(P_MESSAGE, "OpenGL version: %s", shown(gl_version));
    print_extensions(gl_extensions_text);

    renderer_row = match_renderer(gl_renderer);

    load_multitexture(gl_version, gl_extensions_text);
    // Only the first known extension is tried here. Its name is logged when load returns nonzero.
    if (gl_extensions[0].load(gl_extensions_text, gl_known_extensions[0]) != 0) {
        print_format(P_MESSAGE, "OpenGL: registered extension %s", gl_extensions[0].name);
    }

    if (link_variables() == 0) {
        return 0;
    }
    force_renderer_settings(renderer_row);

    // The cache size variable is in kilobytes, and texture_cache_bytes converts it to bytes under
    // the machine cap.
    if (gl_texture_manager.init(int_value(V_TEXTURE_HANDLES), texture_cache_bytes(int_value(V_TEXTURE_CACHE_SIZE))) ==
        0) {
        return 0;
    }
    for (const Variable v : QUIET_AFTER_INIT) {
        take_changed(v);
    }

    glEnable(GL_DITHER);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // The cache is reset, and each state is then set through its setter, so the cache and GL agree
    // from here on. Culling is written to both directly.
    state = StateCache{};
    state.culling = 0;
    glDisable(GL_CULL_FACE);
    set_polygon_mode(2);
    set_depth(2);
    set_texturing(1);
    set_blending(0);
    return 1;
}

void close()
{
    gl_texture_manager.close();
    for (ConfigVariable*& v : variables) {
        release_variable(v);
    }
}

void finish()
{
    if (is_true(V_FINISH)) {
        glFinish();
    }
}

void check_texture_variables()
{
    bool flush = false;
    for (const Variable v : TEXTURE_VARIABLES) {
        // The call comes before ||, so every variable is taken even after one has changed. Written
        // the other way round, the short-circuit would skip the later ones.
        flush = take_changed(v) || flush;
    }
    if (flush) {
        gl_texture_manager.flush();
    }
    // The budget applies at once; the pool of names is made at start-up.
    if (take_changed(V_TEXTURE_CACHE_SIZE)) {
        gl_texture_manager.set_budget(texture_cache_bytes(int_value(V_TEXTURE_CACHE_SIZE)));
    }
    if (take_changed(V_TEXTURE_HANDLES)) {
        print_string(P_MESSAGE, "You must reset the video mode for this variable to take effect");
    }
}

bool has_multitexture() { return active_texture_function != nullptr; }

void active_texture(int unit)
{
    if (active_texture_function != nullptr) {
        // For example, unit 2 passes 0x84C2. Without multitexture, the call does nothing.
        active_texture_function(FIRST_TEXTURE_UNIT + static_cast<GLenum>(unit));
    }
}

void client_active_texture(int unit)
{
    if (client_active_texture_function != nullptr) {
        client_active_texture_function(FIRST_TEXTURE_UNIT + static_cast<GLenum>(unit));
    }
}

int64_t texture_cache_bytes(int32_t kilobytes)
{
    const size_t memory = host::physical_bytes();
    // For example, with 8 GiB of physical memory the cap is 2 GiB, so the default 262144 KB gives
    // 256 MiB. A negative size gives 0. When physical_bytes reports 0, there is no cap.
    const int64_t machine = memory > 0 ? static_cast<int64_t>(memory / 4) : INT64_MAX;
    return std::min(static_cast<int64_t>(std::max(kilobytes, 0)) * 1024, machine);
}

float read_depth(int32_t x, int32_t y)
{
    // With GL_ReadZbuffer off, which is forced for the 3Dfx row, every point reads as the far
    // value 1.0.
    if (!is_true(V_READ_ZBUFFER)) {
        return 1.0f;
    }
    GLfloat depth = 1.0f;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

void call_extension(int ext, int function, uint32_t a, const void* b)
{
    // ext must index a known extension.
    K_ASSERT(ext >= 0 && ext < GL_KNOWN_EXTENSIONS);
    gl_extensions[ext].call(function, a, b);
}

const char* vendor() { return gl_vendor; }
const char* renderer() { return gl_renderer; }
const char* version() { return gl_version; }
const char* extensions() { return gl_extensions_text; }
int renderer_index() { return renderer_row; }

// An index out of range gives null.
ConfigVariable* variable(Variable v) { return v >= 0 && v < VARIABLES ? variables[v] : nullptr; }

} // namespace GLSys
