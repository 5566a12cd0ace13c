/*
 * Puts OpenGL contexts on the SDL window and can send drawing into an offscreen framebuffer
 * object, the picture, of a fixed size. gl_set_pixel_format sets SDL's GL attributes and has the
 * window made again with them; contexts are then created on that window and made current.
 * gl_start_picture loads the framebuffer-object entry points, makes colour and depth renderbuffers
 * matching the window's bit depths, and leaves the picture bound; gl_swap_window copies it onto
 * the window, scaled and centred, and binds it again. One static picture serves whichever context
 * is current.
 */
#include "host/host_gl.h"

#include "host/host_picture_fit.h"
#include "host/host_window.h"

#include <SDL.h>

#include <cstring>

namespace host {
namespace {

// The picture the engine draws into: a framebuffer object with a colour and
// a depth renderbuffer.
struct Picture {
    // Loaded through SDL by each gl_start_picture and left set afterwards, since gl_end_picture
    // and gl_swap_window call them.
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;
    // Zero means there is no picture; gl_end_picture and gl_swap_window both test it.
    GLuint framebuffer = 0;
    // The colour renderbuffer is at index 0, the depth renderbuffer at index 1.
    GLuint renderbuffers[2] = {0, 0};
    int width = 0;
    int height = 0;
};

Picture picture;

bool has_extension(const char* name)
{
    const char* const list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const size_t length = std::strlen(name);
    // Each match must stand between spaces or the list's ends, so looking for "GL_X_a" in "GL_X_ab
    // GL_X_a" skips the first match and accepts the second. Without a current context glGetString
    // gives null and the result is false.
    for (const char* p = list; p != nullptr && (p = std::strstr(p, name)) != nullptr; p += length) {
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) {
            return true;
        }
    }
    return false;
}

template <typename F> bool load(F& f, const char* name)
{
    f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return f != nullptr;
}

bool load_picture_calls()
{
    // All ten entry points must load; the chain stops at the first one missing and leaves those
    // before it set.
    return has_extension("GL_ARB_framebuffer_object") && load(picture.gen_framebuffers, "glGenFramebuffers") &&
           load(picture.delete_framebuffers, "glDeleteFramebuffers") &&
           load(picture.bind_framebuffer, "glBindFramebuffer") &&
           load(picture.gen_renderbuffers, "glGenRenderbuffers") &&
           load(picture.delete_renderbuffers, "glDeleteRenderbuffers") &&
           load(picture.bind_renderbuffer, "glBindRenderbuffer") &&
           load(picture.renderbuffer_storage, "glRenderbufferStorage") &&
           load(picture.framebuffer_renderbuffer, "glFramebufferRenderbuffer") &&
           load(picture.check_framebuffer_status, "glCheckFramebufferStatus") &&
           load(picture.blit_framebuffer, "glBlitFramebuffer");
}

// The formats of the window's own buffers, so that drawing into the picture
// gives what drawing into the window gave.
GLenum colour_format()
{
    GLint red = 0;
    GLint green = 0;
    GLint alpha = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    // 5 red and 6 green bits give the 5-6-5 format; anything else gets 8 bits a channel, with
    // alpha only if the window has alpha bits.
    if (red == 5 && green == 6) {
        return GL_RGB565;
    }
    return alpha > 0 ? GL_RGBA8 : GL_RGB8;
}

GLenum depth_format()
{
    GLint depth = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    // 24 depth bits give a 24-bit buffer, 32 give 32, and 16 or fewer, or none reported, give 16.
    return depth > 24 ? GL_DEPTH_COMPONENT32 : (depth > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16);
}

} // namespace

bool gl_set_pixel_format(int colour_bits, int depth_bits)
{
    if (!window_exists()) {
        SDL_SetError("no window");
        return false;
    }
    // colour_bits 16 asks for 5-6-5; 24 or 32 ask for 8 bits each of red, green and blue; alpha is
    // never requested.
    const int channel = colour_bits <= 16 ? 5 : 8;
    // Attributes from an earlier call are cleared first, so only these ones apply to the new
    // window.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colour_bits <= 16 ? 6 : 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer draws with the fixed-function calls of OpenGL 1.1.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    return window_recreate_opengl();
}

GLContext gl_create_context()
{
    SDL_Window* const window = window_sdl();
    if (window == nullptr) {
        SDL_SetError("no window");
        return nullptr;
    }
    return SDL_GL_CreateContext(window);
}

bool gl_make_current(GLContext context)
{
    // A null context is passed with a null window, which leaves no context current.
    return SDL_GL_MakeCurrent(context != nullptr ? window_sdl() : nullptr, context) == 0;
}

void gl_delete_context(GLContext context)
{
    if (context != nullptr) {
        SDL_GL_DeleteContext(context);
    }
}

bool gl_start_picture(int width, int height)
{
    // Ending an earlier picture also binds framebuffer 0, so the formats below are read from the
    // window's buffers, not from the old picture.
    gl_end_picture();
    // The size and the extension are checked before any GL object is made, so a false result here
    // leaves nothing to free.
    if (width <= 0 || height <= 0 || !load_picture_calls()) {
        return false;
    }
    const GLenum colour = colour_format();
    const GLenum depth = depth_format();
    picture.gen_framebuffers(1, &picture.framebuffer);
    picture.gen_renderbuffers(2, picture.renderbuffers);
    picture.bind_renderbuffer(GL_RENDERBUFFER, picture.renderbuffers[0]);
    picture.renderbuffer_storage(GL_RENDERBUFFER, colour, width, height);
    picture.bind_renderbuffer(GL_RENDERBUFFER, picture.renderbuffers[1]);
    picture.renderbuffer_storage(GL_RENDERBUFFER, depth, width, height);
    picture.bind_renderbuffer(GL_RENDERBUFFER, 0);
    // Bound for both reading and drawing, so the engine's draws and reads go to the picture until
    // it ends.
    picture.bind_framebuffer(GL_FRAMEBUFFER, picture.framebuffer);
    picture.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, picture.renderbuffers[0]);
    picture.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, picture.renderbuffers[1]);
    if (picture.check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        gl_end_picture();
        (void)glGetError();
        return false;
    }
    picture.width = width;
    picture.height = height;
    // The viewport takes the picture's size, whatever the size of the window.
    glViewport(0, 0, width, height);
    return true;
}

void gl_end_picture()
{
    // Without a picture there is nothing to do, so the call may be repeated.
    if (picture.framebuffer == 0) {
        return;
    }
    // Framebuffer 0 is bound before deleting, so drawing goes to the window afterwards.
    picture.bind_framebuffer(GL_FRAMEBUFFER, 0);
    picture.delete_framebuffers(1, &picture.framebuffer);
    picture.delete_renderbuffers(2, picture.renderbuffers);
    picture.framebuffer = 0;
    picture.renderbuffers[0] = picture.renderbuffers[1] = 0;
    picture.width = picture.height = 0;
}

void gl_swap_window()
{
    SDL_Window* const window = window_sdl();
    if (window == nullptr) {
        return;
    }
    if (picture.framebuffer == 0) {
        SDL_GL_SwapWindow(window);
        return;
    }
    int window_width = 0;
    int window_height = 0;
    // The drawable size is in pixels, which on a high-density display can exceed the window's size
    // in screen units.
    SDL_GL_GetDrawableSize(window, &window_width, &window_height);
    const PictureFit fit = fit_picture(picture.width, picture.height, window_width, window_height);
    // The engine's state is left as it was; the scissor test would cut the
    // copy, the colour mask and clear colour the black around it.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    picture.bind_framebuffer(GL_READ_FRAMEBUFFER, picture.framebuffer);
    picture.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The window is cleared black only when the fitted rectangle leaves a border; the engine's
    // clear colour and colour mask are put back straight after.
    if (fit.width != window_width || fit.height != window_height) {
        GLfloat clear[4] = {};
        GLboolean mask[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
    }
    // An unscaled copy takes nearest pixels; a scaled one is filtered linearly.
    const bool same_size = fit.width == picture.width && fit.height == picture.height;
    picture.blit_framebuffer(0, 0, picture.width, picture.height, fit.x, fit.y, fit.x + fit.width,
                             fit.y + fit.height, GL_COLOR_BUFFER_BIT, same_size ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window);
    // The picture is bound again for both reading and drawing, so the engine's next frame goes
    // into it.
    picture.bind_framebuffer(GL_FRAMEBUFFER, picture.framebuffer);
    if (scissor == GL_TRUE) {
        glEnable(GL_SCISSOR_TEST);
    }
}

void* gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

const char* gl_error_text() { return SDL_GetError(); }

} // namespace host
