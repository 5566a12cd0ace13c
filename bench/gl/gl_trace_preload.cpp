// The GL call tracer, preloaded (LD_PRELOAD) into a program linked to the
// system's GL: it defines the GL 1.1 entry points the OpenGL program's world
// renderer imports, forwards each to the next definition (the GL library's,
// through dlsym(RTLD_NEXT, ...)) and counts the calls and the time inside
// them. Single-threaded, as the program's GL use is.
#include "bench/gl/gl_trace.h"

#include <GL/gl.h>

#include <chrono>
#include <dlfcn.h>

namespace {

using Clock = std::chrono::steady_clock;

// Every traced entry point: return type, name, parameters, arguments.
#define GL_TRACED(X)                                                                                                 \
    X(void, glBegin, (GLenum a), (a))                                                                                \
    X(void, glBindTexture, (GLenum a, GLuint b), (a, b))                                                             \
    X(void, glBlendFunc, (GLenum a, GLenum b), (a, b))                                                               \
    X(void, glClear, (GLbitfield a), (a))                                                                            \
    X(void, glClearColor, (GLclampf a, GLclampf b, GLclampf c, GLclampf d), (a, b, c, d))                            \
    X(void, glColor3f, (GLfloat a, GLfloat b, GLfloat c), (a, b, c))                                                 \
    X(void, glColor3ub, (GLubyte a, GLubyte b, GLubyte c), (a, b, c))                                                \
    X(void, glColor4f, (GLfloat a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d))                                   \
    X(void, glColor4ubv, (const GLubyte* a), (a))                                                                    \
    X(void, glColorMask, (GLboolean a, GLboolean b, GLboolean c, GLboolean d), (a, b, c, d))                         \
    X(void, glCullFace, (GLenum a), (a))                                                                             \
    X(void, glDeleteTextures, (GLsizei a, const GLuint* b), (a, b))                                                  \
    X(void, glDepthFunc, (GLenum a), (a))                                                                            \
    X(void, glDepthMask, (GLboolean a), (a))                                                                         \
    X(void, glDisable, (GLenum a), (a))                                                                              \
    X(void, glDisableClientState, (GLenum a), (a))                                                                   \
    X(void, glDrawElements, (GLenum a, GLsizei b, GLenum c, const GLvoid* d), (a, b, c, d))                          \
    X(void, glEnable, (GLenum a), (a))                                                                               \
    X(void, glEnableClientState, (GLenum a), (a))                                                                    \
    X(void, glEnd, (), ())                                                                                           \
    X(void, glFinish, (), ())                                                                                        \
    X(void, glFrustum, (GLdouble a, GLdouble b, GLdouble c, GLdouble d, GLdouble e, GLdouble f), (a, b, c, d, e, f)) \
    X(void, glGenTextures, (GLsizei a, GLuint* b), (a, b))                                                           \
    X(void, glGetBooleanv, (GLenum a, GLboolean* b), (a, b))                                                         \
    X(GLenum, glGetError, (), ())                                                                                    \
    X(void, glGetFloatv, (GLenum a, GLfloat* b), (a, b))                                                             \
    X(void, glGetIntegerv, (GLenum a, GLint* b), (a, b))                                                             \
    X(const GLubyte*, glGetString, (GLenum a), (a))                                                                  \
    X(void, glHint, (GLenum a, GLenum b), (a, b))                                                                    \
    X(GLboolean, glIsEnabled, (GLenum a), (a))                                                                       \
    X(void, glLoadIdentity, (), ())                                                                                  \
    X(void, glLoadMatrixf, (const GLfloat* a), (a))                                                                  \
    X(void, glMatrixMode, (GLenum a), (a))                                                                           \
    X(void, glOrtho, (GLdouble a, GLdouble b, GLdouble c, GLdouble d, GLdouble e, GLdouble f), (a, b, c, d, e, f))   \
    X(void, glPolygonMode, (GLenum a, GLenum b), (a, b))                                                             \
    X(void, glPopMatrix, (), ())                                                                                     \
    X(void, glPushMatrix, (), ())                                                                                    \
    X(void, glReadPixels, (GLint a, GLint b, GLsizei c, GLsizei d, GLenum e, GLenum f, GLvoid* g),                   \
      (a, b, c, d, e, f, g))                                                                                         \
    X(void, glScissor, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d))                                       \
    X(void, glTexCoord2f, (GLfloat a, GLfloat b), (a, b))                                                            \
    X(void, glTexCoordPointer, (GLint a, GLenum b, GLsizei c, const GLvoid* d), (a, b, c, d))                        \
    X(void, glTexEnvf, (GLenum a, GLenum b, GLfloat c), (a, b, c))                                                   \
    X(void, glTexEnvi, (GLenum a, GLenum b, GLint c), (a, b, c))                                                     \
    X(void, glTexImage2D,                                                                                            \
      (GLenum a, GLint b, GLint c, GLsizei d, GLsizei e, GLint f, GLenum g, GLenum h, const GLvoid* i),              \
      (a, b, c, d, e, f, g, h, i))                                                                                   \
    X(void, glTexParameteri, (GLenum a, GLenum b, GLint c), (a, b, c))                                               \
    X(void, glTexSubImage2D,                                                                                         \
      (GLenum a, GLint b, GLint c, GLint d, GLsizei e, GLsizei f, GLenum g, GLenum h, const GLvoid* i),              \
      (a, b, c, d, e, f, g, h, i))                                                                                   \
    X(void, glVertex2f, (GLfloat a, GLfloat b), (a, b))                                                              \
    X(void, glVertex2i, (GLint a, GLint b), (a, b))                                                                  \
    X(void, glVertex3fv, (const GLfloat* a), (a))                                                                    \
    X(void, glVertexPointer, (GLint a, GLenum b, GLsizei c, const GLvoid* d), (a, b, c, d))                          \
    X(void, glViewport, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d))

// Each entry point listed in GL_TRACED becomes one enumerator, in listing order, so ID_glBegin is
// 0 and ID_glBindTexture is 1; TRACE_COUNT follows the last one and equals the number of listed
// entry points. Each ID is also the index of that entry point's slot in entries.
enum TraceId {
#define GL_TRACE_ID(type, name, parameters, arguments) ID_##name,
    GL_TRACED(GL_TRACE_ID)
#undef GL_TRACE_ID
        TRACE_COUNT
};

// One counter slot per TraceId, in the same order, because both expansions walk the same GL_TRACED
// list. Each slot is named by stringizing the function name, and its counters start at zero. The
// slots are plain shared globals with no locking; they only grow, so a reader takes two snapshots
// and subtracts them.
GLTraceEntry entries[TRACE_COUNT] = {
#define GL_TRACE_ENTRY(type, name, parameters, arguments) {#name, 0, 0},
    GL_TRACED(GL_TRACE_ENTRY)
#undef GL_TRACE_ENTRY
};

// Converts the span from a to b into whole nanoseconds. The caller must read a first: steady_clock
// never goes backwards, so b minus a is not negative and the unsigned cast holds the value.
uint64_t ns_between(Clock::time_point a, Clock::time_point b)
{
    // The cast goes through a signed count in nanoseconds. For example, a span of 1.5 microseconds
    // gives 1500.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
}

// Adds the span from its making to its end to one entry.
class Span {
public:
    // entry_ is declared before start_, so the slot lookup runs before the clock read and stays
    // outside the timed span.
    explicit Span(TraceId id) : entry_(entries[id]), start_(Clock::now()) {}
    // The destructor runs when the forwarding function leaves. That is after the forwarded GL call
    // has returned, so the span covers the call plus about one clock read.
    ~Span()
    {
        // Each call adds the same clock read overhead to ns. ostrel_gl_trace_clock_ns measures
        // that overhead, and the reader subtracts it once per call.
        entry_.ns += ns_between(start_, Clock::now());
        // The call is counted only when the span ends. A snapshot taken in the middle of a call
        // therefore sees neither its time nor its count.
        ++entry_.calls;
    }
    // A copy would run its own destructor and add the same span and call a second time, so copying
    // is not allowed.
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    // Refers into the static entries array, which lives as long as the program.
    GLTraceEntry& entry_;
    // Set once in the constructor and read once in the destructor.
    const Clock::time_point start_;
};

// RTLD_NEXT searches only the objects loaded after this one. When this library is preloaded, that
// skips its own definition and finds the GL library's definition of the same name.
template <typename F> F next_definition(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" {

// Each generated function looks up its successor only on its first call, through the
// function-local static, and reuses it after that. It then opens a Span and forwards the call. The
// return expression is evaluated before the Span is destroyed, so the GL work falls inside the
// span. A void function may return a void call expression, so the same body also serves the void
// entry points.
#define GL_TRACE_DEFINE(type, name, parameters, arguments)                                                           \
    __attribute__((visibility("default"))) type name parameters                                                      \
    {                                                                                                                \
        static const auto next = next_definition<type(*) parameters>(#name);                                         \
        const Span span(ID_##name);                                                                                  \
        return next arguments;                                                                                       \
    }
// Defines one exported, unmangled function per listed entry point. Default visibility keeps them
// exported even under hidden-by-default builds, and preloading lets them take precedence over the
// GL library's definitions when symbols are resolved.
GL_TRACED(GL_TRACE_DEFINE)
#undef GL_TRACE_DEFINE

__attribute__((visibility("default"))) int ostrel_gl_trace_entries(const GLTraceEntry** out)
{
    *out = entries;
    // Hands out a pointer to the live slots, not a copy, together with their number. A caller that
    // reads the slots before and after a stretch of frames gets that stretch's calls and time by
    // subtracting.
    return TRACE_COUNT;
}

// Returns the average cost of one Clock::now in nanoseconds. It is measured on the first call only
// and cached for every later call.
__attribute__((visibility("default"))) double ostrel_gl_trace_clock_ns()
{
    // The lambda runs once, when the static is first initialized. Later calls return the stored
    // value without measuring again.
    static const double cost = [] {
        // A million reads make the average far finer than a single read's granularity. For
        // example, 25,000,000 ns in total gives 25 ns per read.
        constexpr int READS = 1000000;
        const Clock::time_point start = Clock::now();
        // The loop's own increment and compare are included in the measured total.
        for (int i = 0; i < READS; ++i) {
            (void)Clock::now(); // a call into the C++ library: not elided
        }
        // The total also includes the two reads that bracket the loop. Divided by READS, they add
        // very little to the per-read figure.
        return static_cast<double>(ns_between(start, Clock::now())) / READS;
    }();
    // This is the value a reader subtracts once per traced call.
    return cost;
}

} // extern "C"
